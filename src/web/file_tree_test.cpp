/*
 * Checks the listing rules directly on temporary projects, without a server. loadFileTree gives
 * the top folder and opens the folders that lead to a given file, while listFileTreeFolder gives a
 * single folder, as when a user opens it. Outline turns nodes into indented text so that one
 * comparison covers order, nesting and omissions, and List serves tests whose folder must be
 * listable. Error texts are compared whole, including the system's reason.
 */
#include "web/file_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/path.h"
#include "special_files.h"
#include "temp_dir.h"
#include "unprivileged.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::TempDir;

// The tree as indented lines ("src/", "  main.go"), which shows order and nesting at once.
std::string Outline(const std::vector<fileTreeNode>& nodes, int indent = 0) {
  // Folder names already end in "/", so nothing is added here. A closed folder has no children and
  // prints as one line, just like an open folder that is empty; tests that need the difference
  // look at Open.
  std::string out;
  for (const auto& n : nodes) {
    out += std::string(static_cast<size_t>(indent) * 2, ' ') + n.Name + "\n";
    out += Outline(n.Children, indent + 1);
  }
  return out;
}

// The listing of a folder that must be listable.
fileTreeFolder List(const std::string& project, std::string_view rel,
                    const std::vector<std::string>& ignored = {}) {
  // On failure the test is marked and gets an empty listing to go on with. The error is read only
  // when the check fails.
  auto listed = listFileTreeFolder(project, rel, makeIgnoreSet(ignored));
  EXPECT_TRUE(listed.has_value()) << rel << ": " << listed.error().Message();
  return listed.value_or(fileTreeFolder{});
}

TEST(FileTree, ListsDirectoriesFirstAndLeavesOutWhatTheDownloadLeavesOut) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/b.txt", "");
  tmp.WriteFile("project/A.md", "");
  tmp.WriteFile("project/src/main.go", "");
  tmp.WriteFile("project/node_modules/x/index.js", "");  // ignored directory
  tmp.WriteFile("project/src/node_modules", "");         // a file of an ignored name stays
  tmp.WriteFile("project/.git/HEAD", "");                // version control data, always left out
  tmp.WriteFile("project/src/.git", "gitdir: ../x\n");   // a file named .git stays
  tmp.WriteFile("project/.cache-loader/x", "");          // caches, left out as by the download
  tmp.WriteFile("project/.cached/x", "");
  tmp.WriteFile("project/.cache", "");  // a file of that name stays
  tmp.MakeDir("project/empty");

  // "vendor" does not exist here, so an ignored name need not be present. Within folders and
  // within files the order is by bytes: "." comes before "A", and "A" before "b".
  auto tree = loadFileTree(project, {"node_modules", "vendor"});
  ASSERT_TRUE(tree.has_value()) << tree.error().Message();
  // Folders are closed: their entries are listed when they are opened.
  EXPECT_EQ(Outline(tree->Entries),
            "empty/\n"
            "src/\n"
            ".cache\n"
            "A.md\n"
            "b.txt\n");
  // The project folder has nine entries on disk. The four folders left out are not part of the
  // total, so hiding them does not make the listing look cut.
  EXPECT_EQ(tree->Total, 5u);
  EXPECT_FALSE(tree->Cut());
  // The slash belongs to Name only, not to Path. Comparing whole nodes also pins that the other
  // fields of a closed folder keep their defaults.
  EXPECT_EQ(tree->Entries[1], (fileTreeNode{.Name = "src/", .Path = "src", .IsDir = true}));
  EXPECT_EQ(tree->Entries[4], (fileTreeNode{.Name = "b.txt", .Path = "b.txt"}));

  fileTreeFolder src = List(project, "src", {"node_modules"});
  EXPECT_EQ(Outline(src.Entries),
            ".git\n"
            "main.go\n"
            "node_modules\n");
  // Path starts at the project folder, not at the folder being listed.
  EXPECT_EQ(src.Entries[1].Path, path::Join("src", "main.go"));
  EXPECT_EQ(List(project, "empty").Total, 0u);
}

TEST(FileTree, SymbolicLinksAreNeverListedNorOpened) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/a.txt", "");
  tmp.WriteFile("outside/secret.txt", "");
  ASSERT_TRUE(orvane::testing::MakeSymlink(tmp.Path("outside"), tmp.Path("project/dirlink")));
  ASSERT_TRUE(orvane::testing::MakeSymlink(tmp.Path("outside/secret.txt"), tmp.Path("project/filelink")));
  // The target does not exist. Such a link must be left out quietly and not fail the whole
  // listing.
  ASSERT_TRUE(orvane::testing::MakeSymlink("missing", tmp.Path("project/dangling")));

  auto tree = loadFileTree(project, {});
  ASSERT_TRUE(tree.has_value()) << tree.error().Message();
  EXPECT_EQ(Outline(tree->Entries), "a.txt\n");
  EXPECT_EQ(tree->Total, 1u);
  // The link leads to a real folder, so "Not a directory" shows that the link itself is judged and
  // not its target.
  auto listed = listFileTreeFolder(project, "dirlink", makeIgnoreSet({}));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(),
            "Ordner lesen: open " + tmp.Path("project/dirlink") + ": Not a directory");
}

TEST(FileTree, PathsAreRelativeAlsoForAnUncleanProjectPathOrFolder) {
  TempDir tmp;
  tmp.WriteFile("project/src/a.go", "");
  // Each spelling comes down to "src", and the project path is given with a double separator and a
  // trailing "./". Entry paths must show none of this.
  for (std::string_view rel : {"src", "./src/", "src//", "src/../src"}) {
    fileTreeFolder src = List(tmp.path() + "//project/./", rel);
    ASSERT_EQ(src.Entries.size(), 1u) << rel;
    EXPECT_EQ(src.Entries[0].Path, path::Join("src", "a.go")) << rel;
  }
  // Three ways to name the project folder itself; blanks around the path are dropped. Its one
  // entry is src.
  for (std::string_view top : {"", ".", " ./ "})
    EXPECT_EQ(List(tmp.Path("project"), top).Entries.size(), 1u) << top;
}

TEST(FileTree, AFolderAtAnyDepthIsListedWhenOpened) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/d1/d2/d3/d4/d5/d6/f6.txt", "");
  tmp.WriteFile("project/d1/d2/d3/d4/d5/d6/d7/d8/d9/f9.txt", "");

  // The folder is asked for directly, with no listing of its parents first, and f6.txt from
  // further up does not appear.
  fileTreeFolder deep = List(project, "d1/d2/d3/d4/d5/d6/d7/d8/d9");
  EXPECT_EQ(Outline(deep.Entries), "f9.txt\n");
  EXPECT_EQ(deep.Entries[0].Path, path::Clean("d1/d2/d3/d4/d5/d6/d7/d8/d9/f9.txt"));
}

TEST(FileTree, AListingStopsAtTwoThousandEntriesWithFoldersFirstAndSaysHowManyThereAre) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  // Listing order: a0..a9, b, c10000..., zdir; the folders come first all the same.
  for (int i = 0; i < 10; ++i) tmp.WriteFile("project/a" + std::to_string(i), "");
  tmp.MakeDir("project/b");
  for (int i = 0; i < 2100; ++i) tmp.WriteFile("project/c" + std::to_string(10000 + i), "");
  tmp.MakeDir("project/zdir");
  auto tree = loadFileTree(project, {});
  ASSERT_TRUE(tree.has_value());
  ASSERT_EQ(tree->Entries.size(), kMaxFileTreeEntries);
  EXPECT_EQ(tree->Total, 2112u);
  EXPECT_TRUE(tree->Cut());
  EXPECT_EQ(tree->Entries[0].Name, "b/");
  // zdir comes last by name, so it is here only because folders are put first before the list is
  // cut.
  EXPECT_EQ(tree->Entries[1].Name, "zdir/");
  EXPECT_EQ(tree->Entries[2].Name, "a0");
  // Of the 2000 places two go to folders and ten to a0 to a9. That leaves 1988 for the c files,
  // c10000 to c11987. The total is 10 + 1 + 2100 + 1 = 2112.
  EXPECT_EQ(tree->Entries.back().Name, "c11987");
}

TEST(FileTree, TheFoldersOnTheWayToTheOpenFileAreOpen) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/README.md", "");
  tmp.WriteFile("project/src/deep/main.go", "");
  tmp.WriteFile("project/src/other/x.go", "");
  tmp.WriteFile("project/src/util.go", "");
  tmp.WriteFile("project/docs/guide.md", "");

  // The second spelling needs cleaning before its folders can be matched with the entries.
  for (std::string_view open : {"src/deep/main.go", "./src//deep/main.go"}) {
    auto tree = loadFileTree(project, {}, open);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(Outline(tree->Entries),
              "docs/\n"
              "src/\n"
              "  deep/\n"
              "    main.go\n"
              "  other/\n"
              "  util.go\n"
              "README.md\n")
        << open;
    const fileTreeNode& src = tree->Entries[1];
    EXPECT_TRUE(src.Open);
    // An open folder carries its own total: deep, other and util.go.
    EXPECT_EQ(src.Total, 3u);
    EXPECT_TRUE(src.Children[0].Open);
    // other lies beside the way to the file, so it stays closed, as docs does at the top.
    EXPECT_FALSE(src.Children[1].Open);
    EXPECT_FALSE(tree->Entries[0].Open);
  }
  // A path that leads nowhere, or out of the project, opens nothing.
  for (std::string_view open : {"", "README.md", "nope/x.go", "../project/src/util.go", "/etc/passwd"}) {
    // README.md lies in the top folder, so there is no folder to open. The path through ".." names
    // a file that exists in the project but is not followed, because it leaves the project first.
    // The tree itself loads in each of these cases.
    auto tree = loadFileTree(project, {}, open);
    ASSERT_TRUE(tree.has_value()) << open;
    EXPECT_EQ(Outline(tree->Entries), "docs/\nsrc/\nREADME.md\n") << open;
  }
}

TEST(FileTree, FoldersOutsideTheProjectOrLeftOutAreNeverListed) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/.git/objects/ab/cdef", "");
  tmp.WriteFile("project/src/vendor/lib.go", "");
  tmp.WriteFile("project/.cache/x", "");
  tmp.WriteFile("project/notes.txt", "");
  tmp.WriteFile("outside/secret.txt", "");
  struct Case {
    std::string rel;
    std::string error;
  };
  // The NUL case passes its length of 6, since a string built from the bare literal would end
  // after "src". In ".git/objects" the last part is an ordinary name and the hidden parent is what
  // refuses it; in "src/vendor" it is the last part. "src/../../outside" climbs out only after it
  // is cleaned.
  const Case cases[] = {
      {"..", "Ordner liegt ausserhalb des Projekts"},
      {"../outside", "Ordner liegt ausserhalb des Projekts"},
      {"src/../../outside", "Ordner liegt ausserhalb des Projekts"},
      {tmp.Path("outside"), "ungueltiger Ordnerpfad"},
      {std::string("src\0/x", 6), "ungueltiger Ordnerpfad"},
      {".git", "Ordner ist ausgeblendet"},
      {".git/objects", "Ordner ist ausgeblendet"},
      {"src/vendor", "Ordner ist ausgeblendet"},
      {".cache", "Ordner ist ausgeblendet"},
      {"missing", "Ordner lesen: open " + tmp.Path("project/missing") + ": No such file or directory"},
      {"notes.txt", "Ordner lesen: open " + tmp.Path("project/notes.txt") + ": Not a directory"},
  };
  for (const Case& c : cases) {
    auto listed = listFileTreeFolder(project, c.rel, makeIgnoreSet({"vendor"}));
    ASSERT_FALSE(listed.has_value()) << c.rel;
    EXPECT_EQ(listed.error().Message(), c.error) << c.rel;
  }
  EXPECT_EQ(List(project, "src", {"vendor"}).Total, 0u);  // vendor is left out below src too
}

TEST(FileTree, AMissingProjectCannotBeListed) {
  TempDir tmp;
  auto missing = loadFileTree(tmp.Path("missing"), {});
  ASSERT_FALSE(missing.has_value());
  // The project folder itself fails with the same wording as a folder inside it.
  EXPECT_EQ(missing.error().Message(),
            "Ordner lesen: open " + tmp.Path("missing") + ": No such file or directory");
}

TEST(FileTree, AnUnreadableFolderFailsOnlyItsOwnListing) {
  if (!orvane::testing::CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/readme.txt", "");
  tmp.WriteFile("project/deep/er/locked/x.txt", "");
  tmp.WriteFile("project/deep/er/open.txt", "");
  orvane::testing::OpenForOthers(tmp.Path("project/deep/er"));
  // Mode 0 has no effect on root, so the listings below run as an unprivileged user.
  ASSERT_EQ(chmod(tmp.Path("project/deep/er/locked").c_str(), 0), 0);

  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] {
    // The way to the open file ends in the locked folder. The top listing must still succeed with
    // its two entries, deep and readme.txt, and with deep open.
    auto top = loadFileTree(project, {}, "deep/er/locked/x.txt");
    auto er = listFileTreeFolder(project, "deep/er", makeIgnoreSet({}));
    auto locked = listFileTreeFolder(project, "deep/er/locked", makeIgnoreSet({}));
    // The locked folder still counts as an entry of er, beside open.txt: its name comes from the
    // parent, and only listing its own contents fails.
    return top.has_value() && top->Entries.size() == 2 && top->Entries[0].Open && er.has_value() &&
           er->Total == 2 && !locked.has_value() &&
           locked.error().Message() ==
               "Ordner lesen: open " + tmp.Path("project/deep/er/locked") + ": Permission denied";
  }));
}

}  // namespace
}  // namespace orvane::web::internal
