// The project download: the project directory as a zip or tar.gz archive, written into
// the answer while the directory is walked.
#include <cstdio>

#include "archive/archive.h"
#include "web/project.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

void logArchiveFailure(const std::string& dir, const Error& error) {
  std::fprintf(stderr, "orvane: archive %s: %s\n", dir.c_str(), error.Message().c_str());
}

}  // namespace

PageResult handleProjectDownload(const ServerContext& server, PageRequest& request,
                                 const project::Project& p) {
  const std::string wanted = request.Query().Get("format");
  auto format = archive::ParseFormat(wanted);
  if (!format) return http::TextResponse(400, "unsupported archive format");

  http::Response response;
  response.headers.Set("Content-Type", std::string(archive::ContentType(*format)));
  response.headers.Set("Content-Disposition",
                       "attachment; filename=\"" + archive::DownloadName(p.Name, *format) + "\"");
  response.headers.Set("X-Content-Type-Options", "nosniff");
  // The producer outlives the handler: it holds its own copies of what it needs. The
  // configuration lives as long as the server, which the request handler keeps alive.
  const std::vector<std::string>* ignore_dirs = &server.cfg.Scanner.IgnoreDirs;
  response.stream = [ctx = request.Ctx(), dir = p.Path, fmt = *format,
                     ignore_dirs](http::BodyWriter& out) -> Status {
    bool started = false;
    Status written = archive::Write(ctx, dir, fmt, *ignore_dirs, [&](std::string_view bytes) -> Status {
      started = true;
      return out.Write(bytes);
    });
    if (written) return {};
    logArchiveFailure(dir, written.error());
    // Nothing sent yet (the directory could not even be resolved): the answer is a
    // complete, empty body. Once archive bytes are out, the failure must reach the
    // client as a broken transfer, never as a shorter archive that looks whole.
    if (!started) return {};
    return written;
  };
  return response;
}

}  // namespace orvane::web::internal
