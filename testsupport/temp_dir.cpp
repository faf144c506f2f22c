/*
 * Creates a randomly named private folder under the system's temporary directory and deletes the
 * whole tree when the object dies. Paths are held as UTF-8 strings and converted at each file
 * system call. Setup and writing problems throw, whereas cleanup ignores errors because it runs in
 * a destructor.
 */
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orvane::testing {

namespace {

// Paths are UTF-8 text throughout orvane; std::filesystem takes them as such only
// through its char8_t interface (on Windows a plain string means the ANSI code page).
std::filesystem::path toPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

TempDir::TempDir() {
  // Each thread seeds its own generator once, so threads share no generator state.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "orvane-test-";
    // 36 leaves out the array's 37th element, the terminating null.
    for (int i = 0; i < 6; ++i) name += kDigits[random() % 36];
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) {
      // Only the owner may look inside, as with mkdtemp.
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      path_ = fromPath(base / name);
      return;
    }
    // A name already taken by a folder returns false without an error, and the loop tries another.
    // A real error, such as a missing base folder, ends the attempts at once.
    if (ec) throw std::runtime_error("create temporary directory: " + ec.message());
  }
  throw std::runtime_error("create temporary directory: no free name");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           toPath(path_), std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because changing permissions through one would alter its target, possibly
    // outside this tree. A folder gets its permissions while the iterator stands on it, before the
    // increment opens it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The walk visits only what lies below the root, so the root needs its own call.
  std::filesystem::permissions(toPath(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(toPath(path_), ec);
}

std::string TempDir::Path(std::string_view rel) const {
  // make_preferred turns "a/b" into "a\b" on Windows and changes nothing on POSIX systems.
  return fromPath((toPath(path_) / toPath(rel)).make_preferred());
}

std::string TempDir::WriteFile(std::string_view rel, std::string_view content) const {
  std::filesystem::path p = (toPath(path_) / toPath(rel)).make_preferred();
  // Parents come first, since ofstream creates a file but no folders.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("write " + fromPath(p));
  return fromPath(p);
}

std::string TempDir::MakeDir(std::string_view rel) const {
  std::filesystem::path p = (toPath(path_) / toPath(rel)).make_preferred();
  std::filesystem::create_directories(p);
  return fromPath(p);
}

std::string ReadBack(const std::string& path) {
  // Binary mode keeps line endings as stored, so tests can compare exact bytes.
  std::ifstream in(toPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvane::testing
