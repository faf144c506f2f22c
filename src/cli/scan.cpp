#include "cli/scan.h"

#include <cstdio>

#include "app/service.h"
#include "base/context.h"
#include "cli/report.h"
#include "config/config.h"
#include "git/git.h"
#include "launcher/launcher.h"
#include "scanner/scanner.h"
#include "storage/store.h"

namespace orvane::cli {

namespace {

void writeOut(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

Status runScan(const std::string& config_path, const ScanOptions& options) {
  const config::Config cfg = TRY(config::Load(config_path));
  const storage::Store store = TRY(storage::Store::Open(cfg.Database.Path));

  app::ServiceOptions service_options;
  service_options.inspect_workers = options.inspect_workers;
  const app::Service service = app::NewService(
      cfg.Roots, scanner::New(cfg.Scanner.MaxDepth, cfg.Scanner.IgnoreDirs),
      git::Client{git::kDefaultTimeout}, launcher::New(cfg.Launchers), store,
      std::move(service_options));

  // Each block is flushed on its own so that a long scan shows its progress.
  auto result = service.Refresh(Context::Background(), [](const project::Project& p) {
    writeOut(stdout, FormatReportBlock(p));
    std::fflush(stdout);
  });
  // The outcome is the rescan's; closing only finishes the file and cannot lose the
  // committed result.
  (void)store.Close();
  if (!result) return Fail(std::move(result).error());
  return Ok();
}

}  // namespace orvane::cli
