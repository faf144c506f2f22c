/*
 * Checks manifest decoding through real files in temporary projects and, where success must be
 * told from failure, through decodeManifest directly. One full text and its hand-built record
 * serve as the reference; tests append lines to that text to add ignored keys or a single fault.
 * Whole records are compared, so a change in a field not under test shows as well.
 */
#include "operations/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace orvane::operations {
namespace {

using testing::TempDir;

// The services list comes last on purpose of the tests below: text appended with two spaces and a
// dash becomes one more service, and unindented text becomes a new top-level key. The second
// service has a port above 65535 and no url or health_path.
constexpr std::string_view kFullManifest = R"(description: Shop backend
provider: docker
dependencies:
  - postgres
  - redis
actions:
  - name: Tests
    kind: go-test
  - name: Server
    kind: go-run
  - name: Deploy
    kind: deploy-prod
services:
  - name: api
    port: 8080
    url: http://127.0.0.1:8080/
    health_path: /healthz
  - name: admin
    port: 70000
)";

// Must be changed together with kFullManifest. The port 70000 is expected unchanged, because
// decoding does not check the range.
Manifest fullManifest() {
  Manifest m;
  m.Description = "Shop backend";
  m.Provider = "docker";
  m.Dependencies = {"postgres", "redis"};
  m.Actions = {{"Tests", "go-test"}, {"Server", "go-run"}, {"Deploy", "deploy-prod"}};
  m.Services = {{"api", 8080, "http://127.0.0.1:8080/", "/healthz"}, {"admin", 70000, "", ""}};
  return m;
}

TEST(LoadManifestTest, ReadsEveryFieldInFileOrder) {
  TempDir project;
  project.WriteFile(".orvane/project.yaml", kFullManifest);
  EXPECT_EQ(LoadManifest(project.path()), fullManifest());
}

TEST(LoadManifestTest, ProjectWithoutManifestHasTheEmptyManifest) {
  TempDir project;
  EXPECT_EQ(LoadManifest(project.path()), Manifest{});
  // Here the project directory itself does not exist.
  EXPECT_EQ(LoadManifest(project.Path("no-such-project")), Manifest{});
}

TEST(LoadManifestTest, UnreadableManifestGivesTheEmptyManifest) {
  TempDir project;
  project.MakeDir(".orvane/project.yaml");  // a directory where the file should be
  EXPECT_EQ(LoadManifest(project.path()), Manifest{});
}

TEST(LoadManifestTest, ExtraKeysAreIgnored) {
  TempDir project;
  // "Actions" differs from "actions" in its first letter alone, so it is an unknown key and
  // neither replaces the list nor counts as a duplicate.
  project.WriteFile(".orvane/project.yaml", std::string(kFullManifest) +
                                                "version: 3\n"
                                                "Actions: [{name: X, kind: go-build}]\n"
                                                "owner: {team: shop}\n");
  EXPECT_EQ(LoadManifest(project.path()), fullManifest());

  // Unknown keys inside an action are dropped too: a command or args in the manifest reaches no
  // field of Action.
  project.WriteFile(".orvane/project.yaml",
                    "actions:\n  - name: Build\n    kind: go-build\n    command: rm -rf /\n    args: [x]\n");
  Manifest want;
  want.Actions = {{"Build", "go-build"}};
  EXPECT_EQ(LoadManifest(project.path()), want);
}

TEST(LoadManifestTest, EmptyAndNullValuesLeaveZeroFields) {
  struct Case {
    const char* name;
    const char* text;
    Manifest want;
  };
  Manifest with_blank_action;
  // A null list item still counts as an item, so the list holds one blank action instead of none.
  with_blank_action.Actions = {{"", ""}};
  Manifest numbers_as_text;
  numbers_as_text.Description = "42";
  numbers_as_text.Provider = "true";
  // An unquoted 8080 is accepted where a text is wanted, and the port without a value stays 0.
  numbers_as_text.Services = {{"8080", 0, "", ""}};
  const Case cases[] = {
      {"empty file", "", Manifest{}},
      {"comment only", "# nothing yet\n", Manifest{}},
      {"null document", "~\n", Manifest{}},
      {"null values", "description:\nprovider: ~\nactions:\nservices: null\n", Manifest{}},
      {"null list item", "actions:\n  -\n", with_blank_action},
      {"scalars into texts", "description: 42\nprovider: true\nservices:\n  - name: 8080\n    port:\n",
       numbers_as_text},
  };
  // Calls decodeManifest because LoadManifest returns the empty manifest for a failure as well and
  // could not show that these texts decode.
  for (const Case& c : cases) {
    Manifest got;
    ASSERT_TRUE(internal::decodeManifest(c.text, got)) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(LoadManifestTest, AnyFaultGivesTheWholeEmptyManifest) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Cases built on this text put one fault after good entries, which must be lost with it.
  const std::string valid(kFullManifest);
  const Case cases[] = {
      {"one malformed line", valid + "  - name: [unclosed\n"},
      {"unclosed double quote", "description: x\nprovider: \"unclosed\n"},
      {"unclosed single quote before more keys", "provider: 'unclosed\ndescription: x\n\n"},
      {"unclosed quote in an action", "actions:\n  - name: \"Tests\n    kind: go-test\n"},
      {"bad indentation", "actions:\n  - name: Tests\n   kind: go-test\n"},
      {"quoted port", valid + "  - name: web\n    port: \"3000\"\n"},
      {"port not a number", "services:\n  - name: api\n    port: eighty\n"},
      {"port with a fraction", "services:\n  - name: api\n    port: 80.5\n"},
      {"port as list", "services:\n  - name: api\n    port: [80]\n"},
      {"actions not a list", valid.substr(0, valid.find("services:")) + "services: api\n"},
      {"action not a mapping", "actions:\n  - go-test\n"},
      {"services as mapping", "services:\n  name: api\n  port: 80\n"},
      {"description as list", "provider: x\ndescription: [a, b]\n"},
      {"dependency not a text", "dependencies:\n  - [nested]\n"},
      {"top level list", "- actions\n- services\n"},
      {"top level text", "just some words\n"},
      {"duplicate key", "provider: a\nprovider: b\n"},
      {"tab indentation", "actions:\n\t- name: x\n"},
  };
  for (const Case& c : cases) {
    // Starts from a filled record: with an empty one, a decoder that cleared its output on failure
    // would go unnoticed.
    Manifest got = fullManifest();
    EXPECT_FALSE(internal::decodeManifest(c.text, got)) << c.name;
    EXPECT_EQ(got, fullManifest()) << c.name << ": a failed decoding changed the output";

    // The same text through a file must give the empty manifest, not the entries before the fault.
    TempDir project;
    project.WriteFile(".orvane/project.yaml", c.text);
    EXPECT_EQ(LoadManifest(project.path()), Manifest{}) << c.name;
  }
}

// Two loads of one path with a write between them would return "first" twice if a result were
// kept.
TEST(LoadManifestTest, EditedManifestTakesEffectOnTheNextLoad) {
  TempDir project;
  project.WriteFile(".orvane/project.yaml", "provider: first\n");
  EXPECT_EQ(LoadManifest(project.path()).Provider, "first");
  project.WriteFile(".orvane/project.yaml", "provider: second\n");
  EXPECT_EQ(LoadManifest(project.path()).Provider, "second");
}

}  // namespace
}  // namespace orvane::operations
