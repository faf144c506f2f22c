// The file rules of the web editor: which request paths may be opened, read, saved and
// created, and how. Every path from a request is resolved inside the project directory
// before anything is touched, a symbolic link that leads out of the project is refused,
// and files whose names mark secrets, keys, lock files or checksum files stay read-only.
//
// The error texts are the ones the editor page shows as flash messages. Nothing is
// written when a check fails; a save replaces the file atomically, so a failed save
// leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::web::internal {

// The largest file the editor opens, and the largest content it saves: 2 MiB.
inline constexpr std::int64_t kMaxEditorFileBytes = 2097152;

// True when the last element of the cleaned path ("/" or the platform separator
// between elements), lower-cased, is ".env" or begins with ".env.", is "credentials" or
// "credentials.json", or ends in ".pem", ".key", ".pfx", ".p12", ".lock", "-lock.json"
// or "go.sum". The empty path and "." are not protected.
bool isProtectedEditorPath(std::string_view path);

// The real path of the existing regular file that rel names inside project_dir, with
// every symbolic link resolved. Fails with
//   "ungueltiger Dateipfad"                   rel empty (after trimming) or absolute;
//   "Datei liegt ausserhalb des Projekts"     rel is "." or climbs out lexically, or it
//                                             resolves (through links) outside the project;
//   "Projektpfad aufloesen: <error>"          the project directory cannot be resolved;
//   "Datei aufloesen: <error>"                the file does not exist (or a link is broken);
//   "Datei pruefen: <error>"                  its status cannot be read;
//   "nur regulaere Dateien koennen bearbeitet werden"   a directory, FIFO, device ...;
//   "Datei ist groesser als 2 MiB"            more than kMaxEditorFileBytes.
[[nodiscard]] Result<std::string> resolveEditorFile(const std::string& project_dir, std::string_view rel);

// True when the file is read-only in the editor: by its requested name, or by the name
// of the file it resolves to (a link "notes.txt" to the project's ".env" is protected).
bool isProtectedEditorFile(const std::string& project_dir, std::string_view rel);

// The text of the file, unchanged. Fails as resolveEditorFile, with "Datei lesen:
// <error>" when reading fails, and with "Binaerdateien koennen nicht bearbeitet werden"
// when the bytes are not valid UTF-8 or hold a NUL byte. Never blocks on a FIFO swapped
// in after the checks, and refuses a file that was replaced by a link out of the
// project after the checks ("Datei liegt ausserhalb des Projekts").
[[nodiscard]] Result<std::string> readEditorFile(const std::string& project_dir, std::string_view rel);

// Replaces the content of an existing file byte for byte (no line-end conversion, no
// final line end added). Fails with
//   "diese sensible oder generierte Datei ist in der WebIDE schreibgeschuetzt"
//                                             when the requested or the resolved name is protected;
//   the errors of resolveEditorFile           (so no file is ever created by a save);
//   "Inhalt ist groesser als 2 MiB"           content longer than kMaxEditorFileBytes;
//   "Datei pruefen: <error>"                  the file's folder or status cannot be read;
//   "Datei speichern: <error>"                writing failed.
// The content goes to a temporary file in the same folder, which is flushed to disk,
// given the old file's permission bits and renamed over the old file; on any failure the
// old file is untouched and the temporary file removed. The rename replaces the file by
// a new one: other hard links to the old file keep the old content.
[[nodiscard]] Status writeEditorFile(const std::string& project_dir, std::string_view rel,
                                     std::string_view content);

// The beginning of a file in the project, read for showing it (the README).
struct fileHead {
  std::string Text;  // at most the first max bytes, ending after a whole line when cut
  bool Cut = false;  // the file holds more than Text
};

// The first bytes of the regular file rel (a name directly in the project, such as
// "README.md") when it lies inside project_dir after links are followed; at most max
// bytes are read. A cut text ends after its last whole line (or, with no line end in
// it, before a cut UTF-8 sequence). Fails with the file system's errors, "<path>: not a
// regular file" (a pipe or device is never opened for reading) and "<path>: leads
// outside the project folder".
[[nodiscard]] Result<fileHead> readProjectFileHead(const std::string& project_dir, std::string_view rel,
                                                   size_t max);

// What the create form made: a file (opened next) or a folder.
struct createdEditorEntry {
  bool IsFolder = false;
  std::string Path;  // the requested path with "/" separators, trimmed, for "?path="
};

// The create action of the editor: path from the form (backslashes taken as "/"),
// kind "folder" makes a folder (0755), any other kind an empty file (0644). Parents are
// never created. Fails with the flash texts
//   "ungueltiger oder geschuetzter Pfad"      empty, absolute, "..", climbing out, or protected;
//   the error's own text                      the project directory cannot be resolved;
//   "übergeordneter Ordner existiert nicht"   the parent folder cannot be resolved;
//   "Pfad liegt ausserhalb des Projekts"      the parent resolves outside the project;
//   "Datei oder Ordner existiert bereits"     something (also a broken link) is there,
//                                             or that cannot be examined;
//   "anlegen: <error>"                        creating failed.
[[nodiscard]] Result<createdEditorEntry> createEditorEntry(const std::string& project_dir,
                                                           std::string_view path, std::string_view kind);

// The CodeMirror mode for a file, as CodeMirror's mode index (meta.js) finds it by file
// name, limited to the modes the page ships (Go, JavaScript, Python, YAML, Markdown).
// Mode is the mode script's name ("go"), Mime the value for CodeMirror's "mode" option
// ("text/x-go"); both are empty for plain text. README.md, CONTRIBUTING.md and
// HISTORY.md, which the index gives to GitHub-flavoured Markdown, get plain Markdown,
// the mode the page has.
struct editorMode {
  std::string_view Mode;
  std::string_view Mime;

  friend bool operator==(const editorMode&, const editorMode&) = default;
};
editorMode editorModeFor(std::string_view path);

}  // namespace orvane::web::internal
