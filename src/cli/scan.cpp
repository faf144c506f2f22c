#include "cli/scan.h"

#include <cstdio>

#include "app/service.h"
#include "base/context.h"
#include "cli/output.h"
#include "cli/report.h"
#include "config/config.h"
#include "git/git.h"
#include "launcher/launcher.h"
#include "platform/terminal.h"
#include "scanner/scanner.h"
#include "storage/store.h"

namespace orvane::cli {

namespace {

// The progress line is redrawn in place: a carriage return, the text, and blanks over
// whatever the longer line before it left. Only a carriage return and blanks, which
// every terminal and the Windows console show the same way.
class progressLine {
 public:
  void Draw(const app::RescanProgress& progress) {
    std::string text = "Scan läuft: " + std::to_string(progress.done) + " von " +
                       std::to_string(progress.total) + " Projekten";
    const size_t width = text.size();
    if (width < shown_) text.append(shown_ - width, ' ');
    WriteOut(stderr, "\r" + text);
    shown_ = width;
  }
  // Blanks the line, so that what comes next starts on a clean line.
  void Clear() {
    if (shown_ == 0) return;
    WriteOut(stderr, "\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }

 private:
  size_t shown_ = 0;  // bytes of the line on screen
};

}  // namespace

Status runScan(const std::string& config_path, const ScanOptions& options) {
  const config::Config cfg = TRY(config::Load(config_path));
  const storage::Store store = TRY(storage::Store::Open(cfg.Database.Path));

  // A person watching a terminal sees how far the scan has come; the report on
  // standard output never holds the progress line.
  const bool show_progress = platform::StandardErrorIsTerminal();
  app::ServiceOptions service_options;
  service_options.inspect_workers = options.inspect_workers;
  progressLine progress;
  if (show_progress) {
    service_options.log = [&progress](std::string_view line) {
      progress.Clear();
      WriteOut(stderr, line);
    };
  }
  const app::Service service = app::NewService(
      cfg.Roots, scanner::New(cfg.Scanner.MaxDepth, cfg.Scanner.IgnoreDirs),
      git::Client{git::kDefaultTimeout}, launcher::New(cfg.Launchers), store, std::move(service_options));

  // Each block is flushed on its own so that a long scan shows its progress.
  auto result = service.Refresh(Context::Background(), [&](const project::Project& p) {
    // Standard error is unbuffered and standard output is flushed after each block, so
    // on a terminal that shows both the block never lands behind the progress line.
    if (show_progress) progress.Clear();
    WriteOut(stdout, FormatReportBlock(p));
    std::fflush(stdout);
    if (show_progress) progress.Draw(service.Progress());
  });
  if (show_progress) progress.Clear();
  // The outcome is the rescan's; closing only finishes the file and cannot lose the
  // committed result.
  (void)store.Close();
  if (!result) return Fail(std::move(result).error());
  return Ok();
}

}  // namespace orvane::cli
