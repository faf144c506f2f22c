/*
 * Runs the file functions and Dir against real files, checking what Windows tends to do
 * differently: UTF-8 names, long paths, listing order, error wording and line endings. Every test
 * creates its own TempDir, so none depends on what another left behind. Within a test the steps
 * build on each other, and ASSERT guards results that later lines dereference.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dir.h"
#include "temp_dir.h"

namespace orvane::fs {
namespace {

using testing::TempDir;

TEST(Fs, NamesWithUmlautsRoundTrip) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("Übersicht Projekte");
  const std::string file = dir + "\\Größe.md";
  ASSERT_TRUE(WriteFile(file, "Inhalt äöü").has_value());
  EXPECT_EQ(ReadFile(file).value(), "Inhalt äöü");
  auto info = Stat(file);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->is_regular);
  // The size counts UTF-8 bytes, not characters: "Inhalt " is 7 and the three umlauts take 2 each,
  // so 7 + 6 = 13.
  EXPECT_EQ(info->size, 13);
  auto entries = ListDir(dir);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "Größe.md");
  EXPECT_EQ((*entries)[0].type, EntryType::File);
}

TEST(Fs, PathsLongerThan260Characters) {
  TempDir tmp;
  std::string dir = tmp.path();
  // Each round adds a separator and 40 letters, so eight rounds add 328 characters and pass 300
  // however short the temporary path is. The single names stay well below the usual limit of 255.
  for (int i = 0; i < 8; ++i) dir += "\\" + std::string(40, static_cast<char>('a' + i));
  ASSERT_GT(dir.size(), 300u);
  ASSERT_TRUE(MkdirAll(dir).has_value());
  const std::string file = dir + "\\deep.txt";
  ASSERT_TRUE(WriteFile(file, "tief").has_value());
  EXPECT_EQ(ReadFile(file).value(), "tief");
  EXPECT_EQ(ReadRegularFile(file, 100).value(), "tief");
  EXPECT_TRUE(Stat(dir).value().is_dir);
  EXPECT_EQ(ListDir(dir).value().size(), 1u);
  auto opened = Dir::Open(dir);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  EXPECT_EQ(opened->Names(dir).value(), std::vector<std::string>{"deep.txt"});
}

TEST(Fs, ListingIsInByteOrder) {
  TempDir tmp;
  for (const char* name : {"b", "B.txt", "a", "Ä"}) tmp.WriteFile(name, "");
  std::vector<std::string> names;
  const std::vector<DirEntry> entries = ListDir(tmp.path()).value();
  for (const DirEntry& e : entries) names.push_back(e.name);
  // Bytes decide, not letters: B is 0x42, a is 0x61, b is 0x62, and Ä starts with 0xC3 in UTF-8.
  // An order that ignores case would put a before B.txt.
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a", "b", "Ä"}));
}

TEST(Fs, ErrorsReadAsOnOtherPlatforms) {
  TempDir tmp;
  const std::string missing = tmp.Path("missing.txt");
  auto read = ReadFile(missing);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "open " + missing + ": No such file or directory");
  EXPECT_TRUE(read.error().Is(ErrorKind::NotFound));
  EXPECT_EQ(Stat(missing).error().Message(), "stat " + missing + ": No such file or directory");

  const std::string dir = tmp.MakeDir("folder");
  EXPECT_EQ(OpenRegularFile(dir).error().Message(), "open " + dir + ": is a directory");
  // Ten bytes against a limit of 5: a file that is too large is an error, not a shortened read.
  EXPECT_EQ(ReadRegularFile(tmp.WriteFile("big", std::string(10, 'x')), 5).error().Message(),
            "read " + tmp.Path("big") + ": file larger than 5 bytes");
  EXPECT_EQ(ListDir(missing).error().Message(), "open " + missing + ": No such file or directory");
}

TEST(Fs, RealPathIsAbsoluteAndClean) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("Ä\\b");
  auto real = RealPath(tmp.path() + "\\Ä\\.\\b\\..\\b");
  ASSERT_TRUE(real.has_value()) << real.error().Message();
  EXPECT_EQ(real->substr(1, 2), ":\\");
  EXPECT_TRUE(real->ends_with("\\Ä\\b")) << *real;
  EXPECT_FALSE(RealPath(tmp.Path("nothing")).has_value());
}

TEST(Dir, CreatesExclusivelyAndReplacesAtomically) {
  TempDir tmp;
  auto dir = Dir::Open(tmp.path());
  ASSERT_TRUE(dir.has_value());
  ASSERT_TRUE(dir->MakeFile("neu.txt", tmp.Path("neu.txt")).has_value());
  auto again = dir->MakeFile("neu.txt", tmp.Path("neu.txt"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Errno(), EEXIST);
  ASSERT_TRUE(dir->MakeDir("Ordner", tmp.Path("Ordner")).has_value());
  EXPECT_EQ(dir->MakeDir("Ordner", tmp.Path("Ordner")).error().Errno(), EEXIST);

  // The \r\n shows that bytes go through unchanged; a text-mode write would turn it into \r\r\n.
  ASSERT_TRUE(dir->Replace("neu.txt", "ersetzt\r\n", 0644, tmp.path()).has_value());
  EXPECT_EQ(ReadFile(tmp.Path("neu.txt")).value(), "ersetzt\r\n");
  // Only the file itself is left: the temporary one was renamed over it.
  EXPECT_EQ(dir->Names(tmp.path()).value(), (std::vector<std::string>{"Ordner", "neu.txt"}));

  auto entry = dir->Entry("Ordner", tmp.Path("Ordner"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->is_dir);
  EXPECT_FALSE(Dir::IsLink(*entry));
  EXPECT_EQ(dir->Entry("nichts", tmp.Path("nichts")).error().Errno(), ENOENT);

  auto file = dir->OpenFile("neu.txt", tmp.Path("neu.txt"));
  ASSERT_TRUE(file.has_value());
  char buf[64];
  // Seven letters plus \r and \n make 9; a read that translated line ends would count 8.
  EXPECT_EQ(file->Read(buf, sizeof buf, "neu.txt").value(), 9u);
  EXPECT_TRUE(file->Where().value().ends_with("\\neu.txt"));
}

}  // namespace
}  // namespace orvane::fs
