/*
 * Asks the C runtime, whose _isatty promises only nonzero, not 1.
 */
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace orvane::platform {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace orvane::platform
