// Reading a backup document, which is outside text (a file the user uploads, or that
// file sent back by the preview form). The decoding is strict and bounded: a document
// over kMaxBackupSize bytes, nested deeper than kMaxBackupDepth, with invalid UTF-8, a
// duplicate key, a number out of its field's range or a value of the wrong type
// anywhere is refused as a whole, so nothing of a faulty document is ever applied.
#pragma once

#include <cstddef>
#include <string_view>

#include "backup/payload.h"
#include "base/error.h"

namespace orvane::backup::internal {

// Arrays and objects inside one another; the document itself needs four levels, the
// rest leaves room for keys a later version may add.
inline constexpr size_t kMaxBackupDepth = 64;

// Decodes bytes as a backup document. Keys are matched to the fields ignoring letter
// case ("Version" is "version"), keys no field has are skipped (whatever they hold),
// null stands for an empty value, and times are RFC 3339 texts. Fails with "unsupported
// or invalid backup" (ErrorKind::Invalid) when the text is not such a document, or when
// its "version" is not 1 (a missing version counts as 0).
[[nodiscard]] Result<backupPayload> decodeBackup(std::string_view bytes);

}  // namespace orvane::backup::internal
