// The scanner tests' shared fixture: a temporary folder "root" scanned as the single
// root "work", and a one-line summary per candidate.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scanner/scanner.h"
#include "temp_dir.h"

namespace orvane::scanner::testing {

using orvane::testing::TempDir;

inline const std::vector<std::string> kDefaultIgnore = {"node_modules", ".venv", "venv",  "vendor",
                                                        "target",       "dist",  "build", ".cache"};

// One line per candidate: "<path relative to base> <type> [marker files]".
inline std::vector<std::string> Summary(const std::vector<Candidate>& candidates, const std::string& base) {
  std::vector<std::string> lines;
  for (const Candidate& c : candidates) {
    std::string line =
        std::filesystem::path(c.Path).lexically_relative(base).string() + " " + c.PrimaryType + " [";
    for (size_t i = 0; i < c.Markers.size(); ++i) {
      if (i > 0) line += " ";
      line += c.Markers[i].File;
    }
    lines.push_back(line + "]");
  }
  return lines;
}

class ScannerTest : public ::testing::Test {
 protected:
  // Scans tmp_/root as the single root "work".
  std::vector<std::string> ScanRoot(int max_depth = 2,
                                    const std::vector<std::string>& ignore = kDefaultIgnore) {
    Result<std::vector<Candidate>> result = New(max_depth, ignore).Scan({{"work", root()}});
    EXPECT_TRUE(result.has_value()) << result.error().Message();
    if (!result) return {};
    return Summary(*result, root());
  }

  std::string root() const { return tmp_.Path("root"); }
  std::string File(const std::string& rel) const { return tmp_.WriteFile("root/" + rel, "x"); }
  std::string Dir(const std::string& rel) const { return tmp_.MakeDir("root/" + rel); }

  TempDir tmp_;
};

}  // namespace orvane::scanner::testing
