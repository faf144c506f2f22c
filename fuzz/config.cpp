// The configuration file: any text either decodes or fails with a parse error (no
// exception of the YAML library escapes), decoding is a function of the text, and a
// completed configuration has a listen address, at least one root, and only absolute,
// cleaned root and database paths.
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "check.h"
#include "config/decode.h"
#include "config/defaults.h"
#include "config/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  auto config = config::internal::decodeConfig(text);
  auto again = config::internal::decodeConfig(text);
  FUZZ_CHECK(config.has_value() == again.has_value(), "two decodings differ");
  if (!config) {
    FUZZ_CHECK(config.error().Is(ErrorKind::Parse), "failure of another kind");
    FUZZ_CHECK(config.error().Message() == again.error().Message(), "two decodings fail differently");
    return 0;
  }
  FUZZ_CHECK(config->Roots.size() == again->Roots.size() && config->Server.Listen == again->Server.Listen &&
                 config->Database.Path == again->Database.Path,
             "two decodings differ");

  config::Config cfg = std::move(*config);
  const std::vector<config::RootConfig> configured = cfg.Roots;
  const std::string configured_database = cfg.Database.Path;
  if (!config::internal::applyDefaults(cfg, "/base/dir", config::internal::kPosixPaths)) return 0;
  FUZZ_CHECK(!cfg.Server.Listen.empty(), "no listen address");
  FUZZ_CHECK(!cfg.Roots.empty(), "no root");
  FUZZ_CHECK(cfg.Scanner.MaxDepth > 0, "no positive scanner depth");
  FUZZ_CHECK(cfg.Roots.size() == configured.size(), "roots added or lost");
  for (size_t i = 0; i < cfg.Roots.size(); ++i) {
    const std::string& p = cfg.Roots[i].Path;
    FUZZ_CHECK(!cfg.Roots[i].Name.empty(), "unnamed root");
    // A drive path ("C:\\x") is kept as its cleaned text on this platform.
    if (auto drive =
            config::internal::translateWindowsPath(configured[i].Path, config::internal::kPosixPaths)) {
      FUZZ_CHECK(p == *drive, "a drive path not kept as its cleaned text");
      continue;
    }
    FUZZ_CHECK(path::posix::IsAbs(p) && path::posix::Clean(p) == p, "root path not absolute and clean");
  }
  bool database_drive =
      config::internal::translateWindowsPath(configured_database, config::internal::kPosixPaths).has_value();
  if (!cfg.Database.Path.empty() && !database_drive) {
    FUZZ_CHECK(
        path::posix::IsAbs(cfg.Database.Path) && path::posix::Clean(cfg.Database.Path) == cfg.Database.Path,
        "database path not absolute and clean");
  }
  return 0;
}
