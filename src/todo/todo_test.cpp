#include "todo/todo.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/quote.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace orvane::todo {
namespace {

using ::testing::StartsWith;
using orvane::testing::ReadBack;
using orvane::testing::TempDir;

// Each case drops the front name of the case before it, so the next candidate in rank has to win
// while the lower ones are still present.
TEST(Resolve, PrefersCandidatesInOrder) {
  struct Case {
    std::vector<const char*> files;
    const char* expected;
  } cases[] = {
      {{".orvane/todo.md", "TODO.md", ".todo.md", "todo.md"}, ".orvane/todo.md"},
      {{"TODO.md", ".todo.md", "todo.md"}, "TODO.md"},
      {{".todo.md", "todo.md"}, ".todo.md"},
      {{"todo.md"}, "todo.md"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    for (const char* f : c.files) tmp.WriteFile(f, "- [ ] x\n");
    auto got = Resolve(tmp.path());
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->found) << c.expected;
    EXPECT_EQ(got->path, tmp.Path(c.expected));
  }
}

TEST(Resolve, WithoutAFileNamesWhereANewOneGoes) {
  TempDir tmp;
  auto got = Resolve(tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->found);
  EXPECT_EQ(got->path, tmp.path() + "/.orvane/todo.md");
}

TEST(Resolve, DirectoriesAreNotTodoFiles) {
  TempDir tmp;
  tmp.MakeDir("TODO.md");
  tmp.MakeDir(".orvane/todo.md");
  tmp.WriteFile("todo.md", "x");
  auto got = Resolve(tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->found);
  EXPECT_EQ(got->path, tmp.Path("todo.md"));
}

TEST(Read, ReturnsTheWholeText) {
  TempDir tmp;
  // The carriage return and the lone 0xff byte, which is not valid UTF-8, would not survive
  // newline translation or a decoding step.
  tmp.WriteFile("TODO.md", "# TODO\n\n- [ ] ship\r\n\xff");
  auto got = Read(tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->path, tmp.Path("TODO.md"));
  EXPECT_EQ(got->text, "# TODO\n\n- [ ] ship\r\n\xff");
}

TEST(Read, WithoutAFileCreatesNothing) {
  TempDir tmp;
  auto got = Read(tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->path, tmp.path() + "/.orvane/todo.md");
  EXPECT_EQ(got->text, "");
  EXPECT_FALSE(fs::Stat(tmp.Path(".orvane")).has_value());
}

TEST(Ensure, CreatesTheInitialFileOnce) {
  TempDir tmp;
  auto first = Ensure(tmp.path());
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(*first, tmp.path() + "/.orvane/todo.md");
  EXPECT_EQ(ReadBack(*first), "# TODO\n\n");
  // Six characters of heading plus two newlines make 8 bytes.
  EXPECT_EQ(ReadBack(*first).size(), 8u);

  // umask() can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  auto dir = fs::Stat(tmp.Path(".orvane"));
  ASSERT_TRUE(dir.has_value());
  // Masking with 07777 drops the file type bits. With a umask of 027, for example, the folder must
  // be 0750 and the file 0640.
  EXPECT_EQ(dir->mode & 07777, 0755u & ~mask);
  EXPECT_EQ(fs::Stat(*first)->mode & 07777, 0644u & ~mask);

  // Text of the user's own replaces the initial content, so a second Ensure that wrote the file
  // again would show.
  ASSERT_TRUE(fs::WriteFile(*first, "- [ ] mine\n").has_value());
  auto second = Ensure(tmp.path());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(ReadBack(*second), "- [ ] mine\n");
}

TEST(Ensure, UsesAnExistingFileElsewhere) {
  TempDir tmp;
  tmp.WriteFile(".todo.md", "x");
  auto got = Ensure(tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, tmp.Path(".todo.md"));
  EXPECT_FALSE(fs::Stat(tmp.Path(".orvane")).has_value());
}

TEST(Write, FirstSaveCreatesTheFileWithTheSavedText) {
  TempDir tmp;
  auto got = Write(tmp.path(), "- [ ] first\n");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, tmp.path() + "/.orvane/todo.md");
  EXPECT_EQ(ReadBack(*got), "- [ ] first\n");
}

TEST(Write, ReplacesTheExistingFileByteForByte) {
  TempDir tmp;
  // The old text is longer than the new one, so a write that did not truncate would leave its tail
  // behind.
  tmp.WriteFile("TODO.md", "a much longer old text that must vanish entirely\n");
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL: the string has 19 bytes, where a conversion from a plain
  // literal would stop after 12.
  const std::string text = "- [x] done\r\n\0binary"s;
  auto got = Write(tmp.path(), text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, tmp.Path("TODO.md"));
  EXPECT_EQ(ReadBack(*got), text);

  auto empty = Write(tmp.path(), "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(ReadBack(*empty), "");
  EXPECT_TRUE(Resolve(tmp.path())->found);  // an empty file is still the TODO file
}

TEST(Ensure, NeverCreatesAMissingProjectDirectory) {
  TempDir tmp;
  tmp.WriteFile("plain", "x");
  // One path does not exist and the other is a regular file; both must fail at the check of the
  // project folder, before anything is created.
  for (const char* name : {"gone", "plain"}) {
    auto got = Write(tmp.Path(name), "- [ ] late\n");
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_THAT(got.error().Message(), StartsWith("create todo directory: stat " + tmp.Path(name) + ": "));
  }
  EXPECT_FALSE(fs::Stat(tmp.Path("gone")).has_value());
}

// --- Failures -------------------------------------------------------------------------

TEST(TodoErrors, EnsureCannotCreateTheDirectory) {
  TempDir tmp;
  tmp.WriteFile(".orvane", "a file where the directory belongs");
  auto got = Ensure(tmp.path());
  ASSERT_FALSE(got.has_value());
  // Here the project folder is fine and .orvane is the obstacle, so the message names an open, not
  // the stat of the project folder.
  EXPECT_THAT(got.error().Message(), StartsWith("create todo directory: open "));
  auto written = Write(tmp.path(), "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().Message(), StartsWith("create todo directory: "));
}

TEST(TodoErrors, EnsureCannotCreateTheFile) {
  TempDir tmp;
  tmp.MakeDir(".orvane/todo.md");  // a directory is no TODO file, and blocks a new one
  auto got = Ensure(tmp.path());
  ASSERT_FALSE(got.has_value());
  // The .orvane folder already exists, so the directory step passes and the failure moves on to
  // the file.
  EXPECT_THAT(got.error().Message(), StartsWith("create todo file: "));
  auto written = Write(tmp.path(), "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().Message(), StartsWith("create todo file: "));
}

}  // namespace
}  // namespace orvane::todo
