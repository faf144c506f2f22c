#include "archive/entry_name.h"

#include <archive_entry.h>

namespace orvane::archive::internal {

// The bytes go in as they are: naming them UTF-8 would make the writer convert them
// through the locale, which is plain ASCII for a server started without one, and fail
// on every non-ASCII name. Unconverted, the writer stores them raw.
void setTarEntryName(struct ::archive_entry* entry, const std::string& name) {
  archive_entry_set_pathname(entry, name.c_str());
}

// Named UTF-8: with the writer set to UTF-8 names the bytes are stored unchanged.
void setZipEntryName(struct ::archive_entry* entry, const std::string& name) {
  archive_entry_set_pathname_utf8(entry, name.c_str());
}

}  // namespace orvane::archive::internal
