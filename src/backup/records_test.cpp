#include "backup/records.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backup/decode.h"
#include "backup/encode.h"

namespace orvane::backup::internal {
namespace {

// One record of each kind with every member away from its default.
project::GitInfo sampleGit() {
  return {.IsRepo = true,
          .Branch = "feature/x",
          .Dirty = true,
          .Ahead = 3,
          .Behind = 4,
          .LastCommitHash = "0123abcd",
          .LastCommitSubject = "Fix \"quotes\" <b>",
          .LastCommitAt = Time::FromUnix(1'700'000'000)};
}

project::Project sampleProject() {
  project::Project p;
  p.ID = "a1";
  p.Name = "shop";
  p.RootName = "dev";
  p.Path = "/home/me/dev/shop";
  p.PrimaryType = "go";
  // Tags stay empty: the document always writes them as an empty list.
  p.State = "paused";
  p.Favorite = true;
  p.Description = "Beschreibung\nzweite Zeile";
  p.Notes = "Notizen";
  p.Labels = {"api", "team"};
  p.LastOpenedAt = Time::FromUnix(1'700'000'050);
  p.Git = sampleGit();
  p.MiseTools = {"go@1.22"};
  p.Ports = {8080, 5432};
  p.ComposeFiles = {"compose.yaml"};
  p.TodoPath = "TODO.md";
  p.ReadmePath = "README.md";
  p.Markers = {"go.mod"};
  p.LastModified = Time::FromUnix(1'700'000'060);
  p.LastScannedAt = Time::FromUnix(1'700'000'070);
  return p;
}

backupPayload samplePayload() {
  backupPayload b;
  b.Version = kBackupVersion;
  b.ExportedAt = Time::FromUnix(1'709'294'400, 250'000'000);
  b.Projects = {sampleProject()};
  b.Collections = {{.ID = 7, .Name = "Work", .Color = "#ff0000", .SortOrder = 2, .ProjectIDs = {"a1"}}};
  b.Snapshots = {
      {.ID = 3, .Name = "Morgen", .ProjectIDs = {"a1", "b2"}, .CreatedAt = Time::FromUnix(1'700'000'200)}};
  b.ScannerRules = {{.Path = "/home/me/tmp", .Kind = "manual"}};
  b.Dependencies = {{.ProjectID = "a1", .DependsOnProjectID = "b2"}};
  return b;
}

// Each row of fields, written from sample and read into an empty record, must change
// that record: otherwise the sample leaves the member at its default and the round trip
// below would not notice a row that writes one member and reads another.
template <typename Record, size_t N>
void expectEveryRowCarriesAValue(const Record& sample, const std::array<field<Record>, N>& fields,
                                 const std::set<std::string_view>& exempt = {}) {
  for (const field<Record>& f : fields) {
    if (exempt.contains(f.name)) continue;
    std::string out;
    jsonWriter w(out);
    f.write(w, sample);
    Record read{};
    ASSERT_TRUE(f.read(json::parse(out), read)) << f.name << ": " << out;
    EXPECT_NE(read, Record{}) << f.name << " is left at its default by the sample, or not read back";
  }
}

TEST(BackupRecordsTest, EveryFieldOfEveryRecordSurvivesARoundTrip) {
  const backupPayload payload = samplePayload();
  expectEveryRowCarriesAValue(payload.Projects[0].Git, kGitFields);
  expectEveryRowCarriesAValue(payload.Projects[0], kProjectFields, {"Tags"});
  expectEveryRowCarriesAValue(payload.Collections[0], kCollectionFields);
  expectEveryRowCarriesAValue(payload.Snapshots[0], kSnapshotFields);
  expectEveryRowCarriesAValue(payload.ScannerRules[0], kScannerRuleFields);
  expectEveryRowCarriesAValue(payload.Dependencies[0], kDependencyFields);
  expectEveryRowCarriesAValue(payload, kPayloadFields);

  auto decoded = decodeBackup(encodeBackup(payload));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
  EXPECT_EQ(*decoded, payload);
}

TEST(BackupRecordsTest, TagsAndVersionAreWrittenByTheirOwnRule) {
  backupPayload payload;
  payload.Version = 7;
  project::Project p;
  p.Tags = {"set by hand"};
  payload.Projects = {p};
  const std::string document = encodeBackup(payload);
  EXPECT_NE(document.find("\"Tags\":[]"), std::string::npos) << document;
  EXPECT_TRUE(document.ends_with(",\"version\":1}\n")) << document;
}

TEST(BackupRecordsTest, TheKeysOfEachTableAreDistinctIgnoringCase) {
  // Keys are matched ignoring letter case; two rows that fold alike could not be told
  // apart when read.
  auto distinct = [](const auto& fields) {
    std::set<std::string> folded;
    for (const auto& f : fields) {
      if (!folded.insert(utf8::Lower(f.name)).second) return false;
    }
    return true;
  };
  EXPECT_TRUE(distinct(kGitFields));
  EXPECT_TRUE(distinct(kProjectFields));
  EXPECT_TRUE(distinct(kCollectionFields));
  EXPECT_TRUE(distinct(kSnapshotFields));
  EXPECT_TRUE(distinct(kScannerRuleFields));
  EXPECT_TRUE(distinct(kDependencyFields));
  EXPECT_TRUE(distinct(kPayloadFields));
}

}  // namespace
}  // namespace orvane::backup::internal
