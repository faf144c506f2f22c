/*
 * Checks the backup encoder by exact text. Two tests run encodeBackup on a whole payload, one
 * filled and one empty, and compare every byte including the final newline. The other two call
 * appendJSONString and formatBackupTime directly, where edge cases are easier to list. The payload
 * tests leave Version unset and still expect "version":1 in the output.
 */
#include "backup/encode.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::backup::internal {
namespace {

TEST(EncodeBackupTest, WritesTheDocumentByteForByte) {
  backupPayload payload;
  project::Project p;
  p.ID = "a1";
  p.Name = "shop <beta> & co";
  p.RootName = "dev";
  p.Path = "/home/me/dev/shop";
  p.PrimaryType = "go";
  p.Tags = {"ignored"};  // never written: the system does not fill tags
  p.State = "active";
  p.Favorite = true;
  p.Description = "line\u2028break";
  p.Notes = "tab\there";
  p.Labels = {"api", "team-a"};
  p.Git.IsRepo = true;
  p.Git.Branch = "main";
  p.Git.Ahead = 2;
  p.Git.LastCommitHash = "abc";
  p.Git.LastCommitSubject = "Fix \"quotes\"";
  // The third argument is an offset in seconds. At +7200 the local clock reads 00:13:20 on the
  // next day, but the output must say 22:13:20Z.
  p.Git.LastCommitAt = Time::FromUnix(1'700'000'000, 0, 7200);  // written in UTC
  p.Ports = {8080, 5432};
  p.Markers = {"go.mod"};
  p.LastScannedAt = Time::FromUnix(1'700'000'100);
  payload.Projects = {p};
  payload.Collections = {{7, "Work", "#ff0000", 0, {"a1"}}};
  payload.Snapshots = {{3, "Morgen", {"a1", "b2"}, Time::FromUnix(1'700'000'200)}};
  payload.ScannerRules = {{"/home/me/tmp", "ignore"}};
  payload.Dependencies = {{"a1", "b2"}};

  // Top-level keys come in alphabetical order, while the fields inside a record do not. Fields
  // left unset above still appear, as false, 0, "", [] or the year 1 time.
  const std::string expected =
      R"({"collections":[{"ID":7,"Name":"Work","Color":"#ff0000","SortOrder":0,"ProjectIDs":["a1"]}],)"
      R"("dependencies":[{"ProjectID":"a1","DependsOnProjectID":"b2"}],)"
      R"("exported_at":"2024-03-01T12:00:00.25Z",)"
      R"("projects":[{"ID":"a1","Name":"shop \u003cbeta\u003e \u0026 co","RootName":"dev",)"
      R"("Path":"/home/me/dev/shop","PrimaryType":"go","Tags":[],"State":"active","Favorite":true,)"
      R"("Description":"line\u2028break","Notes":"tab\there","Labels":["api","team-a"],)"
      R"("LastOpenedAt":"0001-01-01T00:00:00Z",)"
      R"("Git":{"IsRepo":true,"Branch":"main","Dirty":false,"Ahead":2,"Behind":0,"LastCommitHash":"abc",)"
      R"("LastCommitSubject":"Fix \"quotes\"","LastCommitAt":"2023-11-14T22:13:20Z"},)"
      R"("MiseTools":[],"Ports":[8080,5432],"ComposeFiles":[],"TodoPath":"","ReadmePath":"",)"
      R"("Markers":["go.mod"],"LastModified":"0001-01-01T00:00:00Z","LastScannedAt":"2023-11-14T22:15:00Z"}],)"
      R"("scanner_rules":[{"Path":"/home/me/tmp","Kind":"ignore"}],)"
      R"("snapshots":[{"ID":3,"Name":"Morgen","ProjectIDs":["a1","b2"],"CreatedAt":"2023-11-14T22:16:40Z"}],)"
      R"("version":1})"
      "\n";
  // 250'000'000 nanoseconds are a quarter of a second, hence ".25Z" above with the trailing zeros
  // dropped.
  payload.ExportedAt = Time::FromUnix(1'709'294'400, 250'000'000);
  EXPECT_EQ(encodeBackup(payload), expected);
}

// Empty lists must come out as [] and not as null or a missing key.
TEST(EncodeBackupTest, EmptyCatalogueHasEmptyListsAndTheVersion) {
  backupPayload empty;
  empty.ExportedAt = Time::FromUnix(0);
  EXPECT_EQ(encodeBackup(empty),
            R"({"collections":[],"dependencies":[],"exported_at":"1970-01-01T00:00:00Z","projects":[],)"
            R"("scanner_rules":[],"snapshots":[],"version":1})"
            "\n");
}

TEST(EncodeBackupTest, StringsAreEscapedForEmbeddingAndStayValidUTF8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\"\\/", R"("\"\\/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"Grüße 🚀", "\"Grüße 🚀\""},
      {"\xff bad \xc3", R"("\ufffd bad \ufffd")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendJSONString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(EncodeBackupTest, TimesAreUTCWithTrimmedFractions) {
  EXPECT_EQ(formatBackupTime(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatBackupTime(Time::FromUnix(0, 0, -3600)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatBackupTime(Time::FromUnix(0, 123'456'789)), "1970-01-01T00:00:00.123456789Z");
  // 100 ns is 0.0000001 s: leading zeros of the fraction stay, trailing ones go.
  EXPECT_EQ(formatBackupTime(Time::FromUnix(0, 100)), "1970-01-01T00:00:00.0000001Z");
}

}  // namespace
}  // namespace orvane::backup::internal
