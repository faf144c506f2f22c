/*
 * Exercises the editor's file functions against real files, links and a pipe in a temporary tree,
 * and compares the exact German error texts. The fixture builds a project folder beside a folder
 * that must stay untouched, and the tests add links, special files or permission bits to it before
 * calling the functions. Refusals are checked twice: by the returned text, and by reading the disk
 * afterwards to see that nothing was written or left behind. Name protection and mode lookup
 * depend on the path text alone, so those two tables run without the fixture.
 */
#include "web/editor_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/path.h"
#include "file_size_limit.h"
#include "platform/fs.h"
#include "special_files.h"
#include "temp_dir.h"
#include "unprivileged.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::TempDir;

// Success becomes the marker "<ok>", so a call that should have failed shows up as an ordinary
// text mismatch and error() is not asked of a value.
std::string ErrorText(const Status& s) { return s.has_value() ? "<ok>" : s.error().Message(); }
template <typename T>
std::string ErrorText(const Result<T>& r) {
  return r.has_value() ? "<ok>" : r.error().Message();
}

// An unreadable file yields a marker instead of an empty string, so comparing with "" proves that
// the file exists and is empty.
std::string Content(const std::string& path) { return fs::ReadFile(path).value_or("<unreadable>"); }

// Names of the entries of a folder, to see that no temporary file was left behind.
std::vector<std::string> Names(const std::string& dir) {
  // The order is kept as ListDir gives it, and callers compare with whole vectors such as {".env",
  // "docs", "main.go"}. A change in that order would fail them even with the right set of names.
  std::vector<std::string> names;
  auto entries = fs::ListDir(dir);
  // A folder that cannot be listed must not look like an empty one.
  if (!entries.has_value()) return {"<unlistable>"};
  for (const auto& e : *entries) names.push_back(e.name);
  return names;
}

// A project "project" beside a folder "outside", with a few files and links.
class EditorFilesTest : public ::testing::Test {
 protected:
  // Tests that list the project folder expect exactly these entries plus their own, so another
  // file added here has to be added to their lists too.
  void SetUp() override {
    project_ = tmp_.MakeDir("project");
    tmp_.WriteFile("project/main.go", "package main\n");
    tmp_.WriteFile("project/.env", "SECRET=1\n");
    tmp_.WriteFile("project/docs/guide.md", "# Guide\n");
    tmp_.WriteFile("outside/secret.txt", "top secret\n");
    tmp_.MakeDir("outside/dir");
    tmp_.WriteFile("outside/dir/inner.txt", "inner\n");
  }
  // The target goes into the link as given: a relative one is resolved from the folder that holds
  // the link, not from the working directory. The assertion ends only this helper; the calling
  // test is marked failed but runs on.
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_TRUE(orvane::testing::MakeSymlink(target, tmp_.Path("project/" + rel))) << rel;
  }
  std::string P(const std::string& rel) const { return tmp_.Path("project/" + rel); }

  // Holds the whole tree, the project and its neighbours alike, so that paths climbing out of the
  // project still land in a place the test can inspect.
  TempDir tmp_;
  std::string project_;
};

TEST(EditorProtection, ProtectsSecretsKeysLockAndChecksumFiles) {
  // The near misses mark the edges of the rules: ".envrc" has no dot after ".env", "lock.json"
  // lacks the hyphen of "-lock.json", and "credentials.yaml" is not one of the two exact names.
  // "a/../.env" and "./.env/" are caught only because the path is cleaned before its last element
  // is taken.
  const std::pair<const char*, bool> cases[] = {
      {".env", true},
      {"sub/.env.local", true},
      {".ENV.Production", true},
      {"config/credentials", true},
      {"credentials.json", true},
      {"id_rsa.KEY", true},
      {"certs/server.pem", true},
      {"store.pfx", true},
      {"store.p12", true},
      {"Cargo.lock", true},
      {"package-lock.json", true},
      {"web/go.sum", true},
      {"a/../.env", true},
      {"./.env/", true},
      {".envrc", false},
      {"keys.txt", false},
      {"env", false},
      {"credentials.yaml", false},
      {"lock.json", false},
      {"", false},
      {".", false},
      {"main.go", false},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(isProtectedEditorPath(path), want) << path;
  }
}

TEST_F(EditorFilesTest, ResolvesFilesInsideTheProject) {
  // The expected path is made canonical because the temporary folder may itself lie behind a link,
  // and the function returns a path with every link resolved.
  std::string real_main = std::filesystem::canonical(P("main.go")).string();
  EXPECT_EQ(resolveEditorFile(project_, "main.go").value(), real_main);
  // Trimming leaves "./docs//../main.go", which cleans to "main.go": the doubled slash collapses
  // and ".." takes "docs" away.
  EXPECT_EQ(resolveEditorFile(project_, "  ./docs//../main.go ").value(), real_main);
}

TEST_F(EditorFilesTest, ResolvesFilesThroughLinksInsideTheProject) {
  // One link has a relative target and the next an absolute one; both end inside the project, so
  // both must be followed.
  Link("main.go", "alias.go");
  Link(P("docs"), "docs-link");
  std::string real_main = std::filesystem::canonical(P("main.go")).string();
  EXPECT_EQ(resolveEditorFile(project_, "alias.go").value(), real_main);
  EXPECT_EQ(resolveEditorFile(project_, "docs-link/guide.md").value(),
            std::filesystem::canonical(P("docs/guide.md")).string());
  // The project may itself be reached through a link.
  ASSERT_TRUE(orvane::testing::MakeSymlink(project_, tmp_.Path("project-link")));
  // Containment has to compare resolved paths on both sides. The resolved file does not begin with
  // the unresolved "project-link" path and would otherwise count as outside.
  EXPECT_EQ(resolveEditorFile(tmp_.Path("project-link"), "main.go").value(), real_main);
}

TEST_F(EditorFilesTest, RefusesPathsThatLeaveTheProject) {
  const std::string project = project_;
  // A path that begins with a separator is absolute on POSIX systems; on Windows it has
  // no drive and so is taken inside the project, where nothing of that name exists.
  const std::string rooted_error = path::kSeparator == '/' ? "ungueltiger Dateipfad"
                                                           : "Datei aufloesen: realpath " + P("etc/passwd") +
                                                                 ": No such file or directory";
  // The strings with a NUL need an explicit length, since a constructor from a plain literal stops
  // at the first NUL: "main.go", NUL and ".txt" make 7 + 1 + 4 = 12. ".env", NUL, "x" is reported
  // as an invalid path on saving too, because that name is neither ".env" nor begins with ".env.".
  // "docs/../../outside/secret.txt" cleans to "../outside/secret.txt" and so fails before any
  // lookup.
  const std::pair<std::string, std::string> cases[] = {
      {"", "ungueltiger Dateipfad"},
      {"   ", "ungueltiger Dateipfad"},
      {"/etc/passwd", rooted_error},
      {std::string("main.go\0.txt", 12), "ungueltiger Dateipfad"},
      {std::string(".env\0x", 6), "ungueltiger Dateipfad"},
      {project + "/main.go", "ungueltiger Dateipfad"},
      {tmp_.Path("outside/secret.txt"), "ungueltiger Dateipfad"},
      {".", "Datei liegt ausserhalb des Projekts"},
      {"..", "Datei liegt ausserhalb des Projekts"},
      {"../outside/secret.txt", "Datei liegt ausserhalb des Projekts"},
      {"docs/../../outside/secret.txt", "Datei liegt ausserhalb des Projekts"},
      {"missing.txt", "Datei aufloesen: realpath " + P("missing.txt") + ": No such file or directory"},
      {"docs", "nur regulaere Dateien koennen bearbeitet werden"},
  };
  // Reading and saving pass on the resolver's error unchanged, so one table serves all three
  // functions.
  for (const auto& [rel, want] : cases) {
    EXPECT_EQ(ErrorText(resolveEditorFile(project_, rel)), want) << rel;
    EXPECT_EQ(ErrorText(readEditorFile(project_, rel)), want) << rel;
    EXPECT_EQ(ErrorText(writeEditorFile(project_, rel, "x")), want) << rel;
  }
  EXPECT_EQ(Content(tmp_.Path("outside/secret.txt")), "top secret\n");
  // A missing project folder has its own prefix, which tells it apart from a missing file in a
  // project that exists.
  EXPECT_EQ(ErrorText(resolveEditorFile(tmp_.Path("gone"), "main.go")),
            "Projektpfad aufloesen: realpath " + tmp_.Path("gone") + ": No such file or directory");
}

TEST_F(EditorFilesTest, RefusesLinksThatLeaveTheProjectAndSpecialFiles) {
  Link(tmp_.Path("outside/secret.txt"), "notes.txt");
  Link(tmp_.Path("outside/dir"), "shared");
  Link("../outside/secret.txt", "relative.txt");
  // "project-old" begins with the same characters as "project". A containment check by bare string
  // prefix, without a separator after the folder name, would let this link through.
  tmp_.WriteFile("project-old/x.txt", "sibling with a common prefix\n");
  Link(tmp_.Path("project-old/x.txt"), "prefix.txt");
  Link("missing.txt", "dangling.txt");
  // Opening a pipe for reading normally waits for a writer, so the type has to be refused from the
  // file's status; otherwise this test could hang instead of failing.
  ASSERT_TRUE(orvane::testing::MakeFifo(P("pipe")));

  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "Datei liegt ausserhalb des Projekts"},
      {"relative.txt", "Datei liegt ausserhalb des Projekts"},
      {"shared/inner.txt", "Datei liegt ausserhalb des Projekts"},
      {"prefix.txt", "Datei liegt ausserhalb des Projekts"},
      {"dangling.txt", "Datei aufloesen: realpath " + P("dangling.txt") + ": No such file or directory"},
      {"pipe", "nur regulaere Dateien koennen bearbeitet werden"},
  };
  for (const auto& [rel, want] : cases) {
    EXPECT_EQ(ErrorText(resolveEditorFile(project_, rel)), want) << rel;
    EXPECT_EQ(ErrorText(readEditorFile(project_, rel)), want) << rel;
    EXPECT_EQ(ErrorText(writeEditorFile(project_, rel, "x")), want) << rel;
  }
  // The saves in the loop went through these links, so the targets show whether one got past the
  // refusal.
  EXPECT_EQ(Content(tmp_.Path("outside/secret.txt")), "top secret\n");
  EXPECT_EQ(Content(tmp_.Path("outside/dir/inner.txt")), "inner\n");
}

TEST_F(EditorFilesTest, ReadsTextUpToTwoMebibytesAndRefusesBinaries) {
  // 2 * 1024 * 1024 = 2097152 bytes is the last size allowed; the next file is one byte longer and
  // must be refused.
  tmp_.WriteFile("project/exact.txt", std::string(2097152, 'a'));
  tmp_.WriteFile("project/over.txt", std::string(2097153, 'a'));
  // Not "nul.txt": on Windows that name is the null device.
  tmp_.WriteFile("project/zero-byte.txt", std::string("ab\0cd", 5));
  // The bytes FC and DF are "ü" and "ß" in Latin-1 but do not form valid UTF-8. The literal is
  // split because a hex escape takes in all hex digits that follow, so the "e" would otherwise
  // become part of the second escape.
  tmp_.WriteFile("project/latin1.txt",
                 "Gr\xfc\xdf"
                 "e\n");
  tmp_.WriteFile("project/crlf.txt", "a\r\nb\r\n");
  tmp_.WriteFile("project/umlaut.txt", "Grüße\n");
  tmp_.WriteFile("project/empty.txt", "");

  EXPECT_EQ(readEditorFile(project_, "exact.txt").value().size(), 2097152u);
  EXPECT_EQ(ErrorText(readEditorFile(project_, "over.txt")), "Datei ist groesser als 2 MiB");
  EXPECT_EQ(ErrorText(readEditorFile(project_, "zero-byte.txt")),
            "Binaerdateien koennen nicht bearbeitet werden");
  EXPECT_EQ(ErrorText(readEditorFile(project_, "latin1.txt")),
            "Binaerdateien koennen nicht bearbeitet werden");
  // The line ends must come back as they are on disk; converting them here would change the whole
  // file at the next save.
  EXPECT_EQ(readEditorFile(project_, "crlf.txt").value(), "a\r\nb\r\n");
  EXPECT_EQ(readEditorFile(project_, "umlaut.txt").value(), "Grüße\n");
  EXPECT_EQ(readEditorFile(project_, "empty.txt").value(), "");
}

TEST_F(EditorFilesTest, LinksToTheProjectsOwnSecretsAreReadOnly) {
  Link(".env", "notes.txt");
  Link(P(".env"), "absolute-notes.txt");
  // Protection blocks saving, not reading: the content is still delivered through the link.
  EXPECT_EQ(readEditorFile(project_, "notes.txt").value(), "SECRET=1\n");
  EXPECT_TRUE(isProtectedEditorFile(project_, "notes.txt"));
  EXPECT_TRUE(isProtectedEditorFile(project_, "absolute-notes.txt"));
  EXPECT_TRUE(isProtectedEditorFile(project_, ".env"));
  EXPECT_FALSE(isProtectedEditorFile(project_, "main.go"));
  // A file that cannot be resolved is judged by its requested name alone, and "missing.txt" is not
  // a protected name.
  EXPECT_FALSE(isProtectedEditorFile(project_, "missing.txt"));

  const std::string read_only = "diese sensible oder generierte Datei ist in der WebIDE schreibgeschuetzt";
  // The first and last entries are refused by their requested names, the two links by the name
  // they resolve to. "sub" does not exist; the path still cleans to ".env" without a lookup.
  for (const char* rel : {".env", "notes.txt", "absolute-notes.txt", "sub/../.env"}) {
    EXPECT_EQ(ErrorText(writeEditorFile(project_, rel, "SECRET=2\n")), read_only) << rel;
  }
  EXPECT_EQ(Content(P(".env")), "SECRET=1\n");
}

TEST_F(EditorFilesTest, ProtectedNamesAreRefusedEvenWhenTheFileIsMissing) {
  // The requested name decides before anything is looked up.
  EXPECT_EQ(ErrorText(writeEditorFile(project_, "sub/.env.local", "x")),
            "diese sensible oder generierte Datei ist in der WebIDE schreibgeschuetzt");
  // Shows that the refused save did not prepare a parent folder either.
  EXPECT_FALSE(std::filesystem::exists(P("sub")));
}

TEST_F(EditorFilesTest, SavingKeepsThePermissionBits) {
  // 0751 is an unlikely default for a new file, so finding it after the save shows that the bits
  // were carried over to the file that the rename put in place.
  ASSERT_EQ(chmod(P("main.go").c_str(), 0751), 0);
  ASSERT_TRUE(writeEditorFile(project_, "main.go", "line 1\r\nline 2").has_value());
  EXPECT_EQ(Content(P("main.go")), "line 1\r\nline 2");
  struct stat st;
  ASSERT_EQ(stat(P("main.go").c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(EditorFilesTest, SavesByteForByteAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(writeEditorFile(project_, "main.go", "line 1\r\nline 2").has_value());
  EXPECT_EQ(Content(P("main.go")), "line 1\r\nline 2");
  // The exact list would reveal a temporary file, as it is made in the same folder as the saved
  // one.
  EXPECT_EQ(Names(project_), (std::vector<std::string>{".env", "docs", "main.go"}));

  // Empty content is a valid save that empties the file, not a missing value.
  ASSERT_TRUE(writeEditorFile(project_, "main.go", "").has_value());
  EXPECT_EQ(Content(P("main.go")), "");
  ASSERT_TRUE(writeEditorFile(project_, "docs/guide.md", std::string(2097152, 'x')).has_value());
  EXPECT_EQ(ErrorText(writeEditorFile(project_, "docs/guide.md", std::string(2097153, 'x'))),
            "Inhalt ist groesser als 2 MiB");
  // The size is still that of the accepted save, so the content one byte over the limit was
  // refused before it replaced anything.
  EXPECT_EQ(Content(P("docs/guide.md")).size(), 2097152u);
}

TEST_F(EditorFilesTest, SavesAFileWhoseNameIsAsLongAsTheFileSystemAllows) {
  // 251 + 4 = 255 bytes, the usual limit for one name. A temporary name formed by adding to the
  // file's own name would be too long and make the save fail.
  std::string name(251, 'n');
  name += ".txt";
  tmp_.WriteFile("project/" + name, "old\n");
  ASSERT_TRUE(writeEditorFile(project_, name, "new\n").has_value());
  EXPECT_EQ(Content(P(name)), "new\n");
}

TEST_F(EditorFilesTest, SavingThroughAnInnerLinkWritesItsTargetAndKeepsTheLink) {
  Link("docs/guide.md", "guide-link.md");
  ASSERT_TRUE(writeEditorFile(project_, "guide-link.md", "# Neu\n").has_value());
  EXPECT_EQ(Content(P("docs/guide.md")), "# Neu\n");
  // symlink_status looks at the link itself. Renaming the temporary file over the requested path
  // instead of the resolved one would have turned the link into a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(P("guide-link.md"))));
}

TEST_F(EditorFilesTest, SaveNeverCreatesAFile) {
  EXPECT_EQ(ErrorText(writeEditorFile(project_, "new.txt", "x")),
            "Datei aufloesen: realpath " + P("new.txt") + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(P("new.txt")));
}

// The page was opened on a plain file; before the save, the file (or its folder) was
// replaced by a link out of the project. The save must not write through it.
TEST_F(EditorFilesTest, ALinkSwappedInAfterOpeningIsRefused) {
  tmp_.WriteFile("project/notes.txt", "mine\n");
  ASSERT_EQ(readEditorFile(project_, "notes.txt").value(), "mine\n");
  // The swap happens between two calls, so the save has to resolve the path anew and cannot rely
  // on the earlier successful read.
  ASSERT_EQ(unlink(P("notes.txt").c_str()), 0);
  Link(tmp_.Path("outside/secret.txt"), "notes.txt");
  EXPECT_EQ(ErrorText(writeEditorFile(project_, "notes.txt", "pwned\n")),
            "Datei liegt ausserhalb des Projekts");
  EXPECT_EQ(ErrorText(readEditorFile(project_, "notes.txt")), "Datei liegt ausserhalb des Projekts");

  ASSERT_EQ(readEditorFile(project_, "docs/guide.md").value(), "# Guide\n");
  // Now a parent folder is swapped while the last path element stays the same. Checking only
  // whether the file itself is a link would miss this.
  std::filesystem::rename(P("docs"), P("docs-old"));
  Link(tmp_.Path("outside/dir"), "docs");
  // The file must exist behind the link; without it the save would fail as "not found" and prove
  // nothing about containment.
  tmp_.WriteFile("outside/dir/guide.md", "theirs\n");
  EXPECT_EQ(ErrorText(writeEditorFile(project_, "docs/guide.md", "pwned\n")),
            "Datei liegt ausserhalb des Projekts");
  EXPECT_EQ(Content(tmp_.Path("outside/secret.txt")), "top secret\n");
  EXPECT_EQ(Content(tmp_.Path("outside/dir/guide.md")), "theirs\n");
}

TEST_F(EditorFilesTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  tmp_.WriteFile("project/data.txt", "old content\n");
  // A file size limit makes the write fail part-way, as a full disk would.
  EXPECT_TRUE(orvane::testing::RunWithFileSizeLimit(4096, [&] {
    // 100000 bytes cannot fit under the limit of 4096, so the write breaks off after the temporary
    // file has been opened. The outcome is handed back as a bool, which the outer expectation
    // checks.
    auto saved = writeEditorFile(project_, "data.txt", std::string(100000, 'n'));
    return !saved.has_value() && saved.error().Message().starts_with("Datei speichern: write ");
  }));
  EXPECT_EQ(Content(P("data.txt")), "old content\n");
  EXPECT_EQ(Names(project_), (std::vector<std::string>{".env", "data.txt", "docs", "main.go"}));
}

TEST_F(EditorFilesTest, AFolderThatTakesNoNewFileFailsTheSaveWithoutTouchingTheFile) {
  // Root is not bound by permission bits, so without dropping privileges the save would succeed
  // and the test would mean nothing.
  if (!orvane::testing::CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // The file is writable for everyone, its folder not: writing in place would work,
  // the temporary file cannot be made.
  tmp_.WriteFile("project/locked/data.txt", "old\n");
  ASSERT_EQ(chmod(P("locked/data.txt").c_str(), 0666), 0);
  // Without a write bit the folder takes no new entries. This must come after the file has been
  // created in it.
  ASSERT_EQ(chmod(P("locked").c_str(), 0555), 0);
  orvane::testing::OpenForOthers(project_);
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] {
    auto saved = writeEditorFile(project_, "locked/data.txt", "new\n");
    // "open" in the message places the failure at making the temporary file, before any content is
    // written; there must be no fallback to writing the old file in place.
    return !saved.has_value() && saved.error().Message().starts_with("Datei speichern: open ") &&
           saved.error().Message().ends_with(": Permission denied");
  }));
  EXPECT_EQ(Content(P("locked/data.txt")), "old\n");
  EXPECT_EQ(Names(P("locked")), std::vector<std::string>{"data.txt"});
}

TEST_F(EditorFilesTest, CreatesFilesAndFoldersInsideTheProject) {
  // Trimming and turning the backslash into "/" give "docs/neu.go", the form that Path returns.
  auto file = createEditorEntry(project_, " docs\\neu.go ", "file");
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  EXPECT_FALSE(file->IsFolder);
  EXPECT_EQ(file->Path, "docs/neu.go");
  EXPECT_EQ(Content(P("docs/neu.go")), "");
  struct stat st;
  ASSERT_EQ(stat(P("docs/neu.go").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  auto folder = createEditorEntry(project_, "pkg", "folder");
  ASSERT_TRUE(folder.has_value()) << folder.error().Message();
  EXPECT_TRUE(folder->IsFolder);
  EXPECT_TRUE(std::filesystem::is_directory(P("pkg")));
  // Any kind other than "folder" makes a file.
  ASSERT_TRUE(createEditorEntry(project_, "pkg/x.txt", "whatever").has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(P("pkg/x.txt")));
}

TEST_F(EditorFilesTest, CreatesThroughALinkToAFolderInsideTheProject) {
  Link("docs", "docs-link");
  ASSERT_TRUE(createEditorEntry(project_, "docs-link/via-link.md", "file").has_value());
  // The file is looked up by its real folder to show that the link was followed, not replaced.
  EXPECT_TRUE(std::filesystem::is_regular_file(P("docs/via-link.md")));
}

TEST_F(EditorFilesTest, CreateRefusesLinksThatLeaveTheProject) {
  Link(tmp_.Path("outside/dir"), "shared");
  Link(tmp_.Path("outside/new.txt"), "dangling.txt");  // its target does not exist yet
  // For "dangling.txt" the link itself must count as existing. A check that follows links would
  // find nothing there, and creating the file could then make the link's target outside the
  // project.
  const std::pair<std::string, std::string> cases[] = {
      {"shared/x.txt", "Pfad liegt ausserhalb des Projekts"},
      {"dangling.txt", "Datei oder Ordner existiert bereits"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(ErrorText(createEditorEntry(project_, path, "file")), want) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("outside/new.txt")));
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("outside/dir/x.txt")));
}

TEST_F(EditorFilesTest, CreateRefusesWithTheFlashTexts) {
  // A path that begins with a separator is absolute on POSIX systems; on Windows it has
  // no drive and so lies inside the project, where its folder does not exist.
  const std::string rooted_error = path::kSeparator == '/' ? "ungueltiger oder geschuetzter Pfad"
                                                           : "übergeordneter Ordner existiert nicht";
  // "a\..\..\x.txt" becomes "a/../../x.txt" and cleans to "../x.txt". "sub/.env" is refused for
  // its name although "sub" does not exist, so protection is decided before the parent lookup. In
  // "main.go/x.txt" the parent is a regular file and counts as no folder. The NUL case again needs
  // its length: 5 + 1 + 3 = 9.
  const std::pair<std::string, std::string> cases[] = {
      {"", "ungueltiger oder geschuetzter Pfad"},
      {"  ", "ungueltiger oder geschuetzter Pfad"},
      {"/tmp/x", rooted_error},
      {tmp_.Path("outside/x.txt"), "ungueltiger oder geschuetzter Pfad"},
      {"..", "ungueltiger oder geschuetzter Pfad"},
      {"../x.txt", "ungueltiger oder geschuetzter Pfad"},
      {"a\\..\\..\\x.txt", "ungueltiger oder geschuetzter Pfad"},
      {"sub/.env", "ungueltiger oder geschuetzter Pfad"},
      {"key.pem", "ungueltiger oder geschuetzter Pfad"},
      {std::string("x.txt\0.md", 9), "ungueltiger oder geschuetzter Pfad"},
      {"missing/x.txt", "übergeordneter Ordner existiert nicht"},
      {"main.go/x.txt", "übergeordneter Ordner existiert nicht"},
      {"main.go", "Datei oder Ordner existiert bereits"},
      {"docs", "Datei oder Ordner existiert bereits"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(ErrorText(createEditorEntry(project_, path, "file")), want) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("outside/x.txt")));
  // Both "../x.txt" and the backslash path would have landed here, one level above the project.
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("x.txt")));
  EXPECT_EQ(Content(P("main.go")), "package main\n");
}

TEST(EditorMode, FollowsTheModeIndexForTheShippedModes) {
  // Extensions match in any letter case ("MAIN.GO"), but whole names such as "BUILD" only as
  // written, so "build" gets no mode. A name rule does not work as an extension ("x.BUILD"), and
  // only the last extension counts: "bundle.js.map" is JSON, not JavaScript. Empty braces stand
  // for plain text, with both fields empty.
  const std::pair<const char*, editorMode> cases[] = {
      {"main.go", {"go", "text/x-go"}},
      {"cmd/tool/MAIN.GO", {"go", "text/x-go"}},
      {".go", {"go", "text/x-go"}},
      {"app.js", {"javascript", "text/javascript"}},
      {"package.json", {"javascript", "application/json"}},
      {"bundle.js.map", {"javascript", "application/json"}},
      {"ctx.jsonld", {"javascript", "application/ld+json"}},
      {"index.ts", {"javascript", "application/typescript"}},
      {"setup.py", {"python", "text/x-python"}},
      {"BUILD", {"python", "text/x-python"}},
      {"BUCK", {"python", "text/x-python"}},
      {"rules.bzl", {"python", "text/x-python"}},
      {"fast.pyx", {"python", "text/x-cython"}},
      {"compose.yml", {"yaml", "text/x-yaml"}},
      {".orvane/project.yaml", {"yaml", "text/x-yaml"}},
      {"notes.md", {"markdown", "text/x-markdown"}},
      {"docs/README.md", {"markdown", "text/x-markdown"}},
      {"Contributing.MD", {"markdown", "text/x-markdown"}},
      {"x.BUILD", {}},
      {"build", {}},
      {"Makefile", {}},
      {"CMakeLists.txt", {}},
      {"style.css", {}},
      {"trailing.", {}},
      {"", {}},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(editorModeFor(path), want) << path;
  }
}

}  // namespace
}  // namespace orvane::web::internal
