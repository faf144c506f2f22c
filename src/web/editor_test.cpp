#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "platform/fs.h"
#include "web/editor_files.h"
#include "web/flash.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

// The editor's page, save and create through the server. The file rules themselves
// (containment, links, sizes, protected names) are pinned by editor_files_test.cpp;
// these tests show how they reach the user.
class EditorTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    project_ = MakeProject("alpha");
    Store({project_});
    editor_ = "/projects/" + project_.ID + "/editor";
  }
  void WriteFile(const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(project_.Path + "/" + rel).parent_path());
    ASSERT_TRUE(fs::WriteFile(project_.Path + "/" + rel, content).has_value());
  }
  std::string Read(const std::string& rel) {
    return fs::ReadFile(project_.Path + "/" + rel).value_or("<missing>");
  }
  // Opening path shows the page without a file and with flash as the error.
  void ExpectRefusedOnOpening(const std::string& path, const std::string& flash) {
    Answer answer = Get(editor_ + "?path=" + path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_NE(answer.body.find("flash-error"), std::string::npos) << path;
    EXPECT_NE(answer.body.find(flash), std::string::npos) << path;
    EXPECT_NE(answer.body.find("Datei zum Bearbeiten auswählen"), std::string::npos) << path;
  }
  // The file at path opens read-only, and a save sent anyway changes nothing.
  void ExpectReadOnly(const std::string& path) {
    Answer page = Get(editor_ + "?path=" + path);
    EXPECT_NE(page.body.find("· Schreibgeschützt"), std::string::npos) << path;
    EXPECT_NE(page.body.find("id=\"editor-save\" disabled"), std::string::npos) << path;
    EXPECT_NE(page.body.find("spellcheck=\"false\" readonly"), std::string::npos) << path;
    Answer saved = Post(editor_, "path=" + path + "&content=stolen");
    EXPECT_NE(
        saved.location.find("flash=diese sensible oder generierte Datei ist in der WebIDE schreibgeschuetzt"),
        std::string::npos)
        << saved.location;
  }
  project::Project project_;
  std::string editor_;
};

TEST_F(EditorTest, PageWithoutFileListsTheTreeAndLoadsNothingFromOutside) {
  WriteFile("src/main.go", "package main\n");
  Answer answer = Get(editor_);
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("<title>WebIDE · alpha</title>"), std::string::npos);
  EXPECT_NE(answer.body.find("Datei zum Bearbeiten auswählen"), std::string::npos);
  // Folders come closed; the path to a file is opened only for the open file.
  EXPECT_NE(answer.body.find("<summary>src/</summary>"), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.find("main.go"), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.find("https://"), std::string::npos);
  EXPECT_EQ(answer.body.find("<script>"), std::string::npos);
}

TEST_F(EditorTest, OpensATextFileWithItsModeEscaped) {
  WriteFile("src/main.go", "package main // <b>\n");
  Answer answer = Get(editor_ + "?path=%20src/main.go%20");
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("package main // &lt;b&gt;"), std::string::npos);
  EXPECT_NE(answer.body.find("name=\"path\" value=\"src/main.go\""), std::string::npos);
  EXPECT_NE(answer.body.find("content=\"text/x-go\""), std::string::npos);
  EXPECT_NE(answer.body.find("/lib/codemirror.js"), std::string::npos);
  EXPECT_NE(answer.body.find("material-darker.css"), std::string::npos);
  EXPECT_EQ(answer.body.find("Schreibgeschützt"), std::string::npos);
}

TEST_F(EditorTest, FilesThatCannotBeOpenedShowThePageWithTheReason) {
  WriteFile("bin.dat", std::string("a\0b", 3));
  // A path that begins with a separator is absolute on POSIX systems; on Windows it has
  // no drive and so is looked for inside the project, where nothing of that name exists.
  const std::string rooted = path::kSeparator == '/' ? "ungueltiger Dateipfad" : "Datei aufloesen";
  struct Case {
    std::string path;
    std::string flash;
  };
  for (const Case& c : {Case{"../x", "Datei liegt ausserhalb des Projekts"}, Case{"/etc/passwd", rooted},
                        Case{urlQueryEscape(tmp_.Path("outside.txt")), "ungueltiger Dateipfad"},
                        Case{"bin.dat", "Binaerdateien koennen nicht bearbeitet werden"}}) {
    ExpectRefusedOnOpening(c.path, c.flash);
  }
}

TEST_F(EditorTest, LinksThatLeaveTheProjectCannotBeOpened) {
  std::filesystem::create_symlink("/etc/hostname", project_.Path + "/out");
  ExpectRefusedOnOpening("out", "Datei liegt ausserhalb des Projekts");
}

TEST_F(EditorTest, SaveWritesTheBytesAndReturnsToTheFile) {
  WriteFile("dir/a b.txt", "old\n");
  Answer saved = Post(editor_, "path=dir%2Fa%20b.txt&content=one%0D%0Atwo");
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(saved.location, editor_ + "?path=dir/a b.txt&flash_kind=success&flash=Datei gespeichert");
  EXPECT_EQ(Read("dir/a b.txt"), "one\r\ntwo");
}

// Text the editor opens can be saved again, control characters included; bytes it
// would refuse to open are refused on save too.
TEST_F(EditorTest, SaveTakesAnyTextTheEditorOpens) {
  WriteFile("page.txt", "a\fb\x1b[0m\n");
  ASSERT_NE(Get(editor_ + "?path=page.txt").body.find("name=\"path\" value=\"page.txt\""), std::string::npos);
  Answer saved = Post(editor_, "path=page.txt&content=c%0Cd%1B");
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(Read("page.txt"), "c\fd\x1b");
  EXPECT_EQ(Post(editor_, "path=page.txt&content=a%00b").status, 400);
  EXPECT_EQ(Post(editor_, "path=page.txt&content=%FF").status, 400);
  EXPECT_EQ(Post(editor_, "path=page.txt%01&content=x").status, 400);
  EXPECT_EQ(Read("page.txt"), "c\fd\x1b");
}

TEST_F(EditorTest, ProtectedFilesOpenReadOnlyAndAreNeverSaved) {
  WriteFile(".env", "SECRET=1\n");
  ExpectReadOnly(".env");
  EXPECT_EQ(Read(".env"), "SECRET=1\n");
}

TEST_F(EditorTest, ALinkToTheProjectsSecretsOpensReadOnly) {
  WriteFile(".env", "SECRET=1\n");
  std::filesystem::create_symlink(project_.Path + "/.env", project_.Path + "/notes.txt");
  ExpectReadOnly("notes.txt");
  EXPECT_EQ(Read(".env"), "SECRET=1\n");
}

TEST_F(EditorTest, SaveNeverCreatesAFile) {
  Answer missing = Post(editor_, "path=new.txt&content=x");
  EXPECT_NE(missing.location.find("flash_kind=error&flash=Datei aufloesen"), std::string::npos)
      << missing.location;
  EXPECT_FALSE(std::filesystem::exists(project_.Path + "/new.txt"));
}

TEST_F(EditorTest, SaveThroughALinkNeverLeavesTheProject) {
  const std::string outside = tmp_.Path("outside.txt");
  ASSERT_TRUE(fs::WriteFile(outside, "keep").has_value());
  std::filesystem::create_symlink(outside, project_.Path + "/link.txt");
  Answer escaped = Post(editor_, "path=link.txt&content=x");
  EXPECT_NE(escaped.location.find("Datei liegt ausserhalb des Projekts"), std::string::npos);
  EXPECT_EQ(fs::ReadFile(outside).value_or(""), "keep");
}

// The page was opened on a plain file; a link to a file outside the project took its
// place before the save arrived.
TEST_F(EditorTest, LinkSwappedInAfterOpeningIsRefused) {
  WriteFile("notes.txt", "mine\n");
  ASSERT_NE(Get(editor_ + "?path=notes.txt").body.find("mine"), std::string::npos);
  const std::string outside = tmp_.Path("outside.txt");
  ASSERT_TRUE(fs::WriteFile(outside, "keep").has_value());
  std::filesystem::remove(project_.Path + "/notes.txt");
  std::filesystem::create_symlink(outside, project_.Path + "/notes.txt");
  Answer saved = Post(editor_, "path=notes.txt&content=x");
  EXPECT_NE(saved.location.find("Datei liegt ausserhalb des Projekts"), std::string::npos) << saved.location;
  EXPECT_EQ(fs::ReadFile(outside).value_or(""), "keep");
}

// A save carries a whole file: bodies beyond the small-form limit reach the editor,
// which refuses content over 2 MiB itself.
TEST_F(EditorTest, LargeSavesReachTheEditorAndItsOwnLimit) {
  // Two mebibytes each way take seconds on a busy machine (and under Wine).
  client_->set_write_timeout(60, 0);
  client_->set_read_timeout(60, 0);
  WriteFile("big.txt", "x");
  Answer fits = Post(editor_, "path=big.txt&content=" + std::string(kMaxEditorFileBytes, 'a'));
  EXPECT_EQ(fits.location, editor_ + "?path=big.txt&flash_kind=success&flash=Datei gespeichert");
  EXPECT_EQ(std::filesystem::file_size(project_.Path + "/big.txt"),
            static_cast<uintmax_t>(kMaxEditorFileBytes));
  Answer over = Post(editor_, "path=big.txt&content=" + std::string(kMaxEditorFileBytes + 1, 'a'));
  EXPECT_EQ(over.location, editor_ + "?path=big.txt&flash_kind=error&flash=Inhalt ist groesser als 2 MiB");
}

TEST_F(EditorTest, CreateMakesFilesAndFolders) {
  Answer file = Post(editor_, "mode=create&path=notes.md&kind=file");
  EXPECT_EQ(file.location, editor_ + "?path=notes.md&flash_kind=success&flash=Eintrag angelegt");
  EXPECT_EQ(Read("notes.md"), "");
  Answer folder = Post(editor_, "mode=create&path=docs&kind=folder");
  EXPECT_EQ(folder.location, editor_ + "?flash_kind=success&flash=Eintrag angelegt");
  EXPECT_TRUE(std::filesystem::is_directory(project_.Path + "/docs"));
  Answer again = Post(editor_, "mode=create&path=notes.md&kind=file");
  EXPECT_EQ(again.location, editor_ + "?flash_kind=error&flash=Datei oder Ordner existiert bereits");
  Answer orphan = Post(editor_, "mode=create&path=none/x.txt&kind=file");
  EXPECT_EQ(orphan.location, editor_ + "?flash_kind=error&flash=übergeordneter Ordner existiert nicht");
  Answer secret = Post(editor_, "mode=create&path=.env&kind=file");
  EXPECT_EQ(secret.location, editor_ + "?flash_kind=error&flash=ungueltiger oder geschuetzter Pfad");
}

}  // namespace
}  // namespace orvane::web::internal
