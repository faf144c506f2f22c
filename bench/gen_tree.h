// A generated workspace for the scanner benchmarks: the folder tree of a developer who
// keeps about a thousand projects under one root, three levels deep.
//
//   root/<group>/                       client and topic folders (no markers)
//     <project>/                        go, node, python, rust, php, docker, mise, git-only
//       .git/ src/ tests/ docs/ ...     project internals (never entered by the scanner)
//       node_modules/ .venv/ target/ vendor/ dist/   tool output, per project kind
//     experiments/ archive/             non-project folders holding more projects
//     handbook/                         README.md only, with projects below it
//     assets/                           plain folders of files
//     node_modules/                     an npm install run in the group folder by mistake
//     .cache/                           hidden tool cache
//
// With kGroups groups the tree holds about 20,000 directories within depth 3 (what
// `find ROOT -maxdepth 3 -type d` lists) and more below. Generation is deterministic.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::bench {

inline constexpr int kGroups = 86;
inline constexpr int kProjectsPerGroup = 14;

struct TreeStats {
  long directories = 0;  // below and including the root
  long files = 0;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string root) : root_(std::move(root)) {}

  TreeStats Build() {
    Dir("");
    for (int g = 0; g < kGroups; ++g) BuildGroup(GroupName(g), g);
    return stats_;
  }

 private:
  static std::string GroupName(int g) {
    static constexpr std::string_view kKinds[] = {"client", "oss", "work", "learning", "personal", "tools"};
    return std::string(kKinds[g % 6]) + "-" + Two(g);
  }
  static std::string Two(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
  }

  void BuildGroup(const std::string& group, int g) {
    Dir(group);
    for (int p = 0; p < kProjectsPerGroup; ++p) BuildProject(group + "/project-" + Two(p), g + p);
    // Folders that are not projects themselves but hold some.
    for (std::string_view area : {"experiments", "archive"}) {
      std::string a = group + "/" + std::string(area);
      Dir(a);
      for (int p = 0; p < 9; ++p) BuildProject(a + "/proto-" + Two(p), g * 3 + p);
      Dir(a + "/scratch");
      File(a + "/scratch/notes.txt");
      Dir(a + "/old-screens");
      File(a + "/old-screens/shot.png");
      Dir(a + "/writeups");
      File(a + "/writeups/README.md");
    }
    // Documentation folder: a candidate, and the walk goes on below it.
    std::string h = group + "/handbook";
    Dir(h);
    File(h + "/README.md");
    for (int p = 0; p < 4; ++p) BuildProject(h + "/example-" + Two(p), g + 5 * p);
    Dir(h + "/images");
    // Plain folders of files.
    std::string assets = group + "/assets";
    Dir(assets);
    for (int i = 0; i < 10; ++i) {
      Dir(assets + "/set-" + Two(i));
      for (int f = 0; f < 3; ++f) File(assets + "/set-" + Two(i) + "/img-" + Two(f) + ".jpg");
    }
    // Ignored and hidden folders full of directories.
    PackageFolder(group + "/node_modules", 80);
    Dir(group + "/.cache");
    for (int i = 0; i < 30; ++i) Dir(group + "/.cache/" + Two(i) + "/blobs");
    File(group + "/todo.txt");
  }

  void BuildProject(const std::string& p, int seed) {
    Dir(p);
    File(p + "/README.md");
    int kind = seed % 8;
    if (kind != 7) GitDir(p + "/.git");
    switch (kind) {
      case 0:
        File(p + "/go.mod");
        Dir(p + "/cmd/server");
        Dir(p + "/internal/store");
        Dir(p + "/internal/web");
        break;
      case 1:
        File(p + "/package.json");
        Dir(p + "/src/components");
        PackageFolder(p + "/node_modules", 25);
        Dir(p + "/dist/assets");
        break;
      case 2:
        File(p + "/pyproject.toml");
        File(p + "/requirements.txt");
        Dir(p + "/src/pkg");
        Dir(p + "/.venv/lib/python3.11/site-packages/requests");
        Dir(p + "/.venv/bin");
        break;
      case 3:
        File(p + "/Cargo.toml");
        Dir(p + "/src/bin");
        Dir(p + "/target/debug/deps");
        Dir(p + "/target/release/build");
        break;
      case 4:
        File(p + "/composer.json");
        Dir(p + "/app/Http");
        PackageFolder(p + "/vendor", 8);
        break;
      case 5:
        File(p + "/compose.yml");
        Dir(p + "/services/api");
        Dir(p + "/services/db");
        break;
      case 6:
        File(p + "/.mise.toml");
        Dir(p + "/scripts");
        break;
      case 7:  // a repository without any build files: a .git file of a worktree
        File(p + "/.git");
        Dir(p + "/notes");
        break;
    }
    Dir(p + "/tests/fixtures");
    Dir(p + "/docs");
  }

  void GitDir(const std::string& g) {
    Dir(g);
    for (std::string_view sub : {"hooks", "info", "logs", "refs", "refs/heads", "refs/tags"}) {
      Dir(g + "/" + std::string(sub));
    }
    Dir(g + "/objects");
    for (int i = 0; i < 2; ++i) Dir(g + "/objects/" + Two(i * 41));
    File(g + "/HEAD");
  }

  void PackageFolder(const std::string& dir, int packages) {
    Dir(dir);
    for (int i = 0; i < packages; ++i) {
      std::string pkg = dir + "/pkg-" + Two(i);
      Dir(pkg);
      File(pkg + "/package.json");
    }
  }

  // Creates the directory and its missing parents, counting only those below the root.
  void Dir(const std::string& rel) {
    std::string full = rel.empty() ? root_ : root_ + "/" + rel;
    size_t first = rel.empty() ? 1 : root_.size() + 1;
    for (size_t pos = first; pos <= full.size(); ++pos) {
      if (pos != full.size() && full[pos] != '/') continue;
      std::string part = full.substr(0, pos);
      if (::mkdir(part.c_str(), 0755) == 0) {
        if (pos >= root_.size()) ++stats_.directories;
      } else if (errno != EEXIST) {
        throw std::runtime_error("mkdir " + part + ": " + std::strerror(errno));
      }
    }
  }

  void File(const std::string& rel) {
    std::string full = root_ + "/" + rel;
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + full + ": " + std::strerror(errno));
    ::close(fd);
    ++stats_.files;
  }

  std::string root_;
  TreeStats stats_;
};

// Builds the workspace at root (created if missing) and returns what it made.
inline TreeStats GenerateTree(const std::string& root) { return TreeBuilder(root).Build(); }

}  // namespace orvane::bench
