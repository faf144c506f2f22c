/*
 * Checks the manifest path, and that LoadManifest returns the empty manifest for a FIFO and a link
 * to a device.
 */
#include "operations/manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace orvane::operations {
namespace {

using testing::TempDir;

TEST(ManifestPathTest, IsInsideTheOrvaneFolder) {
  EXPECT_EQ(ManifestPath("/home/dev/shop/"), "/home/dev/shop/.orvane/project.yaml");
}

TEST(LoadManifest, APipeOrADeviceIsTheEmptyManifestWithoutWaiting) {
  TempDir tmp;
  tmp.MakeDir(".orvane");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(ManifestPath(tmp.path()).c_str(), 0644), 0);
  EXPECT_EQ(LoadManifest(tmp.path()), Manifest{});

  TempDir other;
  other.MakeDir(".orvane");
  // /dev/zero never reaches an end of file.
  ASSERT_EQ(symlink("/dev/zero", ManifestPath(other.path()).c_str()), 0);
  EXPECT_EQ(LoadManifest(other.path()), Manifest{});
}

}  // namespace
}  // namespace orvane::operations
