// The dashboard's notices and rescan progress, with a /bin/sh program standing in for
// git (or none at all on PATH).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_program.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

class DashboardNoticesTest : public ServerFixture {};

TEST_F(DashboardNoticesTest, WithoutADatabaseOrGitThePageSaysWhatIsMissing) {
  tmp_.WriteFile("workspace/repo/go.mod", "module repo\n");
  tmp_.MakeDir("workspace/repo/.git");
  // A default-constructed store means no database, which is the state the first notice describes.
  auto server = NewServer(storage::Store(), cfg_);
  auto http = std::make_unique<testing::LoopbackServer>(server->Handler(), server->BodyLimit());
  auto client = http->Client();

  auto get = [&client] { return ServerFixture::Convert(client->Get("/")).body; };
  std::string with_git = get();
  EXPECT_NE(
      with_git.find(
          "Keine Datenbank konfiguriert: jede Ansicht scannt neu, Änderungen werden nicht gespeichert."),
      std::string::npos);
  EXPECT_EQ(with_git.find("git wurde nicht gefunden"), std::string::npos);
  {
    // PATH names an empty folder only inside this block. The variables are destroyed in reverse
    // order, so PATH is restored before the folder goes, and the request after the block finds git
    // again.
    orvane::testing::TempDir empty;
    orvane::testing::ScopedEnv path("PATH", empty.path());
    EXPECT_NE(get().find("git wurde nicht gefunden: Git-Angaben fehlen"), std::string::npos);
  }
  EXPECT_EQ(get().find("git wurde nicht gefunden"), std::string::npos);
  // Torn down from the outside in: the client talks to the loopback server, which in turn calls
  // the handler of the server closed last.
  client.reset();
  http.reset();
  server->Close();
}

TEST_F(DashboardNoticesTest, ARescanShowsItsProgressWhileItRunsAndEndsWithItsMessage) {
  std::vector<project::Project> stored;
  for (const char* name : {"one", "two"}) {
    stored.push_back(MakeProject(name));
    tmp_.WriteFile(std::string("workspace/") + name + "/go.mod", "module x\n");
    tmp_.MakeDir(std::string("workspace/") + name + "/.git");
  }
  // The pages read the stored catalogue while the rescan runs.
  Store(stored);
  // git waits until the test lets it go, so the scan is caught in the middle.
  const std::string release = tmp_.Path("release");
  orvane::testing::FakeProgram git("git", "while [ ! -e '" + release + "' ]; do sleep 0.05; done; exit 1");
  orvane::testing::ScopedEnv path("PATH", git.PathWithFake());

  EXPECT_EQ(Get("/projects/rescan/progress").body.find("data-running"), std::string::npos);
  Answer finished;
  // The thread writes `finished` through a reference, so it may be read only after join. It uses a
  // client of its own because the main thread polls meanwhile.
  std::thread rescan([&] {
    auto client = http_->Client();
    finished = Convert(
        client->Post("/projects/rescan", "return_to=/%3Fview%3Dlist", "application/x-www-form-urlencoded"));
  });
  std::string box;
  // Waits for at most 400 rounds of 25 ms, about 10 seconds plus the requests, so a scan that
  // shows no progress fails the test and does not hang it.
  for (int i = 0; i < 400 && box.find("Scan läuft: 0 von 2 Projekten") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    box = Get("/projects/rescan/progress").body;
  }
  // These are EXPECT and not ASSERT on purpose of control flow: returning early would destroy a
  // joinable thread, which terminates the program, and would leave git waiting for its file.
  EXPECT_NE(box.find("<progress max=\"2\" value=\"0\""), std::string::npos) << box;
  EXPECT_NE(box.find("data-running=\"1\""), std::string::npos);
  std::string page = Get("/operations").body;
  EXPECT_NE(page.find("Scan läuft: 0 von 2 Projekten"), std::string::npos);

  // Has to come before join: the rescan waits for git, and git waits for this file.
  tmp_.WriteFile("release", "");
  rescan.join();
  EXPECT_EQ(finished.status, 303);
  // return_to decodes to "/?view=list"; it already has a query, so the message is appended with
  // "&".
  EXPECT_EQ(finished.location, "/?view=list&flash_kind=success&flash=Scan abgeschlossen: 2 Projekte");
  EXPECT_EQ(Get("/projects/rescan/progress").body.find("data-running"), std::string::npos);
  EXPECT_NE(Get("/").body.find("<button type=\"submit\" class=\"primary\">↻ Projekte neu scannen"),
            std::string::npos);
}

}  // namespace
}  // namespace orvane::web::internal
