#include "web/file_tree.h"

#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "platform/dir.h"

namespace orvane::web::internal {

namespace {

struct cleanedFolder {
  std::string rel;  // "" for the project folder, platform separators
  std::vector<std::string> elements;
};

// rel in clean form, or the refusal of a path that does not name a folder of the project.
Result<cleanedFolder> cleanFolderPath(std::string_view rel) {
  std::string_view trimmed = TrimSpace(rel);
  if (path::IsAbs(trimmed) || trimmed.find('\0') != std::string_view::npos) {
    return Fail("ungueltiger Ordnerpfad", ErrorKind::Invalid);
  }
  std::string with_separators(trimmed);
  std::replace(with_separators.begin(), with_separators.end(), '/', path::kSeparator);
  cleanedFolder folder;
  folder.rel = path::Clean(with_separators);
  if (folder.rel == ".") folder.rel.clear();
  if (folder.rel == ".." || HasPrefix(folder.rel, std::string("..") + path::kSeparator)) {
    return Fail("Ordner liegt ausserhalb des Projekts", ErrorKind::Invalid);
  }
  if (!folder.rel.empty()) {
    for (std::string_view element : Split(folder.rel, std::string_view(&path::kSeparator, 1))) {
      folder.elements.emplace_back(element);
    }
  }
  return folder;
}

bool listedFirst(const fileTreeNode& a, const fileTreeNode& b) {
  if (a.IsDir != b.IsDir) return a.IsDir;
  return a.Name < b.Name;
}

// The entries of an open folder (named shown in messages, rel inside the project).
Result<fileTreeFolder> listOpenFolder(const fs::Dir& dir, const std::string& shown, const std::string& rel,
                                      const ignoreSet& ignored) {
  const std::vector<std::string> names = TRY(dir.Names(shown));
  fileTreeFolder folder;
  for (const std::string& name : names) {
    // An entry that vanished since the folder was read is simply not listed.
    auto info = dir.Entry(name, path::Join(shown, name));
    if (!info.has_value() || fs::Dir::IsLink(*info)) continue;
    if (info->is_dir && isHiddenTreeDir(ignored, name)) continue;
    fileTreeNode node;
    node.Name = info->is_dir ? name + "/" : name;
    node.Path = rel;
    if (!rel.empty()) node.Path += path::kSeparator;
    node.Path += name;
    node.IsDir = info->is_dir;
    folder.Entries.push_back(std::move(node));
  }
  folder.Total = folder.Entries.size();
  // The entries shown first are kept, so a cut listing still begins with its folders.
  std::sort(folder.Entries.begin(), folder.Entries.end(), listedFirst);
  if (folder.Entries.size() > kMaxFileTreeEntries) folder.Entries.resize(kMaxFileTreeEntries);
  return folder;
}

// The project folder and the folders below it along elements, each opened by name
// inside the one before, refusing links; the last one is returned.
Result<fs::Dir> openFolder(const std::string& project_dir, const std::vector<std::string>& elements,
                           const ignoreSet& ignored, std::string& shown) {
  shown = project_dir;
  fs::Dir dir = TRY_WRAP(fs::Dir::Open(project_dir), "Ordner lesen");
  for (const std::string& name : elements) {
    if (isHiddenTreeDir(ignored, name)) return Fail("Ordner ist ausgeblendet", ErrorKind::Invalid);
    shown = path::Join(shown, name);
    dir = TRY_WRAP(dir.OpenDir(name, shown), "Ordner lesen");
  }
  return dir;
}

}  // namespace

ignoreSet makeIgnoreSet(const std::vector<std::string>& ignored_dirs) {
  ignoreSet set(ignored_dirs.begin(), ignored_dirs.end());
  set.insert(".git");
  return set;
}

bool isHiddenTreeDir(const ignoreSet& ignored, std::string_view name) {
  return ignored.contains(std::string(name)) || HasPrefix(name, ".cache");
}

Result<fileTreeFolder> listFileTreeFolder(const std::string& project_dir, std::string_view rel,
                                          const ignoreSet& ignored) {
  const cleanedFolder folder = TRY(cleanFolderPath(rel));
  std::string shown;
  const fs::Dir dir = TRY(openFolder(project_dir, folder.elements, ignored, shown));
  return TRY_WRAP(listOpenFolder(dir, shown, folder.rel, ignored), "Ordner lesen");
}

Result<fileTreeFolder> loadFileTree(const std::string& project_dir,
                                    const std::vector<std::string>& ignored_dirs,
                                    std::string_view open_path) {
  const ignoreSet ignored = makeIgnoreSet(ignored_dirs);
  fileTreeFolder top = TRY(listFileTreeFolder(project_dir, "", ignored));
  auto wanted = cleanFolderPath(open_path);
  if (!wanted.has_value()) return top;
  // Each folder on the way is found in the listing of the one before; a path through a
  // folder that is not listed (left out, a link, beyond the cut) opens nothing more.
  std::vector<fileTreeNode>* level = &top.Entries;
  for (size_t i = 0; i + 1 < wanted->elements.size(); ++i) {
    const std::string name = wanted->elements[i] + "/";
    auto found =
        std::ranges::find_if(*level, [&](const fileTreeNode& n) { return n.IsDir && n.Name == name; });
    if (found == level->end()) break;
    auto listed = listFileTreeFolder(project_dir, found->Path, ignored);
    if (!listed.has_value()) break;
    found->Open = true;
    found->Total = listed->Total;
    found->Children = std::move(listed->Entries);
    level = &found->Children;
  }
  return top;
}

std::string slashPath(std::string_view platform_path) {
  std::string out(platform_path);
  std::replace(out.begin(), out.end(), path::kSeparator, '/');
  return out;
}

}  // namespace orvane::web::internal
