#include "operations/manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace orvane::operations {
namespace {

using testing::TempDir;

constexpr std::string_view kFullManifest = R"(description: Shop backend
provider: docker
dependencies:
  - postgres
  - redis
actions:
  - name: Tests
    kind: go-test
  - name: Server
    kind: go-run
  - name: Deploy
    kind: deploy-prod
services:
  - name: api
    port: 8080
    url: http://127.0.0.1:8080/
    health_path: /healthz
  - name: admin
    port: 70000
)";

Manifest fullManifest() {
  Manifest m;
  m.Description = "Shop backend";
  m.Provider = "docker";
  m.Dependencies = {"postgres", "redis"};
  m.Actions = {{"Tests", "go-test"}, {"Server", "go-run"}, {"Deploy", "deploy-prod"}};
  m.Services = {{"api", 8080, "http://127.0.0.1:8080/", "/healthz"}, {"admin", 70000, "", ""}};
  return m;
}

TEST(ManifestPathTest, IsInsideTheOrvaneFolder) {
  EXPECT_EQ(ManifestPath("/home/dev/shop/"), "/home/dev/shop/.orvane/project.yaml");
}

TEST(LoadManifest, APipeOrADeviceIsTheEmptyManifestWithoutWaiting) {
  TempDir tmp;
  tmp.MakeDir(".orvane");
  ASSERT_EQ(mkfifo(ManifestPath(tmp.path()).c_str(), 0644), 0);
  EXPECT_EQ(LoadManifest(tmp.path()), Manifest{});

  TempDir other;
  other.MakeDir(".orvane");
  ASSERT_EQ(symlink("/dev/zero", ManifestPath(other.path()).c_str()), 0);
  EXPECT_EQ(LoadManifest(other.path()), Manifest{});
}

}  // namespace
}  // namespace orvane::operations
