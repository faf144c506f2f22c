#include "cli/serve.h"

namespace orvane::cli {

Status runServe(const std::string& /*config_path*/) { return Fail("serve is not available"); }

}  // namespace orvane::cli
