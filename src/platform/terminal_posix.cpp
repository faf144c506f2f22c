/*
 * Asks isatty, which returns 1 for a terminal and 0 otherwise.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace orvane::platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace orvane::platform
