#include "web/operations_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "temp_dir.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::TempDir;

class OpsFileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tmp_.MakeDir("project"); }

  // Gives a file the modification time of a file last written `ago` before now: long
  // enough ago to be kept.
  static void Age(const std::string& path, std::chrono::minutes ago = std::chrono::minutes(60)) {
    std::error_code ec;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - ago, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  std::string TodoText() {
    Result<todo::Contents> read = files_.todo(dir_);
    EXPECT_TRUE(read.has_value()) << read.error().Message();
    return read ? read->text : std::string();
  }

  TempDir tmp_;
  std::string dir_;
  opsFileCache files_;
};

TEST_F(OpsFileCacheTest, AnUnchangedTodoFileIsKeptAndAnEditShowsOnTheNextRead) {
  const std::string path = tmp_.WriteFile("project/TODO.md", "- [ ] eins\n");
  Age(path);
  EXPECT_EQ(TodoText(), "- [ ] eins\n");
  EXPECT_EQ(TodoText(), "- [ ] eins\n");
  EXPECT_EQ(files_.reads(), 1u);
  EXPECT_EQ(files_.hits(), 1u);

  // An edit of the same size, as an editor saves it: shown at once.
  tmp_.WriteFile("project/TODO.md", "- [ ] zwei\n");
  EXPECT_EQ(TodoText(), "- [ ] zwei\n");
  // Just written, it may change again within the same tick of the clock: read each time.
  EXPECT_EQ(TodoText(), "- [ ] zwei\n");
  EXPECT_EQ(files_.reads(), 3u);
  // Once it has been left alone, it is kept again.
  Age(path, std::chrono::minutes(5));
  EXPECT_EQ(TodoText(), "- [ ] zwei\n");
  EXPECT_EQ(TodoText(), "- [ ] zwei\n");
  EXPECT_EQ(files_.reads(), 4u);
  EXPECT_EQ(files_.hits(), 2u);

  // An edit that brings an older time with it (a file restored from a backup) is seen
  // too: only the very same status counts as unchanged.
  tmp_.WriteFile("project/TODO.md", "- [x] zwei\n");
  Age(path, std::chrono::minutes(4));
  EXPECT_EQ(TodoText(), "- [x] zwei\n");
}

TEST_F(OpsFileCacheTest, TheTodoFileThatIsFoundIsReadWhateverWasKeptForAnother) {
  Age(tmp_.WriteFile("project/TODO.md", "- [ ] unten\n"));
  EXPECT_EQ(TodoText(), "- [ ] unten\n");
  // A file of higher preference appears: it is the TODO file from now on.
  tmp_.MakeDir("project/.orvane");
  Age(tmp_.WriteFile("project/.orvane/todo.md", "- [ ] oben\n"));
  Result<todo::Contents> read = files_.todo(dir_);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->path, tmp_.Path("project/.orvane/todo.md"));
  EXPECT_EQ(read->text, "- [ ] oben\n");
  // Both gone: the empty text and the place of a new file, as todo::Read says.
  std::filesystem::remove(tmp_.Path("project/.orvane/todo.md"));
  std::filesystem::remove(tmp_.Path("project/TODO.md"));
  read = files_.todo(dir_);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "");
  EXPECT_EQ(read->path, tmp_.Path("project/.orvane/todo.md"));
}

TEST_F(OpsFileCacheTest, AFailedReadIsNeverKept) {
  // Over the 4 MiB a TODO file may hold.
  Age(tmp_.WriteFile("project/TODO.md", std::string((4 << 20) + 1, 'x')));
  for (int i = 0; i < 2; ++i) {
    Result<todo::Contents> read = files_.todo(dir_);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().Message().find("read todo"), std::string::npos) << read.error().Message();
  }
  EXPECT_EQ(files_.reads(), 2u);
  EXPECT_EQ(files_.hits(), 0u);
  // Cut down to a valid file, it is read.
  Age(tmp_.WriteFile("project/TODO.md", "- [ ] klein\n"));
  EXPECT_EQ(TodoText(), "- [ ] klein\n");
}

TEST_F(OpsFileCacheTest, AManifestIsKeptWhileUnchangedAndAnEditShowsOnTheNextRead) {
  // No manifest: the empty one, without reading anything.
  EXPECT_EQ(files_.manifest(dir_), operations::Manifest{});
  EXPECT_EQ(files_.reads(), 0u);

  tmp_.MakeDir("project/.orvane");
  const std::string path = tmp_.WriteFile("project/.orvane/project.yaml",
                                          "provider: go\nactions:\n  - name: Tests\n    kind: go-test\n");
  Age(path);
  EXPECT_EQ(files_.manifest(dir_).Provider, "go");
  ASSERT_EQ(files_.manifest(dir_).Actions.size(), 1u);
  EXPECT_EQ(files_.reads(), 1u);
  EXPECT_EQ(files_.hits(), 1u);

  tmp_.WriteFile(
      "project/.orvane/project.yaml",
      "provider: go\nactions:\n  - name: Server\n    kind: go-run\n  - name: Tests\n    kind: go-test\n");
  const operations::Manifest edited = files_.manifest(dir_);
  ASSERT_EQ(edited.Actions.size(), 2u);
  EXPECT_EQ(edited.Actions[0].Kind, "go-run");

  // A file that no longer decodes is the empty manifest, as LoadManifest has it.
  tmp_.WriteFile("project/.orvane/project.yaml", "actions: [unclosed\n");
  Age(path);
  EXPECT_EQ(files_.manifest(dir_), operations::Manifest{});
  EXPECT_EQ(files_.manifest(dir_), operations::Manifest{});
  // Removed: empty again.
  std::filesystem::remove(path);
  EXPECT_EQ(files_.manifest(dir_), operations::Manifest{});
}

}  // namespace
}  // namespace orvane::web::internal
