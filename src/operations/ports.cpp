/*
 * Flattens the projects into one list of pending rows, probes the entries on concurrent workers
 * and hands back the rows without their health paths. The order of the result is settled by the
 * sequential walk before any probe starts, and each worker then writes only to the entry at its
 * own index, so slow answers cannot reorder rows. The overload without manifests only loads them
 * and passes everything on to the other one.
 */
#include "operations/ports.h"

#include <optional>
#include <utility>

#include "operations/bounded_pool.h"
#include "operations/http_probe.h"
#include "operations/loopback_url.h"
#include "operations/manifest.h"

namespace orvane::operations {

namespace {

// The services a project is probed on: its declared ones, or else one per detected port.
std::vector<ServiceProfile> servicesOf(const project::Project& project, Manifest manifest) {
  // Services is a member, so a plain return would copy it; the move takes it out of this
  // function's own manifest.
  if (!manifest.Services.empty()) return std::move(manifest.Services);
  std::vector<ServiceProfile> detected;
  detected.reserve(project.Ports.size());
  for (int port : project.Ports) {
    detected.push_back(ServiceProfile{std::string(kDetectedServiceName), port,
                                      "http://127.0.0.1:" + std::to_string(port), ""});
  }
  return detected;
}

// Lets a URL ending in "//" and the path "/healthz" join with a single slash. The result points
// into the argument's characters, so those must outlive it.
std::string_view trimTrailingSlashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

// A row still to be probed, with the health path that only the probe needs.
struct pendingRow {
  PortStatus row;
  std::string health_path;
};

void probe(const Context& ctx, pendingRow& pending, int own_port) {
  PortStatus& row = pending.row;
  // Runs before the URL checks, so a row without a URL or with a blocked one still reports whether
  // its port answers.
  row.Reachable = internal::probeTCP(row.Port, kTCPProbeLimit);
  if (row.URL.empty()) return;
  if (!internal::isLoopbackURL(row.URL)) {
    row.Detail = std::string(kExternalURLBlocked);
    row.URL.clear();  // the pages offer no link to it
    return;
  }
  if (!row.Reachable) return;
  const std::string health_url = std::string(trimTrailingSlashes(row.URL)) + pending.health_path;
  // Without an answer the row keeps its defaults: unhealthy, with an empty detail.
  if (std::optional<internal::httpAnswer> answer =
          internal::probeHTTP(ctx, health_url, kHTTPProbeLimit, own_port)) {
    row.Healthy = answer->code >= 200 && answer->code < 400;
    row.Detail = std::move(answer->status);
  }
}

}  // namespace

std::vector<PortStatus> CollectPorts(const Context& ctx, const std::vector<project::Project>& projects,
                                     std::string_view own_listen_address) {
  // Manifests are read concurrently too: on a page of many projects the reads add up.
  std::vector<Manifest> manifests(projects.size());
  // Each call fills its own slot of a vector that already has its full size, so the workers need
  // no lock.
  internal::forEachConcurrently(projects.size(), kMaxConcurrentProbes,
                                [&](size_t i) { manifests[i] = LoadManifest(projects[i].Path); });
  return CollectPorts(ctx, projects, std::move(manifests), own_listen_address);
}

std::vector<PortStatus> CollectPorts(const Context& ctx, const std::vector<project::Project>& projects,
                                     std::vector<Manifest> manifests, std::string_view own_listen_address) {
  const int own_port = internal::ownLoopbackPort(own_listen_address);
  manifests.resize(projects.size());  // a shorter list means no manifest for the rest
  std::vector<pendingRow> pending;
  for (size_t i = 0; i < projects.size(); ++i) {
    const project::Project& project = projects[i];
    for (ServiceProfile& service : servicesOf(project, std::move(manifests[i]))) {
      if (service.Port < 1 || service.Port > 65535) continue;
      PortStatus row;
      row.ProjectID = project.ID;
      row.ProjectName = project.Name;
      row.Name = std::move(service.Name);
      row.Port = service.Port;
      row.URL = std::move(service.URL);
      pending.push_back(pendingRow{std::move(row), std::move(service.HealthPath)});
    }
  }

  // pending must not grow or shrink while this runs: the workers hold references into it.
  internal::forEachConcurrently(pending.size(), kMaxConcurrentProbes,
                                [&](size_t i) { probe(ctx, pending[i], own_port); });

  std::vector<PortStatus> rows;
  rows.reserve(pending.size());
  for (pendingRow& p : pending) rows.push_back(std::move(p.row));
  return rows;
}

}  // namespace orvane::operations
