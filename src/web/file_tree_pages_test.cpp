/*
 * Sends requests to a fixture server and compares pieces of the returned HTML: the files panel,
 * the fragment of one folder, the file search and the editor page. Each test starts from one
 * project made in SetUp, puts files below its folder on disk and then asks for an address built
 * from page_, so the answers come from a real walk of the disk. The checks are plain text
 * searches, which makes the order of attributes, the escaping and the German wording part of what
 * is pinned. A template change that looks the same in the browser can still fail here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "git_repo.h"
#include "platform/fs.h"
#include "web/flash.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using testing::Answer;
using testing::CountOf;
using testing::ServerFixture;

// The file tree as the browser gets it: the files panel, a folder's entries when it is
// opened, the file search, and the tree of the editor page. The listing and search
// rules themselves are pinned by file_tree_test.cpp and file_tree_search_test.cpp.
class FileTreePagesTest : public ServerFixture {
 protected:
  // The ignore list goes into cfg_ before the base class runs its own SetUp, so whatever that
  // builds from cfg_ already knows node_modules. page_ comes last because it needs the project's
  // ID.
  void SetUp() override {
    cfg_.Scanner.IgnoreDirs = {"node_modules"};
    ServerFixture::SetUp();
    project_ = MakeProject("alpha");
    Store({project_});
    page_ = "/projects/" + project_.ID;
  }
  // Creates the missing parent folders first, so a test can name a nested path directly. A failed
  // ASSERT leaves only this helper: the test is marked as failed, but its next lines still run.
  void WriteFile(const std::string& rel, const std::string& content = "") {
    std::filesystem::create_directories(std::filesystem::path(project_.Path + "/" + rel).parent_path());
    ASSERT_TRUE(fs::WriteFile(project_.Path + "/" + rel, content).has_value());
  }
  // Takes the path already escaped. Tests spell out "src%2Fmain.go" themselves, so the page's
  // escaping is compared with a literal and not with the output of another escaping function.
  std::string EditorLink(const std::string& escaped_path) { return page_ + "/editor?path=" + escaped_path; }
  // Opening the folder of query shows text in place of its entries.
  void ExpectRefusedInPlace(const std::string& query, const std::string& text) {
    // query goes into the address unchanged, so the caller escapes it. text is matched from the
    // start of the note with no closing tag after it, which lets a case give only the beginning of
    // a message and leave out the system's reason.
    Answer answer = Get(page_ + "/tree?dir=" + query);
    EXPECT_EQ(answer.status, 200) << query;
    EXPECT_NE(answer.body.find("<li class=\"tree-note\">" + text), std::string::npos) << query << answer.body;
  }
  GitIsolation isolation_;
  project::Project project_;
  std::string page_;
};

TEST_F(FileTreePagesTest, ARepositoryWithThousandsOfLooseObjectsShowsItsOwnFiles) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.Write("README.md", "# alpha\n");
  repo.Write("src/main.go", "package main\n");
  // Each file holds its own number, because git stores equal contents as one object. With 2000
  // different texts there are 2000 blobs, and the other two files, the trees and the commit lift
  // the count above the 2000 asserted below.
  for (int i = 0; i < 2000; ++i) repo.Write("data/d" + std::to_string(i) + ".txt", std::to_string(i));
  repo.Commit("many files");  // thousands of loose objects below .git/objects
  size_t objects = 0;
  // Checks the premise of the test. The folders between .git/objects and the objects are entries
  // of the iteration too, so only regular files are counted.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(project_.Path + "/.git/objects")) {
    objects += entry.is_regular_file() ? 1 : 0;
  }
  ASSERT_GT(objects, 2000u);

  Answer panel = Get(page_ + "/files");
  ASSERT_EQ(panel.status, 200);
  EXPECT_NE(panel.body.find("<summary>src/</summary>"), std::string::npos) << panel.body;
  EXPECT_NE(panel.body.find("href=\"" + EditorLink("README.md") + "\" title=\"README.md\">README.md</a>"),
            std::string::npos)
      << panel.body;
  // Holds for the whole panel, so the name may not turn up in a link, a title or a loading address
  // either.
  EXPECT_EQ(panel.body.find(".git"), std::string::npos);
  // Folders are closed; each loads its entries when opened.
  EXPECT_EQ(panel.body.find("main.go"), std::string::npos);
  EXPECT_NE(panel.body.find("hx-get=\"" + page_ + "/tree?dir=src\" hx-trigger=\"toggle once\""),
            std::string::npos);
  EXPECT_NE(panel.body.find("hx-get=\"" + page_ + "/find\""), std::string::npos);

  Answer src = Get(page_ + "/tree?dir=src");
  ASSERT_EQ(src.status, 200);
  EXPECT_NE(
      src.body.find("<a href=\"" + EditorLink("src%2Fmain.go") + "\" title=\"src/main.go\">main.go</a>"),
      std::string::npos)
      << src.body;

  Answer found = Get(page_ + "/find?q=readme");
  ASSERT_EQ(found.status, 200);
  EXPECT_NE(found.body.find("1 Treffer"), std::string::npos) << found.body;
  EXPECT_NE(found.body.find("href=\"" + EditorLink("README.md") + "\""), std::string::npos) << found.body;
  EXPECT_NE(Get(page_ + "/find?q=main.go").body.find(EditorLink("src%2Fmain.go")), std::string::npos);
  EXPECT_NE(Get(page_ + "/find?q=d1999").body.find(EditorLink("data%2Fd1999.txt")), std::string::npos);
  // The query is compared in lower case and .git/HEAD exists on disk, while no path outside .git
  // holds "head". Finding nothing therefore shows that the search does not enter .git.
  EXPECT_NE(Get(page_ + "/find?q=HEAD").body.find("Keine Datei gefunden."), std::string::npos);
}

TEST_F(FileTreePagesTest, AFolderLoadsItsEntriesAndSaysWhenTheyAreCut) {
  WriteFile("src/a/deep.go");
  WriteFile("src/z.go");
  WriteFile("src/node_modules/x.js");
  // The name holds a space and the literal text "&amp", which tests both kinds of escaping. In the
  // link the space becomes %20 and the ampersand %26; in the title the ampersand becomes "&amp;",
  // which gives "&amp;amp.txt".
  WriteFile("src/sp ace&amp.txt");
  // Five files more than a listing keeps, so the note has to name both numbers, 2000 and 2005.
  for (int i = 0; i < 2005; ++i) WriteFile("big/f" + std::to_string(10000 + i));
  std::filesystem::create_directories(project_.Path + "/empty");

  Answer src = Get(page_ + "/tree?dir=src");
  ASSERT_EQ(src.status, 200);
  EXPECT_EQ(src.content_type, "text/html; charset=utf-8");
  // Both searches give the same position only if the first list in the fragment is the placeholder
  // inside folder a. The fragment itself is thus bare list items, ready to go into a list the page
  // already has.
  EXPECT_EQ(src.body.find("<ul"),
            src.body.find("<ul><li class=\"tree-note\">Lade …</li>"));  // a's, loaded later
  EXPECT_NE(src.body.find("hx-get=\"" + page_ + "/tree?dir=src%2Fa\""), std::string::npos) << src.body;
  EXPECT_NE(src.body.find(EditorLink("src%2Fsp%20ace%26amp.txt")), std::string::npos) << src.body;
  EXPECT_NE(src.body.find("title=\"src/sp ace&amp;amp.txt\""), std::string::npos) << src.body;
  EXPECT_EQ(src.body.find("node_modules"), std::string::npos);
  EXPECT_LT(src.body.find("a/"), src.body.find("z.go"));

  Answer big = Get(page_ + "/tree?dir=big");
  EXPECT_EQ(CountOf(big.body, "class=\"tree-file\""), 2000u);
  EXPECT_NE(
      big.body.find("Nur die ersten 2000 von 2005 Einträgen sind gelistet. Die übrigen findet die Dateisuche "
                    "(Strg+P)."),
      std::string::npos);
  EXPECT_NE(Get(page_ + "/tree?dir=empty").body.find("Leerer Ordner"), std::string::npos);
  EXPECT_EQ(Get(page_ + "/tree").body, Get(page_ + "/tree?dir=").body);  // the project folder
}

TEST_F(FileTreePagesTest, FoldersOutsideTheProjectAreRefusedInPlace) {
  WriteFile("src/x.go");
  // A path that begins with a separator is absolute on POSIX systems; on Windows it has
  // no drive and so names a folder of the project, which does not exist here.
  const std::string rooted = path::kSeparator == '/'
                                 ? "ungueltiger Ordnerpfad"
                                 : "Ordner lesen: open " + path::Join(project_.Path, "etc");
  struct Case {
    std::string query;
    std::string text;
  };
  // The second query decodes to "src/../..", which leads one level above the project although it
  // starts inside it. The temporary folder's path is absolute and is refused for its form, before
  // its place matters. This test creates neither .git nor node_modules: the name alone is enough
  // for the refusal.
  for (const Case& c :
       {Case{"..", "Ordner liegt ausserhalb des Projekts"},
        Case{"src%2F..%2F..", "Ordner liegt ausserhalb des Projekts"}, Case{"%2Fetc", rooted},
        Case{urlQueryEscape(tmp_.path()), "ungueltiger Ordnerpfad"}, Case{".git", "Ordner ist ausgeblendet"},
        Case{"node_modules", "Ordner ist ausgeblendet"},
        Case{"nope", "Ordner lesen: open " + path::Join(project_.Path, "nope")}}) {
    ExpectRefusedInPlace(c.query, c.text);
  }
}

TEST_F(FileTreePagesTest, ALinkToAFolderOutsideTheProjectIsRefusedInPlace) {
  std::filesystem::create_directories(tmp_.Path("secret"));
  // The target exists and is a folder, so the refusal comes from the link itself and not from a
  // missing target. The message names the link's path inside the project, not where it points.
  std::filesystem::create_symlink(tmp_.Path("secret"), project_.Path + "/out");
  ExpectRefusedInPlace("out", "Ordner lesen: open " + project_.Path + "/out");
}

TEST_F(FileTreePagesTest, TheFragmentsAnswerGetOnlyAndOnlyForKnownProjects) {
  for (const char* part : {"/tree", "/find"}) {
    // Both addresses also answer without a query value: the tree with the project folder, the
    // search with an empty body.
    EXPECT_EQ(Get(page_ + part).status, 200) << part;
    EXPECT_EQ(Post(page_ + part, "dir=src").status, 404) << part;
  }
  // Last: an unknown ID rescans the roots, which drops the fixture's marker-less project.
  for (const char* part : {"/tree", "/find"}) {
    EXPECT_EQ(Get(std::string("/projects/") + std::string(40, 'a') + part).status, 404) << part;
  }
}

TEST_F(FileTreePagesTest, TheSearchSaysWhatItFoundAndWhenItCutTheList) {
  for (int i = 0; i < 60; ++i) WriteFile("pkg/handler" + std::to_string(i) + ".go");
  WriteFile("node_modules/handler.js");
  Answer many = Get(page_ + "/find?q=handler");
  // All 60 files match and 50 are shown. The file in node_modules would match as well, so a total
  // of 60 instead of 61 shows that ignored folders are not counted either.
  EXPECT_EQ(CountOf(many.body, "<li><a href="), 50u);
  EXPECT_NE(many.body.find("Die besten 50 von 60 Treffern. Weitere Wörter grenzen die Suche ein."),
            std::string::npos)
      << many.body;
  EXPECT_EQ(many.body.find("node_modules"), std::string::npos);
  // Two words, "handler" and "42", that must both be in the path. Among the numbers 0 to 59 only
  // 42 holds that text, so one file is left.
  Answer one = Get(page_ + "/find?q=handler%2042");
  EXPECT_NE(one.body.find("1 Treffer"), std::string::npos) << one.body;
  EXPECT_NE(one.body.find("<span class=\"file-search-name\">handler42.go</span> <span "
                          "class=\"file-search-dir\">pkg/</span>"),
            std::string::npos)
      << one.body;
  // A query without words gives no text at all, not the line for a search that found nothing.
  EXPECT_EQ(Get(page_ + "/find?q=%20").body, "");
  EXPECT_EQ(Get(page_ + "/find").body, "");
}

TEST_F(FileTreePagesTest, TheEditorOpensTheFoldersOnTheWayAndMarksTheOpenFile) {
  WriteFile("src/app/main.go", "package main\n");
  WriteFile("src/app/util.go");
  WriteFile("docs/guide.md");
  Answer page = Get(page_ + "/editor?path=src/app/main.go");
  ASSERT_EQ(page.status, 200);
  const std::string& body = page.body;
  EXPECT_NE(body.find("<details open><summary>src/</summary>"), std::string::npos) << body;
  EXPECT_NE(body.find("<details open><summary>app/</summary>"), std::string::npos);
  EXPECT_NE(body.find("title=\"src/app/main.go\" aria-current=\"page\">main.go</a>"), std::string::npos);
  // Exactly one mark on the whole page, so the opened folders src and app do not carry it.
  EXPECT_EQ(CountOf(body, "aria-current"), 1u);
  EXPECT_NE(body.find("hx-get=\"" + page_ + "/tree?dir=docs\""), std::string::npos);
  // The keyboard: a skip link past the tree, the editor's name and how to leave it.
  EXPECT_LT(body.find("<a class=\"skip-link\" href=\"#editor-main\">"), body.find("editor-sidebar"));
  EXPECT_NE(body.find("id=\"editor-main\" tabindex=\"-1\""), std::string::npos);
  EXPECT_NE(body.find("aria-label=\"Inhalt von src/app/main.go\" aria-describedby=\"editor-keys\""),
            std::string::npos);
  EXPECT_NE(body.find("Esc und danach Tab verlässt den Editor."), std::string::npos);
  EXPECT_EQ(body.find("＋"), std::string::npos);
  EXPECT_NE(body.find("/file-tree.js"), std::string::npos);

  // A file that cannot be opened leaves the tree closed and nothing marked.
  Answer failed = Get(page_ + "/editor?path=src/app/missing.go");
  // The folder src/app exists, so it is the missing file alone that keeps the tree closed.
  EXPECT_EQ(failed.body.find("<details open>"), std::string::npos);
  EXPECT_EQ(failed.body.find("aria-current"), std::string::npos);
}

}  // namespace
}  // namespace orvane::web::internal
