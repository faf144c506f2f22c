/*
 * Runs the signal readers against small files written to temporary directories, so that file
 * reading, line handling and patterns are tested together through the public functions. Two
 * helpers write one file and return what was discovered, which lets the table tests state just
 * text and result. The expected values record what the line-based patterns accept, not what a full
 * TOML or YAML parser would make of the same text.
 */
#include "project/signals.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.h"

namespace orvane::project {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using orvane::testing::TempDir;

std::vector<std::string> miseTools(std::string_view toml) {
  TempDir tmp;
  tmp.WriteFile(".mise.toml", toml);
  return DiscoverMiseTools(tmp.path());
}

TEST(DiscoverMiseTools, ListsTheToolsTableSorted) {
  // The file lists python first, so the order comes from sorting; quotes of either kind are
  // dropped from the value.
  EXPECT_THAT(miseTools("[tools]\npython = '3.12'\nnode = \"20\"\n"), ElementsAre("node 20", "python 3.12"));
  EXPECT_THAT(miseTools("[tools]\ngo = latest\n"), ElementsAre("go latest"));
}

// A line counts when the whole of it fits name, equals sign and value, and a value holds no quote
// inside. That is why the list, the inline table and the quoted value with a comment give nothing,
// while an unquoted value keeps its comment as text. The table header must equal "[tools]" after
// trimming, so a trailing comment on it leaves the table closed.
TEST(DiscoverMiseTools, LineByLineCases) {
  struct Case {
    const char* what;
    const char* toml;
    std::vector<std::string> tools;
  } cases[] = {
      {"lines outside the table",
       "go = \"1.22\"\n[tools]\nnode = \"20\"\n[env]\nPORT = \"3000\"\n",
       {"node 20"}},
      {"comment inside the table", "[tools]\n# node = \"18\"\nnode = \"20\"\n", {"node 20"}},
      {"a list value", "[tools]\npython = [\"3.11\", \"3.12\"]\nnode = \"20\"\n", {"node 20"}},
      {"an inline table", "[tools]\nnode = { version = \"20\" }\n", {}},
      {"quoted value with a comment", "[tools]\nnode = \"20\" # LTS\n", {}},
      {"unquoted value with a comment", "[tools]\nnode = 20 # LTS\n", {"node 20 # LTS"}},
      {"a sub-table closes the table", "[tools]\na = 1\n[tools.extra]\nb = 2\n", {"a 1"}},
      {"a header with a comment is another table", "[tools] # pinned\nnode = 20\n", {}},
      {"the table may come back", "[tools]\na = 1\n[env]\nx = 1\n[tools]\nb = 2\n", {"a 1", "b 2"}},
      {"indentation and carriage returns",
       "[tools]\r\n  node = \"20\"  \r\n\tgo=1.22\r\n",
       {"go 1.22", "node 20"}},
      {"names with dots, dashes and underscores",
       "[tools]\n\"npm:prettier\" = 3\nuv-x_1.0 = 1\n",
       {"uv-x_1.0 1"}},
      {"spaces inside the value are trimmed", "[tools]\nnode = ' 20 '\n", {"node 20"}},
      {"an empty value", "[tools]\nnode = \"\"\n", {}},
      {"byte order", "[tools]\nzig = 1\nZed = 2\nnode = 3\n", {"Zed 2", "node 3", "zig 1"}},
      {"no tools table", "[env]\nnode = 20\n", {}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(miseTools(c.toml), c.tools) << c.what;
  }
}

TEST(DiscoverMiseTools, MissingOrUnreadableFileGivesNothing) {
  TempDir tmp;
  EXPECT_THAT(DiscoverMiseTools(tmp.path()), IsEmpty());
  // The name now exists but is a directory, which is not a regular file and so reads as missing.
  tmp.MakeDir(".mise.toml");
  EXPECT_THAT(DiscoverMiseTools(tmp.path()), IsEmpty());
  EXPECT_THAT(DiscoverMiseTools(tmp.Path("missing")), IsEmpty());
}

// compose.yml is created first and still comes second, so the order is that of the fixed name
// list. Empty files are enough because their content is not read.
TEST(DiscoverComposeFiles, NamesInFixedOrder) {
  TempDir tmp;
  EXPECT_THAT(DiscoverComposeFiles(tmp.path()), IsEmpty());
  tmp.WriteFile("compose.yml", "");
  EXPECT_THAT(DiscoverComposeFiles(tmp.path()), ElementsAre("compose.yml"));
  tmp.WriteFile("docker-compose.yml", "");
  EXPECT_THAT(DiscoverComposeFiles(tmp.path()), ElementsAre("docker-compose.yml", "compose.yml"));
}

std::vector<int> portsIn(std::string_view file, std::string_view text) {
  TempDir tmp;
  tmp.WriteFile(file, text);
  return DiscoverPorts(tmp.path());
}

// For a mapping the left number counts, and spaces or a line break may stand around the colon.
// Numbers take two to five digits: "PORT=123456" stops after 12345, "PORT=8" is too short, and
// "99999:1" fails on its one-digit right side. "65536:22" does match but is dropped by the range
// check, as is the zero from "00:00". APP_PORT is refused since the underscore leaves no word
// boundary before PORT.
TEST(DiscoverPorts, PatternCases) {
  struct Case {
    const char* file;
    const char* text;
    std::vector<int> ports;
  } cases[] = {
      {"docker-compose.yml", "ports:\n  - \"8080:80\"\n", {8080}},
      {"compose.yml", "ports:\n  - 127.0.0.1:5432:5432\n", {5432}},
      {"compose.yml", "ports: ['3000 : 3001', \"4000:\n4001\"]", {3000, 4000}},
      {".env", "PORT=3000\nVITE_PORT: \"5173\"\nDEV_PORT = 8000\n", {3000, 5173, 8000}},
      {".env", "EXPOSE_PORT='9229'\n", {9229}},
      {".env", "APP_PORT=9000\nPORTS=1234\nport=4000\n", {}},
      {".env", "PORT=123456\n", {12345}},
      {".env", "PORT=8\n", {}},
      {".env", "PORT=3000PORT=4000\n", {3000}},  // the second name does not start a word
      {".env", "X PORT=3000 PORT=4000\n", {3000, 4000}},
      {"README.md", "Meet at 12:30.", {12}},
      {"README.md", "Midnight is 00:00.", {}},
      {"README.md", "99999:1 is nothing", {}},
      {"README.md", "65535:80 and 65536:22", {65535}},
      {"README.md", "Open http://localhost:3000/ in a browser.", {}},
      {"README.md", "Open localhost 3000 : 80", {3000}},
      {"README.md", "\xff\xfe PORT=7000 \xc3\xa4 1234:99", {1234, 7000}},
      {"notes.md", "PORT=3000", {}},  // not one of the files read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portsIn(c.file, c.text), c.ports) << c.file << ": " << c.text;
  }
}

// 8080 and 3000 each turn up in more than one file but are reported once, and 9229 from the README
// is merged into the same ascending list.
TEST(DiscoverPorts, AllFilesTogetherDistinctAndAscending) {
  TempDir tmp;
  tmp.WriteFile("docker-compose.yml", "ports: ['8080:80', '5432:5432']\n");
  tmp.WriteFile("compose.yml", "ports: ['3000:3000']\n");
  tmp.WriteFile(".env", "PORT=8080\nDEV_PORT=3000\n");
  tmp.WriteFile("README.md", "Runs on port 8080:8080; debug PORT=9229\n");
  EXPECT_THAT(DiscoverPorts(tmp.path()), ElementsAre(3000, 5432, 8080, 9229));
}

TEST(Signals, AFileOverFourMebibytesCountsAsUnreadable) {
  TempDir tmp;
  std::string big = "PORT=3000\n";
  // Growing the string keeps the PORT line at its start, so 3000 would be found if the file were
  // read; it is one byte over the limit.
  big.resize((4u << 20) + 1, '#');
  tmp.WriteFile(".env", big);
  // The first line is 10 bytes long, so the padding brings this file to exactly 4 MiB, the largest
  // size still read.
  tmp.WriteFile("README.md", "PORT=4000\n" + std::string((4u << 20) - 10, '#'));
  EXPECT_THAT(DiscoverPorts(tmp.path()), ElementsAre(4000));
}

}  // namespace
}  // namespace orvane::project
