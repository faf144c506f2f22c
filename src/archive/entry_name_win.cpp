#include "archive/entry_name.h"

#include <archive_entry.h>

#include "platform/win_util.h"

namespace orvane::archive::internal {

// The wide name is the library's own form on Windows: the writer turns it into UTF-8
// for the archive without passing through the ANSI code page.
void setTarEntryName(struct ::archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname_w(entry, platform::win::Widen(name).c_str());
}

// Also for a zip: a name given as UTF-8 alone is turned into the ANSI code page when
// the header is written, and a name outside that code page then has no form at all,
// which the zip writer of this library version dereferences (a crash). From the wide
// name it makes UTF-8 directly.
void setZipEntryName(struct ::archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname_w(entry, platform::win::Widen(name).c_str());
}

}  // namespace orvane::archive::internal
