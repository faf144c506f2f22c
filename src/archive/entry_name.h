// The name of a tar entry, given the way the platform's build of the archive library
// takes it so that the archive holds the name's UTF-8 bytes. The library reads a plain
// char* name in its "multibyte" encoding, which is the process's locale on POSIX
// systems but the ANSI code page on Windows, where it would re-encode a UTF-8 name
// byte by byte ("Ãœbersicht").
#pragma once

#include <string>

struct archive_entry;

namespace orvane::archive::internal {

// Sets the path name of a tar entry to `name`, UTF-8 as the file system gave it.
void setTarEntryName(struct ::archive_entry* entry, const std::string& name);

}  // namespace orvane::archive::internal
