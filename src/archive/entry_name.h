// Entry names, given the way the platform's build of the archive library takes them so
// that the archive holds the name's UTF-8 bytes. The library reads a plain char* name
// in its "multibyte" encoding, which is the process's locale on POSIX systems but the
// ANSI code page on Windows, where it would re-encode a UTF-8 name byte by byte
// ("Ãœbersicht") and cannot represent a name outside that code page at all.
#pragma once

#include <string>

struct archive_entry;

namespace orvane::archive::internal {

// Sets the path name of a tar entry to `name`, UTF-8 as the file system gave it.
void setTarEntryName(struct ::archive_entry* entry, const std::string& name);

// Sets the path name of a zip entry to `name`, UTF-8 as the file system gave it. The
// zip writer must have the option "hdrcharset" set to "UTF-8".
void setZipEntryName(struct ::archive_entry* entry, const std::string& name);

}  // namespace orvane::archive::internal
