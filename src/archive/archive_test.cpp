#include "archive/archive.h"

#include <cerrno>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_test_support.h"
#include "base/quote.h"

namespace orvane::archive {
namespace {

using testing::ArchiveTest;
using testing::Collected;
using testing::Noise;
using testing::ReadArchive;
using testing::ReadBack;
using testing::WriteTo;
using testing::ZipFlags;
using testing::ZipMethods;
using orvane::testing::TempDir;

TEST_P(ArchiveTest, LeavesOutVersionControlCachesAndIgnoredFolders) {
  std::string demo = Project();
  tmp_.WriteFile("demo/src/app.txt", "app\n");
  tmp_.WriteFile("demo/.git/HEAD", "ref: refs/heads/main\n");
  tmp_.WriteFile("demo/.cache/x", "x");
  tmp_.WriteFile("demo/.cached/x", "x");
  tmp_.WriteFile("demo/.cache-loader/x", "x");
  tmp_.WriteFile("demo/node_modules/pkg/index.js", "x");
  tmp_.WriteFile("demo/src/node_modules/deep.js", "x");
  tmp_.WriteFile("demo/src/.git", "gitdir: elsewhere\n");  // files are never left out by name
  tmp_.WriteFile("demo/src/.cache", "a file\n");
  tmp_.WriteFile("demo/src/node_modules.txt", "kept\n");
  tmp_.MakeDir("demo/empty");

  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam(), {"node_modules"}).has_value());
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  const std::string d = GetParam() == Format::Zip ? "/" : "";
  std::vector<std::string> want = {"demo/empty" + d, "demo/src" + d,     "demo/src/.cache",
                                   "demo/src/.git",  "demo/src/app.txt", "demo/src/node_modules.txt"};
  std::vector<std::string> got = read.order;
  // libarchive's tar reader may report a directory with a trailing "/".
  for (auto& name : got) {
    if (GetParam() == Format::TarGz && name.ends_with("/")) name.pop_back();
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(read.entries.at(read.order[0]).is_dir, true);
  EXPECT_EQ(read.entries.at("demo/src/app.txt").content, "app\n");
  EXPECT_EQ(read.entries.at("demo/src/.git").content, "gitdir: elsewhere\n");
}

TEST_P(ArchiveTest, LongAndNonAsciiNamesSurvive) {
  std::string demo = Project();
  std::string long_dir(120, 'd');
  std::string long_name = long_dir + "/" + std::string(150, 'f') + ".txt";
  tmp_.WriteFile("demo/" + long_name, "long\n");
  tmp_.WriteFile("demo/Übersicht äöü.md", "umlaut\n");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam()).has_value());
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  for (const std::string& name : {"demo/" + long_name, std::string("demo/Übersicht äöü.md")}) {
    ASSERT_EQ(read.entries.count(name), 1u) << name << " not in " << ::testing::PrintToString(read.order);
  }
  EXPECT_EQ(read.entries.at("demo/" + long_name).content, "long\n");
  EXPECT_EQ(read.entries.at("demo/Übersicht äöü.md").content, "umlaut\n");
}

// Names outside every single-byte code page, Windows' ANSI code page included.
TEST_P(ArchiveTest, NamesOutsideTheAnsiCodePageSurvive) {
  std::string demo = Project();
  tmp_.WriteFile("demo/日本語 Ωμέγα/説明.txt", "wide\n");
  Collected out;
  auto written = WriteTo(out, demo, GetParam());
  ASSERT_TRUE(written.has_value()) << written.error().Message();
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  ASSERT_EQ(read.entries.count("demo/日本語 Ωμέγα/説明.txt"), 1u) << ::testing::PrintToString(read.order);
  EXPECT_EQ(read.entries.at("demo/日本語 Ωμέγα/説明.txt").content, "wide\n");
}

TEST_P(ArchiveTest, EmptyProjectGivesAValidEmptyArchive) {
  std::string demo = Project();
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam()).has_value());
  EXPECT_FALSE(out.bytes.empty());
  ReadBack read = ReadArchive(out.bytes);
  EXPECT_TRUE(read.complete) << read.error;
  EXPECT_TRUE(read.entries.empty());
}

TEST_P(ArchiveTest, SinkFailureEndsTheArchiveWithTheSinksError) {
  std::string demo = Project();
  tmp_.WriteFile("demo/big.bin", Noise(1 << 20));
  tmp_.WriteFile("demo/zz.txt", "after\n");
  size_t calls = 0;
  size_t calls_after_failure = 0;
  bool failed = false;
  auto written = Write(Context::Background(), demo, GetParam(), {}, [&](std::string_view) -> Status {
    if (failed) ++calls_after_failure;
    if (++calls == 2) {
      failed = true;
      return Fail(Error::FromErrno("write", "", EPIPE));
    }
    return {};
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(), "write: Broken pipe");
  EXPECT_EQ(calls_after_failure, 0u);
}

TEST_P(ArchiveTest, EndedContextStopsTheWalk) {
  std::string demo = Project();
  tmp_.WriteFile("demo/a.txt", "a");
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Collected out;
  auto written = WriteTo(out, demo, GetParam(), {}, ctx);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().Is(ErrorKind::Canceled));
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveTest, ::testing::Values(Format::Zip, Format::TarGz),
                         [](const auto& info) { return info.param == Format::Zip ? "Zip" : "TarGz"; });

TEST(ArchiveZip, FileEntriesAreDeflated) {
  TempDir tmp;
  std::string demo = tmp.MakeDir("demo");
  tmp.WriteFile("demo/a.txt", std::string(10000, 'a'));
  tmp.WriteFile("demo/sub/empty.txt", "");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, Format::Zip).has_value());
  auto methods = ZipMethods(out.bytes);
  ASSERT_EQ(methods.size(), 2u);
  for (const auto& [name, method] : methods) EXPECT_EQ(method, 8) << name;
  EXPECT_LT(out.bytes.size(), 2000u);  // 10000 equal bytes deflate to little
}

// An extractor reads a zip name without the UTF-8 flag in a legacy code page of its own
// (CP437 in Windows' Explorer): every name beyond ASCII carries the flag (bit 11), and
// its bytes are the UTF-8 ones, whatever the locale or code page of the writing process.
TEST(ArchiveZip, NamesBeyondAsciiAreStoredAsUtf8AndFlaggedSo) {
  TempDir tmp;
  std::string demo = tmp.MakeDir("demo");
  tmp.WriteFile("demo/plain.txt", "a");
  tmp.WriteFile("demo/Übersicht/Grüße.md", "b");
  tmp.WriteFile("demo/日本語.txt", "c");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, Format::Zip).has_value());
  const std::map<std::string, int> flags = ZipFlags(out.bytes);
  const std::string names[] = {"demo/Übersicht/", "demo/Übersicht/Grüße.md", "demo/日本語.txt"};
  for (const std::string& name : names) {
    ASSERT_EQ(flags.count(name), 1u) << name << " not in " << ::testing::PrintToString(flags);
    EXPECT_NE(flags.at(name) & 0x0800, 0) << name;
  }
  ASSERT_EQ(flags.count("demo/plain.txt"), 1u);
}

TEST(ArchiveTarGz, IsAGzipStream) {
  TempDir tmp;
  std::string demo = tmp.MakeDir("demo");
  tmp.WriteFile("demo/a.txt", "a");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, Format::TarGz).has_value());
  ASSERT_GE(out.bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(out.bytes[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(out.bytes[1]), 0x8b);
}

TEST(ArchiveFormat, ParsesOnlyZipAndTarGz) {
  EXPECT_EQ(ParseFormat("zip").value(), Format::Zip);
  EXPECT_EQ(ParseFormat("tar.gz").value(), Format::TarGz);
  for (const char* bad : {"", "ZIP", "tar", "tgz", "zip "}) {
    auto parsed = ParseFormat(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().Message(), std::string("unsupported archive format ") + Quote(bad));
  }
  EXPECT_EQ(FormatName(Format::TarGz), "tar.gz");
  EXPECT_EQ(ContentType(Format::Zip), "application/zip");
  EXPECT_EQ(ContentType(Format::TarGz), "application/gzip");
}

TEST(ArchiveDownloadName, ReplacesEveryOtherCharacterByOneDash) {
  const std::tuple<std::string, Format, std::string> cases[] = {
      {"Mein Projekt (alt)", Format::Zip, "Mein-Projekt--alt-.zip"},
      {"Übersicht", Format::Zip, "-bersicht.zip"},
      {"api_v2.1-beta", Format::TarGz, "api_v2.1-beta.tar.gz"},
      {"日本", Format::Zip, "--.zip"},
      {"a\"b;c/d\\e", Format::Zip, "a-b-c-d-e.zip"},
      {std::string("x\xff"
                   "y"),
       Format::Zip, "x-y.zip"},
      {"", Format::Zip, ".zip"},
  };
  for (const auto& [name, format, want] : cases) {
    EXPECT_EQ(DownloadName(name, format), want) << name;
  }
}

}  // namespace
}  // namespace orvane::archive
