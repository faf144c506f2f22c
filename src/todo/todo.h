// A project's Markdown TODO file: which file it is, reading it, creating it on first
// use and replacing its text. Works on the file system directly; nothing is cached.
//
// The file is the first existing non-directory among ".orvane/todo.md", "TODO.md",
// ".todo.md" and "todo.md" in the project directory; a new one is ".orvane/todo.md".
// Reads and writes keep to the project folder: a TODO name (or a ".orvane" folder) that
// is a link leading out of it is neither read nor written through, and a save replaces
// the file in one rename, so that no reader ever sees an empty, partial or mixed text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::todo {

// The text of a newly created TODO file: "# TODO" and two line feeds.
inline constexpr std::string_view kInitialText = "# TODO\n\n";

struct Resolution {
  std::string path;    // the TODO file, or where a new one would be created
  bool found = false;  // whether path names an existing file
};

struct Contents {
  std::string path;
  std::string text;
};

// The first existing candidate (found true), else ".orvane/todo.md" (found false).
// Does not fail today; the status query's errors simply mean "not there".
[[nodiscard]] Result<Resolution> Resolve(const std::string& dir);

// The TODO file's path and whole text; without a file, the path of the file to be
// created and an empty text, creating nothing. Fails with "read todo %q: %w", also when
// the file is not a regular file (a named pipe, a device), is larger than 4 MiB, or lies
// outside the project folder once links are followed ("<path>: leads outside the
// project folder").
[[nodiscard]] Result<Contents> Read(const std::string& dir);

// The path of the TODO file, creating ".orvane/todo.md" with kInitialText when there
// is none. Fails with "create todo directory: %w" or "create todo file: %w"; a project
// folder that does not exist (or is not a folder) is the first, and is not created, and
// so is a ".orvane" link that leads out of the project folder.
[[nodiscard]] Result<std::string> Ensure(const std::string& dir);

// Replaces the TODO file's whole content with text, byte for byte, and returns its path.
// Without a TODO file, ".orvane/todo.md" is created holding text (Ensure's rules and
// errors); a failed save leaves no new file. The text goes into a temporary file beside
// the real file, which is then renamed over it, keeping its permission bits; a TODO
// name that is a link to another file in the project has that file replaced, the link
// stays. Fails with "write todo %q: %w", also when the file lies outside the project
// folder once links are followed or is not a regular file.
[[nodiscard]] Result<std::string> Write(const std::string& dir, std::string_view text);

}  // namespace orvane::todo
