// A temporary directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace orvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with rel.
  std::string Path(std::string_view rel) const;
  // Writes a file (creating parent directories) and returns its full path.
  std::string WriteFile(std::string_view rel, std::string_view content) const;
  // Creates a directory with its parents and returns its full path.
  std::string MakeDir(std::string_view rel) const;

 private:
  std::string path_;
};

// The whole content of the file at path (a test's own file, which must be readable).
std::string ReadBack(const std::string& path);

}  // namespace orvane::testing
