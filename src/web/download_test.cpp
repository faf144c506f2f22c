/*
 * Tests the project download from two sides. Three of the tests send requests through the
 * fixture's HTTP client and check status, headers and the entries of the returned archive. The
 * last one calls the handler directly and runs its stream producer against an in-memory writer,
 * because the point there is the status the producer returns. They all share one stored project,
 * whose display name differs from its folder name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive_listing.h"
#include "platform/fs.h"
#include "special_files.h"
#include "unprivileged.h"
#include "web/project.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

using orvane::testing::ArchiveListing;
using orvane::testing::ReadArchive;

class DownloadTest : public ServerFixture {
 protected:
  void SetUp() override {
    cfg_.Scanner.IgnoreDirs = {"node_modules"};
    ServerFixture::SetUp();
    project_ = MakeProject("demo");
    // The spaces and parentheses must each become a dash in the download name: "Mein Projekt
    // (alt)" gives "Mein-Projekt--alt-". Set before Store, since the list passed there copies the
    // project.
    project_.Name = "Mein Projekt (alt)";
    Store({project_});
    address_ = "/projects/" + project_.ID + "/download";
  }
  // A failed ASSERT ends only this helper, not the test that called it.
  void WriteFile(const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(project_.Path + "/" + rel).parent_path());
    ASSERT_TRUE(fs::WriteFile(project_.Path + "/" + rel, content).has_value());
  }
  project::Project project_;
  std::string address_;
};

TEST_F(DownloadTest, BothFormatsHoldTheProjectUnderItsFolderName) {
  WriteFile("src/app.txt", "hello");
  WriteFile("node_modules/x.js", "skip");
  // IgnoreDirs names only node_modules, so this checks that a .git folder is left out without
  // being configured.
  WriteFile(".git/HEAD", "skip");
  WriteFile("lib/.git", "a file named like the folder is kept");
  // Where the system makes links (Wine does not), one out of the project is left out.
  (void)orvane::testing::MakeSymlink("/etc/passwd", project_.Path + "/link");
  struct Case {
    std::string format;
    std::string content_type;
    std::string file_name;
    // The zip entry for a folder ends in a slash; for tar.gz the check below accepts the name with
    // or without one.
    std::string dir_entry;
  };
  for (const Case& c : {Case{"zip", "application/zip", "Mein-Projekt--alt-.zip", "demo/src/"},
                        Case{"tar.gz", "application/gzip", "Mein-Projekt--alt-.tar.gz", "demo/src"}}) {
    auto got = client_->Get(address_ + "?format=" + c.format);
    ASSERT_TRUE(got) << c.format;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), c.content_type);
    EXPECT_EQ(got->get_header_value("Content-Disposition"), "attachment; filename=\"" + c.file_name + "\"");
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(got->get_header_value("Transfer-Encoding"), "chunked");
    ArchiveListing listing = ReadArchive(got->body);
    EXPECT_TRUE(listing.complete) << c.format;
    EXPECT_EQ(listing.entries["demo/src/app.txt"].content, "hello") << c.format;
    EXPECT_TRUE(listing.Contains(c.dir_entry) || listing.Contains(c.dir_entry + "/")) << c.format;
    EXPECT_TRUE(listing.Contains("demo/lib/.git")) << c.format;
    // Searches for HEAD rather than .git, because the plain file lib/.git is rightly in the
    // archive.
    for (const auto& [name, entry] : listing.entries) {
      EXPECT_EQ(name.find("node_modules"), std::string::npos) << name;
      EXPECT_EQ(name.find("HEAD"), std::string::npos) << name;
      EXPECT_EQ(name.find("link"), std::string::npos) << name;
    }
  }
}

TEST_F(DownloadTest, UnknownFormatIs400WithoutArchiveHeaders) {
  // No format at all, an unknown one, and a known one in the wrong case: the match is
  // case-sensitive.
  for (const std::string& query : {std::string(""), std::string("?format=rar"), std::string("?format=ZIP")}) {
    auto got = client_->Get(address_ + query);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 400) << query;
    EXPECT_EQ(got->body, "unsupported archive format\n");
    EXPECT_EQ(got->get_header_value("Content-Disposition"), "");
  }
  EXPECT_EQ(Get("/projects/unknown/download?format=zip").status, 404);
}

// A project whose folder is gone fails before any archive byte: the answer is a
// complete, empty 200 with the archive headers.
TEST_F(DownloadTest, MissingFolderGivesAnEmptyAnswer) {
  // Only the folder goes; the project stays stored, so the request still reaches the handler
  // instead of ending in a 404.
  std::filesystem::remove_all(project_.Path);
  auto got = client_->Get(address_ + "?format=zip");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "");
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/zip");
}

// Accepts every piece, so a failure the producer returns cannot come from the writer.
struct Collector : http::BodyWriter {
  std::string bytes;
  Status Write(std::string_view piece) override {
    bytes.append(piece);
    return {};
  }
};

// A folder that cannot be read half-way through the walk: the producer reports the
// failure after archive bytes went out, so the transport cuts the answer instead of
// closing a valid-looking archive that lacks files.
TEST_F(DownloadTest, FailureAfterTheFirstBytesBreaksTheAnswer) {
  if (!orvane::testing::CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user";
  // Enough bytes that do not compress for the archive to leave the compressor's buffer
  // before the walk reaches the locked folder.
  std::string noise(size_t{1} << 20, '\0');
  // A xorshift generator with a fixed seed gives the same noise on each run. The seed must not be
  // zero, or every byte would be zero and compress to almost nothing.
  uint32_t x = 2463534242u;
  for (char& ch : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x);
  }
  WriteFile("a/first.txt", noise);
  WriteFile("z/locked/secret.txt", "x");
  // Owner-only access locks out the unprivileged user, while the modes set below keep the rest of
  // the tree open to it.
  ASSERT_EQ(::chmod((project_.Path + "/z/locked").c_str(), 0700), 0);
  orvane::testing::OpenForOthers(project_.Path + "/a/first.txt");
  std::filesystem::permissions(project_.Path, std::filesystem::perms::all);
  std::filesystem::permissions(project_.Path + "/a", std::filesystem::perms::all);
  std::filesystem::permissions(project_.Path + "/a/first.txt", std::filesystem::perms::all);
  std::filesystem::permissions(project_.Path + "/z", std::filesystem::perms::all);
  const ServerContext& context = server_->Context();
  const project::Project p = project_;
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] {
    http::Request raw;
    raw.method = "GET";
    raw.path = "/projects/" + p.ID + "/download";
    raw.raw_query = "format=tar.gz";
    PageRequest request(raw);
    auto response = handleProjectDownload(context, request, p);
    if (!response || !response->stream) return false;
    Collector out;
    Status produced = response->stream(out);
    // All three must hold: the producer reports failure, bytes had already gone out, and what went
    // out does not read as a finished archive.
    return !produced && !out.bytes.empty() && !ReadArchive(out.bytes).complete;
  }));
}

}  // namespace
}  // namespace orvane::web::internal
