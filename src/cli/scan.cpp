#include "cli/scan.h"

#include <cstdio>

#include "app/service.h"
#include "base/context.h"
#include "cli/report.h"
#include "config/config.h"
#include "git/git.h"
#include "launcher/launcher.h"
#include "platform/terminal.h"
#include "scanner/scanner.h"
#include "storage/store.h"

namespace orvane::cli {

namespace {

void writeOut(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Carriage return and "erase to the end of the line": the progress line is redrawn in
// place and cleared before anything else is written to the terminal.
constexpr std::string_view kClearLine = "\r\x1b[K";

std::string progressLine(const app::RescanProgress& progress) {
  return std::string(kClearLine) + "Scan läuft: " + std::to_string(progress.done) + " von " +
         std::to_string(progress.total) + " Projekten";
}

}  // namespace

Status runScan(const std::string& config_path, const ScanOptions& options) {
  const config::Config cfg = TRY(config::Load(config_path));
  const storage::Store store = TRY(storage::Store::Open(cfg.Database.Path));

  // A person watching a terminal sees how far the scan has come; the report on
  // standard output never holds the progress line.
  const bool show_progress = platform::StandardErrorIsTerminal();
  app::ServiceOptions service_options;
  service_options.inspect_workers = options.inspect_workers;
  if (show_progress) {
    service_options.log = [](std::string_view line) {
      writeOut(stderr, std::string(kClearLine) + std::string(line));
    };
  }
  const app::Service service = app::NewService(
      cfg.Roots, scanner::New(cfg.Scanner.MaxDepth, cfg.Scanner.IgnoreDirs),
      git::Client{git::kDefaultTimeout}, launcher::New(cfg.Launchers), store,
      std::move(service_options));

  // Each block is flushed on its own so that a long scan shows its progress.
  auto result = service.Refresh(Context::Background(), [&](const project::Project& p) {
    // Standard error is unbuffered and standard output is flushed after each block, so
    // on a terminal that shows both the block never lands behind the progress line.
    if (show_progress) writeOut(stderr, kClearLine);
    writeOut(stdout, FormatReportBlock(p));
    std::fflush(stdout);
    if (show_progress) writeOut(stderr, progressLine(service.Progress()));
  });
  if (show_progress) writeOut(stderr, kClearLine);
  // The outcome is the rescan's; closing only finishes the file and cannot lose the
  // committed result.
  (void)store.Close();
  if (!result) return Fail(std::move(result).error());
  return Ok();
}

}  // namespace orvane::cli
