/*
 * Takes backups through export, preview and confirmation over HTTP and then looks into the store
 * to see what was written. An upload answers with a preview page; the tests read the hidden fields
 * `payload` and `plan` out of its HTML and post them back as the browser would. Several tests
 * change or damage the database before or between these steps to see whether the import notices.
 * The test of multipart limits skips the server and parses a request built by hand.
 */
#include "web/backup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/routes.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

using orvane::web::testing::Has;

// The value of one of the preview form's hidden fields ("payload", "plan").
std::string HiddenValue(const std::string& page, const std::string& name) {
  // The match depends on the template writing `value` directly after `name`, with double quotes.
  const std::string marker = "name=\"" + name + "\" value=\"";
  size_t start = page.find(marker);
  // An absent field gives an empty string, which a test can assert on or send back as an empty
  // form value.
  if (start == std::string::npos) return "";
  start += marker.size();
  // Reads up to the closing quote: for `name="plan" value="ab12"` the result is ab12. Base64 and
  // the digest contain nothing that HTML has to escape, so the text is used as found.
  return page.substr(start, page.find('"', start) - start);
}

// A form value as a browser sends it in a URL-encoded body.
std::string FormEscape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because bytes above 127 could otherwise be negative, which std::isalnum does not
  // accept and which would index kHex out of range.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // High half first: '+' is 0x2B, so 2 and 11 select "2B" and the result is %2B. Base64 needs
      // this, as a bare '+' in a form body is read as a space.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Starts with two stored projects and no snapshots, rules or events, so the counts in the tests
// come from what a test itself adds.
class BackupPagesTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    shop_ = MakeProject("shop");
    blog_ = MakeProject("blog");
    Store({shop_, blog_});
  }

  // Sends the file as multipart. The mode part is left out when empty, which is the ordinary first
  // step, and `field` lets a test send the file under a wrong name.
  Answer Upload(const std::string& document, const std::string& mode = "",
                const std::string& field = "backup") {
    httplib::MultipartFormDataItems items = {{field, document, "orvane-backup.json", "application/json"}};
    if (!mode.empty()) items.push_back({"mode", mode, "", ""});
    return Convert(client_->Post("/operations/backup/import", {}, items));
  }
  // Sends the second step as a URL-encoded form. Without a plan it stands for a request to apply
  // something that was not previewed. The payload is escaped, while the plan is sent as given.
  Answer Confirm(const std::string& payload, const std::string& plan = "") {
    return Post("/operations/backup/import", "mode=apply&plan=" + plan + "&payload=" + FormEscape(payload));
  }
  // Confirms the preview page as the browser does: its form, sent back unchanged.
  Answer ConfirmPage(const std::string& page) {
    return Confirm(HiddenValue(page, "payload"), HiddenValue(page, "plan"));
  }
  std::string Export() {
    Answer answer = Get("/operations/backup");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body;
  }
  std::vector<project::Event> Events() { return store_.ListEvents(Context::Background(), 50).value(); }
  std::vector<project::Snapshot> Snapshots() { return store_.ListSnapshots(Context::Background()).value(); }
  // A second connection to the store's database file, used to drop tables without the store's
  // knowledge. As a temporary it closes at the end of the statement, and a missing file is an
  // error because creating one is not requested.
  SQLite::Database Raw() { return SQLite::Database(cfg_.Database.Path, SQLite::OPEN_READWRITE); }

  project::Project shop_, blog_;
};

TEST_F(BackupPagesTest, ExportIsADownloadOfTheWholeCatalogue) {
  // The name holds angle brackets and an umlaut to show which characters the export escapes.
  ASSERT_TRUE(store_.CreateSnapshot(Context::Background(), "Morgen <früh>", {shop_.ID}).has_value());
  // The client is asked directly because the test reads response headers.
  auto result = client_->Get("/operations/backup");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(result->get_header_value("Content-Disposition"), "attachment; filename=\"orvane-backup.json\"");
  const std::string& body = result->body;
  EXPECT_TRUE(body.starts_with("{\"collections\":[]")) << body.substr(0, 80);
  // The version is the last key, and the value before it may end in either kind of bracket, so
  // both endings are accepted.
  EXPECT_TRUE(body.ends_with("},\"version\":1}\n") || body.ends_with("],\"version\":1}\n"))
      << body.substr(body.size() - 40);
  EXPECT_TRUE(Has(body, "\"Name\":\"Morgen \\u003cfrüh\\u003e\""));
  EXPECT_TRUE(Has(body, "\"ID\":\"" + shop_.ID + "\""));

  EXPECT_EQ(Post("/operations/backup", "").status, 405);
}

// A backup that silently lacked a part would look complete; the export fails instead.
TEST_F(BackupPagesTest, ExportThatCannotListEverythingAnswers500) {
  // With the table gone, listing the snapshots fails while the other parts can still be read.
  Raw().exec("DROP TABLE snapshots");
  Answer answer = Get("/operations/backup");
  EXPECT_EQ(answer.status, 500);
  EXPECT_TRUE(Has(answer.body, "snapshots")) << answer.body;
  // The answer must not contain even a piece of a backup document next to the error.
  EXPECT_FALSE(Has(answer.body, "\"version\""));
}

TEST_F(BackupPagesTest, ImportGoesThroughThePreviewAndAppliesTheSameBytes) {
  ASSERT_TRUE(store_.SetProjectMetadata(Context::Background(), shop_.ID, "Laden", "", "api").has_value());
  ASSERT_TRUE(store_.CreateSnapshot(Context::Background(), "Morgen", {shop_.ID}).has_value());
  ASSERT_TRUE(store_.SetScannerRule(Context::Background(), "/srv/x", "ignore").has_value());
  const std::string document = Export();

  Answer preview = Upload(document);
  EXPECT_EQ(preview.status, 200);
  EXPECT_EQ(preview.content_type, "text/html; charset=utf-8");
  // The counts are entries in the document: both stored projects are counted, although only shop
  // has metadata.
  for (const char* line :
       {"<li>2 Projekte mit Metadaten</li>", "<li>0 Projektmappen</li>", "<li>1 Snapshots</li>",
        "<li>1 Scanner-Regeln</li>", "<li>0 Abhängigkeiten</li>"}) {
    EXPECT_TRUE(Has(preview.body, line)) << line;
  }
  EXPECT_TRUE(Has(preview.body, "<input type=\"hidden\" name=\"mode\" value=\"apply\">"));
  // Nothing is applied by the preview.
  EXPECT_EQ(Snapshots().size(), 1u);
  EXPECT_TRUE(Events().empty());

  ASSERT_FALSE(HiddenValue(preview.body, "payload").empty());
  // The digest is 40 characters long; checking both fields here separates a broken preview from a
  // failed confirmation.
  ASSERT_EQ(HiddenValue(preview.body, "plan").size(), 40u);
  Answer applied = ConfirmPage(preview.body);
  EXPECT_EQ(applied.status, 303);
  EXPECT_EQ(applied.location, "/operations?flash_kind=success&flash=Backup importiert");
  // A stored snapshot of the same name does not stop the import from adding its own, so 1 becomes
  // 2.
  EXPECT_EQ(Snapshots().size(), 2u);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].Level, "info");
  EXPECT_EQ(Events()[0].Message, "Orvane-Backup importiert");
}

// Only what the user saw is applied: an upload that asks to apply at once gets the
// preview, and so does a confirmation after the store changed.
TEST_F(BackupPagesTest, OnlyThePlanThatWasShownIsApplied) {
  const std::string document = R"({"version":1,"snapshots":[{"Name":"Direkt","ProjectIDs":["x"]}],
    "scanner_rules":[{"Path":"/srv/x","Kind":"ignore"}]})";
  // The mode is apply but no plan comes with it, so the digest comparison fails and the preview
  // answers with its notice about a changed state.
  Answer direct = Upload(document, "apply");
  EXPECT_EQ(direct.status, 200);
  EXPECT_TRUE(Has(direct.body, "Der Stand hat sich seit der Vorschau geändert")) << direct.body;
  EXPECT_TRUE(Snapshots().empty());

  // The preview was shown while no rule existed; then a rule for the same path arrived.
  ASSERT_TRUE(store_.SetScannerRule(Context::Background(), "/srv/x", "manual").has_value());
  // The payload is unchanged, but the digest belongs to a plan that adds the rule. Now that a rule
  // for /srv/x exists the plan would update it, so the digests differ and the new preview is
  // shown.
  Answer stale = Confirm(HiddenValue(direct.body, "payload"), HiddenValue(direct.body, "plan"));
  EXPECT_EQ(stale.status, 200);
  EXPECT_TRUE(Has(stale.body, "wird aktualisiert")) << stale.body;
  EXPECT_TRUE(Snapshots().empty());
  EXPECT_EQ(Confirm(HiddenValue(direct.body, "payload"), "").status, 200);
  // The right length is not enough; the digest has to be that of the current plan.
  EXPECT_EQ(Confirm(HiddenValue(direct.body, "payload"), std::string(40, '0')).status, 200);
  EXPECT_TRUE(Snapshots().empty());

  // The second preview carries the digest of the current state, so confirming that page goes
  // through.
  Answer applied = ConfirmPage(stale.body);
  // The snapshot's member "x" is no stored project, yet the import counts as complete: an unknown
  // member does not cause the snapshot to be skipped.
  EXPECT_EQ(applied.location, "/operations?flash_kind=success&flash=Backup importiert");
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_EQ(Snapshots()[0].Name, "Direkt");
}

// The preview names every rule, snapshot and dependency, marks rules outside the roots
// and what is skipped, and escapes what the document says.
TEST_F(BackupPagesTest, ThePreviewListsEveryEntryItWouldAdd) {
  // The text is pieced together around ids and a root known only at run time. It mixes entries
  // that can be applied with two that cannot: a project outside the catalogue and a rule whose
  // path holds a bidirectional override.
  const std::string document = R"({"version":1,
    "projects":[{"ID":"elsewhere","Description":"fremd"}],
    "snapshots":[{"Name":"<b>Abend</b>","ProjectIDs":[")" +
                               shop_.ID + R"(","gone"]}],
    "scanner_rules":[{"Path":"/etc/<x>","Kind":"manual"},{"Path":")" +
                               root_ + R"(/inside","Kind":"manual"},
                     {"Path":"/bad\u202egpj","Kind":"ignore"}],
    "dependencies":[{"ProjectID":")" +
                               shop_.ID + R"(","DependsOnProjectID":")" + blog_.ID + R"("}]})";
  Answer preview = Upload(document);
  ASSERT_EQ(preview.status, 200) << preview.body;
  const std::string& page = preview.body;
  EXPECT_FALSE(Has(page, "<style")) << "no inline style";
  EXPECT_FALSE(Has(page, "style=")) << "no inline style";
  // Just /etc/<x> counts: the second manual rule lies inside a root, and the third is an ignore
  // rule that is skipped.
  EXPECT_TRUE(Has(page, "Achtung: 1 „manual“-Regeln")) << page;
  EXPECT_TRUE(Has(
      page,
      "<code>/etc/&lt;x&gt;</code> <span class=\"backup-outside\">außerhalb der Wurzelverzeichnisse</span>"))
      << page;
  EXPECT_TRUE(Has(page, "<code>" + root_ + "/inside</code></td>"));
  EXPECT_TRUE(Has(page, "übersprungen: enthält Zeichen, die die Formulare ablehnen"));
  // The override is shown as its escape, not obeyed.
  EXPECT_TRUE(Has(page, "<code>/bad\\u202egpj</code>")) << page;
  // The document spells the character as a JSON escape within a raw string, so the parser yields
  // the real character and the page has to turn it back into visible text.
  EXPECT_FALSE(Has(page, "\u202e"));
  EXPECT_TRUE(Has(page, "&lt;b&gt;Abend&lt;/b&gt;"));
  // A member id that the catalogue knows appears as the project's path; "gone" keeps its id with a
  // note.
  EXPECT_TRUE(Has(page, "<code>" + shop_.Path + "</code>"));
  EXPECT_TRUE(Has(page, "<code>gone (unbekannt)</code>"));
  EXPECT_TRUE(Has(page, "<td><code>" + shop_.Path + "</code></td><td><code>" + blog_.Path + "</code></td>"));
  EXPECT_TRUE(Has(page, "übersprungen: Projekt nicht im Katalog"));

  Answer applied = ConfirmPage(page);
  EXPECT_EQ(applied.location,
            "/operations?flash_kind=error&flash=Backup teilweise importiert: 2 Einträge übersprungen");
  // Two of the three rules are stored. The skipped one and the unknown project make up the 2 in
  // the flash; the unknown snapshot member is not counted.
  EXPECT_EQ(store_.ListScannerRules(Context::Background()).value().size(), 2u);
  ASSERT_EQ(Events().size(), 1u);
  // Skipped entries make the event a warning, between the info of a full import and the error of a
  // failed step.
  EXPECT_EQ(Events()[0].Level, "warning");
}

TEST_F(BackupPagesTest, MalformedImportsAreRefusedAndWriteNothing) {
  // Holds a finished answer: the requests are sent while the table is being built, and the loop
  // only compares.
  struct Case {
    std::string name;
    Answer answer;
    std::string body;
  };
  const std::string version2 = R"({"version":2,"snapshots":[{"Name":"neu"}]})";
  // Runs past the first 5 MiB, which is all that is read of a file.
  const std::string oversized =
      R"({"version":1,"snapshots":[{"Name":"neu"}],"pad":")" + std::string(size_t{5} << 20, 'a') + "\"}";
  // In the oversized document the padding alone is 5 MiB, so the cut falls inside that string and
  // leaves JSON without an end. The size limit therefore shows up as an invalid backup and has no
  // message of its own.
  const Case cases[] = {
      {"payload not base64", Post("/operations/backup/import", "payload=%21%21%21%21"),
       "invalid backup payload"},
      {"no payload, no multipart", Post("/operations/backup/import", "mode=apply"), "invalid upload"},
      {"multipart without the file", Upload("{}", "", "other"), "backup file missing"},
      {"not JSON", Upload("{\"version\":1,"), "unsupported or invalid backup"},
      {"wrong type", Upload(R"({"version":1,"snapshots":[{"Name":7}]})"), "unsupported or invalid backup"},
      {"version 2", Upload(version2), "unsupported or invalid backup"},
      {"version 2 as payload", Confirm("eyJ2ZXJzaW9uIjoyLCJzbmFwc2hvdHMiOlt7Ik5hbWUiOiJuZXUifV19"),
       "unsupported or invalid backup"},
      {"no version", Upload(R"({"snapshots":[{"Name":"neu"}]})", "apply"), "unsupported or invalid backup"},
      {"cut at 5 MiB", Upload(oversized, "apply"), "unsupported or invalid backup"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.status, 400) << c.name;
    // Inside the page, with the way back to where the import starts.
    EXPECT_EQ(c.answer.content_type, "text/html; charset=utf-8") << c.name;
    // The refusal's own text stands in a code element, apart from the German hint, so it can be
    // matched exactly.
    EXPECT_TRUE(Has(c.answer.body, "<code>" + c.body + "</code>")) << c.name << ": " << c.answer.body;
    EXPECT_TRUE(Has(c.answer.body, "Es wurde nichts verändert.")) << c.name;
    EXPECT_TRUE(Has(c.answer.body, "href=\"/operations#backup-import\">← Zurück zu Operations</a>"))
        << c.name;
  }
  // Several of the refused documents name a snapshot "neu"; had one been applied, it would be
  // listed here.
  EXPECT_TRUE(Snapshots().empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(BackupPagesTest, AnImportWhoseStoreStepsFailSaysSo) {
  // Dropped before the upload: the preview is still built without the table, and the failure
  // appears when the plan is applied.
  Raw().exec("DROP TABLE snapshots");
  Answer preview = Upload(
      R"({"version":1,"snapshots":[{"Name":"a"}],"scanner_rules":[{"Path":"/srv/y","Kind":"manual"}]})");
  Answer applied = ConfirmPage(preview.body);
  EXPECT_EQ(applied.status, 303);
  // The snapshot is the one failed step. Steps do not undo each other, so the rule is still
  // stored.
  EXPECT_EQ(applied.location,
            "/operations?flash_kind=error&flash=Backup teilweise importiert: 1 Schritte fehlgeschlagen");
  // The other steps are applied all the same.
  EXPECT_EQ(store_.ListScannerRules(Context::Background()).value().size(), 1u);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].Level, "error");
}

// The request's multipart reader keeps what its route allows: the import keeps the
// first 5 MiB of its file, every other form route its whole body.
TEST_F(BackupPagesTest, MultipartLimitsComeFromTheRoute) {
  // The shift binds tighter than `|`, so this is 5242880 + 7 = 5242887 bytes, just over what the
  // import keeps.
  const std::string big(size_t{5} << 20 | 7, 'a');
  // Parses one hand-built request under the limits of the given route and returns how many bytes
  // of the file were kept, or 0 if no file part was found.
  auto file_of = [&](std::string_view route_path) {
    http::Request raw;
    raw.method = "POST";
    raw.headers.Set("Content-Type", "multipart/form-data; boundary=xyz");
    // The line break before the closing boundary belongs to the delimiter and not to the file, so
    // an uncut file has exactly the size of `big`.
    raw.body = "--xyz\r\nContent-Disposition: form-data; name=\"backup\"; filename=\"b.json\"\r\n\r\n" + big +
               "\r\n--xyz--\r\n";
    PageRequest request(raw);
    // The limits have to be in place before the body is parsed, since parsing is what cuts the
    // file.
    request.SetMultipartLimits(multipartLimits(findRoute("POST", route_path)));
    EXPECT_TRUE(request.ParseMultipartForm().has_value()) << route_path;
    const http::UploadedFile* file = request.File("backup");
    return file == nullptr ? size_t{0} : file->data.size();
  };
  // The last 7 bytes are dropped and parsing still succeeds, so the import can answer with its own
  // message instead of refusing the form.
  EXPECT_EQ(file_of("/operations/backup/import"), size_t{5} << 20);
  EXPECT_EQ(file_of("/projects/x/editor"), big.size());

  // A form sent as multipart to any form route is read as before.
  httplib::MultipartFormDataItems items = {{"name", "Mappe aus Multipart", "", ""}};
  EXPECT_EQ(Convert(client_->Post("/collections/create", {}, items)).status, 303);
  ASSERT_EQ(store_.ListCollections(Context::Background()).value().size(), 1u);
}

TEST_F(BackupPagesTest, ImportIsAPostFromThisSiteOnly) {
  EXPECT_EQ(Get("/operations/backup/import").status, 405);
  // The foreign Origin is the point here: the answer is a plain 403 and not one of the import's
  // own pages, so the request is turned away before the import handles it.
  Answer foreign =
      Post("/operations/backup/import", "mode=apply&payload=e30%3D", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "cross-site request rejected\n");
}

}  // namespace
}  // namespace orvane::web::internal
