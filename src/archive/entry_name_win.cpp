#include "archive/entry_name.h"

#include <archive_entry.h>

#include "platform/win_util.h"

namespace orvane::archive::internal {

// The wide name is the library's own form on Windows: the writer turns it into UTF-8
// for the archive without passing through the ANSI code page.
void setTarEntryName(struct ::archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname_w(entry, platform::win::Widen(name).c_str());
}

}  // namespace orvane::archive::internal
