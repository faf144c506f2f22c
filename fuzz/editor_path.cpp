// The editor's path rules, over a real project folder that holds links out of it: a
// resolved file is always a regular file inside the project, a file that resolves to a
// protected name is protected whatever it was asked by, and the protection rule looks
// only at the cleaned last element, without regard to ASCII letter case.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/path.h"
#include "check.h"
#include "web/editor_files.h"

namespace {

using namespace orvane;

struct Tree {
  std::string project;  // as given, with the link "/tmp" may be
  std::string real;     // with every link resolved
};

void Write(const std::string& file, std::string_view text) {
  FILE* f = std::fopen(file.c_str(), "w");
  FUZZ_CHECK(f != nullptr, "create fixture file");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// <tmp>/project with files, a folder, links inside and out; <tmp>/outside and
// <tmp>/project-sibling beside it.
Tree MakeTree() {
  char base_template[] = "/tmp/orvane-fuzz-editor-XXXXXX";
  FUZZ_CHECK(::mkdtemp(base_template) != nullptr, "mkdtemp");
  std::string base = base_template;
  std::string project = base + "/project";
  for (const std::string& dir :
       {project, project + "/src", project + "/dir", base + "/outside", base + "/project-sibling"}) {
    FUZZ_CHECK(::mkdir(dir.c_str(), 0755) == 0, "mkdir");
  }
  Write(project + "/README.md", "# readme\n");
  Write(project + "/src/main.go", "package main\n");
  Write(project + "/.env", "SECRET=1\n");
  Write(project + "/go.sum", "x\n");
  Write(base + "/outside/secret.txt", "secret\n");
  Write(base + "/project-sibling/file.txt", "sibling\n");
  FUZZ_CHECK(::symlink("../outside/secret.txt", (project + "/notes").c_str()) == 0, "symlink");
  FUZZ_CHECK(::symlink(".env", (project + "/envlink").c_str()) == 0, "symlink");
  FUZZ_CHECK(::symlink("..", (project + "/up").c_str()) == 0, "symlink");
  FUZZ_CHECK(::symlink("../project-sibling", (project + "/sib").c_str()) == 0, "symlink");
  FUZZ_CHECK(::symlink("src/main.go", (project + "/main").c_str()) == 0, "symlink");
  char real[PATH_MAX];
  FUZZ_CHECK(::realpath(project.c_str(), real) != nullptr, "realpath");
  return {project, real};
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const Tree tree = MakeTree();
  std::string_view rel = fuzz::AsText(data, size);

  bool protected_path = web::internal::isProtectedEditorPath(rel);
  FUZZ_CHECK(protected_path == web::internal::isProtectedEditorPath(path::Clean(rel)),
             "protection changes with cleaning");
  FUZZ_CHECK(protected_path == web::internal::isProtectedEditorPath(AsciiUpper(rel)),
             "protection changes with letter case");

  auto file = web::internal::resolveEditorFile(tree.project, rel);
  bool protected_file = web::internal::isProtectedEditorFile(tree.project, rel);
  if (protected_path) FUZZ_CHECK(protected_file, "a protected name not protected as a file");
  if (!file) {
    FUZZ_CHECK(!file.error().Message().empty(), "failure without a message");
    return 0;
  }
  FUZZ_CHECK(file->starts_with(tree.real + "/"), "a file outside the project resolved");
  FUZZ_CHECK(file->find("/outside/") == std::string::npos && file->find("-sibling/") == std::string::npos,
             "a file outside the project resolved");
  struct stat st;
  FUZZ_CHECK(::stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode),
             "resolved to something not a regular file");
  if (web::internal::isProtectedEditorPath(*file))
    FUZZ_CHECK(protected_file, "a link to a protected file not protected");
  return 0;
}
