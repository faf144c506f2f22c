// Whether a standard stream is shown on a terminal, for output meant only for a person
// watching (progress lines), never for a file or a pipe.
#pragma once

namespace orvane::platform {

// Standard error is a terminal (a console window on Windows).
bool StandardErrorIsTerminal();

}  // namespace orvane::platform
