/*
 * Checks decodeBackup from both sides of what it accepts. A filled payload goes through
 * encodeBackup and must come back equal, hand-written documents test the tolerated variations, and
 * a table of faulty ones must each give the same error text. The last test pins the size limit to
 * the exact byte.
 */
#include "backup/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/encode.h"

namespace orvane::backup::internal {
namespace {

// Sets values that differ from plain defaults and includes characters the encoder escapes ("<",
// ">" and U+2028), so that a lost field or a wrong escape breaks the comparison.
backupPayload shopPayload() {
  backupPayload payload;
  // Must be 1: encodeBackup writes 1 whatever stands here, and any other value would make the
  // round trip unequal.
  payload.Version = 1;
  project::Project p;
  p.ID = "a1";
  p.Name = "shop <beta>";
  p.Path = "/dev/shop";
  p.State = "paused";
  p.Favorite = true;
  p.Description = "d\u2028";
  p.Labels = {"x", "y"};
  p.Git.IsRepo = true;
  p.Git.Ahead = 3;
  p.Git.LastCommitAt = Time::FromUnix(1'700'000'000);
  p.Ports = {8080};
  p.LastScannedAt = Time::FromUnix(1'700'000'100);
  // The second project is left at its defaults, so empty fields have to survive the round trip
  // too.
  payload.Projects = {p, project::Project{}};
  payload.Collections = {{7, "Work", "#ff0000", 2, {"a1"}}};
  payload.Snapshots = {{3, "Morgen", {"a1"}, Time::FromUnix(1'700'000'200)}};
  payload.ScannerRules = {{"/tmp", "ignore"}};
  payload.Dependencies = {{"a1", "b2"}};
  return payload;
}

// Turns either result into a text. "<decoded>" differs from the error message, so a document that
// is wrongly accepted shows up as a failed comparison.
std::string errorOf(std::string_view text) {
  auto decoded = decodeBackup(text);
  return decoded ? "<decoded>" : decoded.error().Message();
}

TEST(DecodeBackupTest, ReadsBackWhatTheExportWrites) {
  const backupPayload payload = shopPayload();
  auto decoded = decodeBackup(encodeBackup(payload));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
  // Compares whole payloads, so a new field is covered only once shopPayload() gives it a value of
  // its own.
  EXPECT_EQ(*decoded, payload);
}

TEST(DecodeBackupTest, AcceptsWhatALenientWriterMightProduce) {
  struct Case {
    std::string name;
    std::string text;
  };
  // The nesting case opens 60 arrays inside the outer object, 61 levels in all, which stays under
  // the limit of 64.
  const Case cases[] = {
      {"only the version", R"({"version":1})"},
      {"key in another case", R"({"Version":1,"PROJECTS":[{"id":"a","name":"n"}]})"},
      {"null lists and values",
       R"({"version":1,"projects":null,"collections":[{"Name":null,"ProjectIDs":null}]})"},
      {"unknown keys of any kind", R"({"version":1,"extra":{"deep":[1,2.5,1e300,"x",null,true]},"Tags2":7})"},
      {"white space around", " \n\t{ \"version\" : 1 }\r\n "},
      {"zero as negative zero", R"({"version":1,"collections":[{"ID":-0}]})"},
      {"times with offsets and fractions",
       R"({"version":1,"snapshots":[{"CreatedAt":"2024-01-02T03:04:05.123+02:00"}]})"},
      {"nesting within the limit",
       R"({"version":1,"x":)" + std::string(60, '[') + std::string(60, ']') + "}"},
  };
  for (const Case& c : cases) {
    auto decoded = decodeBackup(c.text);
    EXPECT_TRUE(decoded.has_value()) << c.name << ": " << (decoded ? "" : decoded.error().Message());
  }
  // The table above checks only that documents are accepted. Here the values are read back, to
  // show that keys in another case reach their fields and are not skipped as unknown.
  auto decoded = decodeBackup(R"({"Version":1,"PROJECTS":[{"id":"a","name":"n","Ports":[80]}]})");
  ASSERT_TRUE(decoded.has_value());
  // An ASSERT, because the lines below index the first project.
  ASSERT_EQ(decoded->Projects.size(), 1u);
  EXPECT_EQ(decoded->Projects[0].ID, "a");
  EXPECT_EQ(decoded->Projects[0].Ports, std::vector<int>{80});
}

// Every malformed document is refused whole, with the one text the user sees.
TEST(DecodeBackupTest, RefusesEveryMalformedDocument) {
  struct Case {
    std::string name;
    std::string text;
  };
  // The cases fail at different stages: broken syntax in the parser, exact duplicates and depth in
  // the tree builder, wrong types and ranges in readRecord, and last the version check. The
  // builder compares keys exactly, so "version" beside "Version" gets past it and must be refused
  // by readRecord. The number cases sit just past a limit: 9223372036854775808 is one more than
  // int64 holds. The 100000 open brackets are refused at the 65th, before the rest is read.
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "version: 1"},
      {"cut short", R"({"version":1,"projects":[)"},
      {"trailing text", R"({"version":1} {})"},
      {"version 2", R"({"version":2})"},
      {"no version", R"({"projects":[]})"},
      {"version as text", R"({"version":"1"})"},
      {"version as fraction", R"({"version":1.0})"},
      {"version with exponent", R"({"version":1e0})"},
      {"top level array", R"([{"version":1}])"},
      {"top level null", "null"},
      {"list as object", R"({"version":1,"projects":{}})"},
      {"text as number", R"({"version":1,"projects":[{"Name":5}]})"},
      {"flag as text", R"({"version":1,"projects":[{"Favorite":"true"}]})"},
      {"git as list", R"({"version":1,"projects":[{"Git":[]}]})"},
      {"port as fraction", R"({"version":1,"projects":[{"Ports":[80.5]}]})"},
      {"port past int", R"({"version":1,"projects":[{"Ports":[4294967296]}]})"},
      {"id past int64", R"({"version":1,"collections":[{"ID":9223372036854775808}]})"},
      {"huge number", R"({"version":1,"collections":[{"ID":1e400}]})"},
      {"huge number anywhere", R"({"version":1,"extra":1e400})"},
      {"time as number", R"({"version":1,"snapshots":[{"CreatedAt":0}]})"},
      {"time not RFC 3339", R"({"version":1,"snapshots":[{"CreatedAt":"yesterday"}]})"},
      {"rule kind as list", R"({"version":1,"scanner_rules":[{"Kind":["ignore"]}]})"},
      {"dependency as text", R"({"version":1,"dependencies":["a->b"]})"},
      {"invalid UTF-8", "{\"version\":1,\"projects\":[{\"Name\":\"\xff\"}]}"},
      {"invalid UTF-8 in an unknown key", "{\"version\":1,\"x\xc3\":1}"},
      {"lone surrogate", R"({"version":1,"projects":[{"Name":"\ud800"}]})"},
      {"raw control character", "{\"version\":1,\"projects\":[{\"Name\":\"a\nb\"}]}"},
      {"duplicate key", R"({"version":1,"version":1})"},
      {"duplicate key ignoring case", R"({"version":1,"Version":1})"},
      {"duplicate field in a record", R"({"version":1,"projects":[{"ID":"a","id":"b"}]})"},
      {"duplicate unknown key", R"({"version":1,"x":1,"x":2})"},
      {"nesting too deep", R"({"version":1,"x":)" + std::string(100, '[') + std::string(100, ']') + "}"},
      {"nesting far too deep", std::string(100000, '[')},
  };
  // The case name is printed on a mismatch, since the expected text is the same for all of them.
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), "unsupported or invalid backup") << c.name;
}

TEST(DecodeBackupTest, RefusesDocumentsOverTheSizeLimit) {
  // Ends inside an open string, so that filler of any length can follow.
  const std::string head = R"({"version":1,"x":")";
  // The 2 leaves room for the closing quote and brace, which brings the document to exactly
  // kMaxBackupSize bytes.
  std::string just_fits = head + std::string(kMaxBackupSize - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(just_fits.size(), kMaxBackupSize);
  EXPECT_TRUE(decodeBackup(just_fits).has_value());
  // A trailing space is valid JSON, so this document can be refused only for its size, one byte
  // over the limit.
  EXPECT_EQ(errorOf(just_fits + " "), "unsupported or invalid backup");
  // What an upload cut at the limit looks like.
  EXPECT_EQ(errorOf(std::string_view(just_fits).substr(0, kMaxBackupSize - 1)),
            "unsupported or invalid backup");
}

}  // namespace
}  // namespace orvane::backup::internal
