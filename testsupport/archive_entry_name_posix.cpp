#include "archive_entry_name.h"

#include <archive_entry.h>
#include <locale.h>

namespace orvane::testing {

// The thread's own locale (uselocale), so that nothing else in the test process reads
// text differently.
struct Utf8ArchiveReading::State {
  locale_t utf8 = static_cast<locale_t>(nullptr);
  locale_t previous = static_cast<locale_t>(nullptr);
};

Utf8ArchiveReading::Utf8ArchiveReading() : state_(std::make_unique<State>()) {
  state_->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (state_->utf8 != static_cast<locale_t>(nullptr)) state_->previous = uselocale(state_->utf8);
}

Utf8ArchiveReading::~Utf8ArchiveReading() {
  if (state_->utf8 == static_cast<locale_t>(nullptr)) return;
  uselocale(state_->previous);
  freelocale(state_->utf8);
}

// A name the reader could not convert has no UTF-8 form; its plain form is then the
// archive's bytes unconverted.
std::string EntryNameUtf8(struct ::archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

}  // namespace orvane::testing
