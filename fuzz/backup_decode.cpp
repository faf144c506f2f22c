// Backup documents: a decoded document written out again is the canonical form, and
// that form decodes to the same records and writes out byte for byte the same.
#include <string>
#include <string_view>

#include "backup/decode.h"
#include "backup/encode.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  using namespace orvane::backup::internal;
  std::string_view text = fuzz::AsText(data, size);
  auto payload = decodeBackup(text);
  if (!payload) {
    FUZZ_CHECK(payload.error().Is(ErrorKind::Invalid), "failure of another kind");
    return 0;
  }
  FUZZ_CHECK(payload->Version == kBackupVersion, "another version accepted");
  // The export time is written as the export's own; a fixed one keeps the check to the
  // records.
  payload->ExportedAt = Time::FromUnix(1700000000);
  std::string canonical = encodeBackup(*payload);
  auto decoded = decodeBackup(canonical);
  FUZZ_CHECK(decoded.has_value(), "the canonical form does not decode");
  // Tags are filled by nobody and never written; everything else must come back.
  for (project::Project& p : payload->Projects) p.Tags.clear();
  FUZZ_CHECK(*decoded == *payload, "the canonical form decodes to other records");
  FUZZ_CHECK(encodeBackup(*decoded) == canonical, "the canonical form is not stable");
  return 0;
}
