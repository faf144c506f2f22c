// The project download: a whole project directory as a zip archive (Deflate entries)
// or as a gzip-compressed tar archive (pax entries where names or sizes need them),
// written while the directory is walked. The module knows nothing about HTTP: the
// archive goes into a sink the caller gives, in pieces, and is never held whole, so
// memory does not grow with the size of the project.
//
// What the archive holds: every directory and regular file below the project directory,
// under one top folder named like the directory (after its symbolic links are
// resolved), with "/" as the only separator ("demo/src/app.txt"). Left out, with
// everything below them: directories named ".git", directories named like an entry of
// the ignore list (compared exactly, at any depth), and directories whose names begin
// with ".cache". Symbolic links are never followed and never written. Sockets, FIFOs
// and devices are left out too: they have no content to download and a zip cannot
// hold them. Files are never left out by name, with one exception in a zip: a file or
// folder whose name holds a backslash is left out (with everything below it), since
// extractors that take the backslash for a separator would write it elsewhere, maybe
// outside their target ("..\..\evil.bat"); the top folder's name has its backslashes
// turned into "_" there. A tar keeps such names.
//
// Failures: bytes may already have gone to the sink when a failure comes (a directory
// that cannot be read, a file that vanished, the sink refusing more). Write then stops
// and returns the error; it does not finish the archive. A caller that streams the
// archive to a client must treat the output as broken (an HTTP handler ends the
// connection without the final chunk), so that the client never takes a cut archive
// for a complete one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace orvane::archive {

enum class Format { Zip, TarGz };

// "zip" or "tar.gz"; any other text fails with "unsupported archive format %q".
[[nodiscard]] Result<Format> ParseFormat(std::string_view text);
// "zip" or "tar.gz".
std::string_view FormatName(Format format);
// "application/zip" or "application/gzip".
std::string_view ContentType(Format format);

// The download's file name: the project's name with every character (code point; an
// invalid byte counts as one) that is not an ASCII letter, digit, "-", "." or "_"
// replaced by one "-", then "." and the format: "Mein Projekt (alt)" gives
// "Mein-Projekt--alt-.zip".
std::string DownloadName(std::string_view project_name, Format format);

// Receives the archive in pieces, in order. An error stops the archive: Write returns
// it unchanged.
using Sink = std::function<Status(std::string_view bytes)>;

// Writes the whole archive of project_dir to sink (see the top of this file for what it
// holds). Fails with "resolve project directory: <error>" before anything is written;
// later with the error of the step that failed: listing a directory ("open <dir>:
// ..."), reading a file's status or content ("open <file>: ...", "read <file>: ...", a
// file that shrank while it was copied), the archive library ("archive: <text>"), the
// sink's own error, or the context's when it ends first ("context canceled").
[[nodiscard]] Status Write(const Context& ctx, const std::string& project_dir, Format format,
                           const std::vector<std::string>& ignore_dirs, const Sink& sink);

}  // namespace orvane::archive
