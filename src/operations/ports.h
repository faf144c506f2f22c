// The health of every service of a list of projects: whether something listens on its
// TCP port on this machine, and whether its HTTP health address answers well. Feeds the
// operations page and the project page.
//
// A project's services are those its manifest declares; a project whose manifest
// declares none is probed on the ports detected in its files instead (named "Detected",
// URL "http://127.0.0.1:<port>", no health path). The TCP probe always goes to
// 127.0.0.1, whatever host the URL names; the HTTP probe is made only to loopback URLs
// (see loopback_url.h), and follows redirects only to loopback URLs, so no probe ever
// leaves the machine. A manifest's URL and health path are outside text: whatever they
// hold, a row gets at worst an empty detail.
//
// A health request carries the header kProbeHeader, and never goes to the address
// orvane itself listens on: a service URL that names orvane would otherwise make every
// page that probes request a page that probes again. Pages that probe skip probing
// while they answer a request that carries kProbeHeader (another orvane's probe).
//
// Probes run concurrently, at most kMaxConcurrentProbes at a time, so a page with many
// slow health addresses costs about one probe's time rather than their sum; the rows
// come back in the order of a sequential walk.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "operations/manifest.h"
#include "project/model.h"

namespace orvane::operations {

// One probed service.
struct PortStatus {
  std::string ProjectID;
  std::string ProjectName;
  std::string Name;  // the manifest's service name, or "Detected"
  int Port = 0;      // 1..65535
  std::string URL;   // emptied when it is not a loopback URL
  bool Reachable = false;
  bool Healthy = false;  // the health request answered with a status from 200 to 399
  std::string Detail;    // the answer's status line ("200 OK"), "Externe URL blockiert", or empty

  friend bool operator==(const PortStatus&, const PortStatus&) = default;
};

inline constexpr std::string_view kDetectedServiceName = "Detected";
inline constexpr std::string_view kExternalURLBlocked = "Externe URL blockiert";
inline constexpr std::chrono::milliseconds kTCPProbeLimit{250};
// Covers the whole HTTP exchange: connection, every redirect, the answer's head.
inline constexpr std::chrono::milliseconds kHTTPProbeLimit{800};
inline constexpr size_t kMaxConcurrentProbes = 16;
// The header every health request carries.
inline constexpr std::string_view kProbeHeader = "X-Orvane-Probe";

// Probes every service of every project (see the top of this file) and returns one row
// per service with a port in 1..65535: projects in the given order, services in the
// order of the manifest or of the detected ports. ctx bounds the HTTP probes: when it
// ends (the page's request went away), the remaining health requests end without an
// answer. Never fails: a refused or slow port is not reachable, a failed health request
// is not healthy with an empty detail. own_listen_address is the server's listen
// address ("127.0.0.1:8799"): no health request goes to its port on loopback, and such
// a row stays unhealthy with an empty detail (its TCP probe is still made).
std::vector<PortStatus> CollectPorts(const Context& ctx, const std::vector<project::Project>& projects,
                                     std::string_view own_listen_address = {});

// The same, with every project's manifest already loaded by the caller (manifests[i]
// belongs to projects[i]; the two lists have the same length), for a page that needs the
// manifests itself as well.
std::vector<PortStatus> CollectPorts(const Context& ctx, const std::vector<project::Project>& projects,
                                     std::vector<Manifest> manifests, std::string_view own_listen_address);

}  // namespace orvane::operations
