// The launcher on Windows: the built-in terminal and explorer commands, and programs
// started detached in the project directory.
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_program.h"
#include "temp_dir.h"

namespace orvane::launcher {
namespace {

using testing::FakeProgram;
using testing::ScopedEnv;
using testing::TempDir;

config::LaunchersConfig loadedDefaults() {
  config::LaunchersConfig cfg;
  cfg.VSCode = {true, "code"};
  cfg.Sublime = {true, "subl"};
  cfg.Terminal = {true, ""};
  cfg.Explorer = {true, ""};
  return cfg;
}

TEST(LauncherOnWindows, BlankTerminalAndExplorerUseTheWindowsPrograms) {
  const std::string dir = "C:\\Projekte\\Übersicht";
  auto terminal = Service(loadedDefaults()).commandSpecs(kTerminal, dir);
  ASSERT_TRUE(terminal.has_value());
  EXPECT_EQ(*terminal, (std::vector<internal::commandSpec>{{"cmd.exe", {"/c", "start", "", dir}}}));
  auto explorer = Service(loadedDefaults()).commandSpecs(kExplorer, dir);
  ASSERT_TRUE(explorer.has_value());
  EXPECT_EQ(*explorer, (std::vector<internal::commandSpec>{{"explorer.exe", {dir}}}));
}

TEST(LauncherOnWindows, OpenStartsTheEditorInTheProjectDirectory) {
  FakeProgram code = FakeProgram::Recording("code", "cwd");
  ScopedEnv path("PATH", code.PathWithFake());
  TempDir tmp;
  const std::string dir = tmp.MakeDir("Mein Projekt & Co");
  ASSERT_TRUE(New(loadedDefaults()).Open(kVSCode, dir).has_value());
  ASSERT_TRUE(code.WaitForCalls(1, std::chrono::seconds(20)));
  EXPECT_EQ(code.Calls()[0], std::vector<std::string>{dir});
}

TEST(LauncherOnWindows, MissingProgramIsAStartError) {
  config::LaunchersConfig cfg = loadedDefaults();
  cfg.VSCode.Command = "orvane-no-such-editor --new-window";
  TempDir tmp;
  auto opened = New(cfg).Open(kVSCode, tmp.path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().Message(),
            "start vscode: exec: \"orvane-no-such-editor\": executable file not found in %PATH%");
}

}  // namespace
}  // namespace orvane::launcher
