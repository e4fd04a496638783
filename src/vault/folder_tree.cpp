// The vault's folders and notes as one naturally sorted tree: from the engine's lists when a note
// list is attached, else from the folder on disk.
#include <sys/stat.h>

#include <map>
#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "notefile/notefile.h"
#include "vault/folders.h"
#include "vault/internal/natural_order.h"
#include "vault/vault.h"

namespace tavry::vault {

namespace {

// Deeper folders are left out of the engine's tree and fail the disk tree, so that no path keeps
// the recursion going without end.
constexpr int kMaxTreeDepth = 256;

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string Parent(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash));
}

void AddWithAncestors(std::string folder, std::set<std::string>* out) {
  while (!folder.empty() && out->insert(folder).second) folder = Parent(folder);
}

std::set<std::string> FolderPathsFrom(const std::vector<NoteEntry>& notes,
                                      const std::vector<std::string>& folders) {
  std::set<std::string> out;
  for (const auto& f : folders) {
    std::string folder = Trim(f);
    if (folder.empty() || folder == "assets") continue;
    AddWithAncestors(std::move(folder), &out);
  }
  for (const auto& n : notes) AddWithAncestors(Parent(n.rel_path), &out);
  return out;
}

// One level of the tree: its folders, then its notes, each group sorted.
std::vector<Node> FoldersThenNotes(std::vector<Node> dirs, std::vector<Node> notes) {
  internal::SortNodes(&dirs);
  internal::SortNodes(&notes);
  for (auto& n : notes) dirs.push_back(std::move(n));
  return dirs;
}

struct Levels {
  std::map<std::string, std::vector<std::string>> folders;  // by parent
  std::map<std::string, std::vector<Node>> notes;           // by folder
};

// Each folder's notes are moved out as its level is made: every folder is reached once.
std::vector<Node> LevelOf(Levels& levels, const std::string& folder, int depth) {
  std::vector<Node> dirs, notes;
  if (auto it = levels.folders.find(folder); it != levels.folders.end() && depth < kMaxTreeDepth) {
    for (const auto& child : it->second) {
      dirs.push_back(
          Node{base::BasePath(child), child, true, "", LevelOf(levels, child, depth + 1)});
    }
  }
  if (auto it = levels.notes.find(folder); it != levels.notes.end()) notes = std::move(it->second);
  return FoldersThenNotes(std::move(dirs), std::move(notes));
}

std::vector<Node> TreeFrom(const std::vector<NoteEntry>& notes,
                           const std::vector<std::string>& folders) {
  Levels levels;
  for (const auto& n : notes) {
    levels.notes[Parent(n.rel_path)].push_back(Node{
        n.title.empty() ? notefile::BaseName(n.rel_path) : n.title, n.rel_path, false, n.id, {}});
  }
  for (const auto& f : FolderPathsFrom(notes, folders)) levels.folders[Parent(f)].push_back(f);
  return LevelOf(levels, "", 0);
}

}  // namespace

std::optional<std::vector<std::string>> Folders::FolderPaths(const NoteEntries& notes) const {
  if (!notes) return std::nullopt;
  auto set = FolderPathsFrom(*notes, vault_.notes().ListFolders());
  return std::vector<std::string>(set.begin(), set.end());
}

base::Result<NodeTree> Folders::Tree() const {
  if (NoteEntries notes = vault_.notes().ListNotes()) {
    std::vector<std::string> folders = vault_.notes().ListFolders();
    base::MutexLock lock(tree_mu_);
    // The engine's list is replaced, never changed, so the same list holds the same notes.
    if (!tree_ || tree_notes_ != notes || tree_folders_ != folders) {
      tree_ = std::make_shared<const std::vector<Node>>(TreeFrom(*notes, folders));
      tree_notes_ = std::move(notes);
      tree_folders_ = std::move(folders);
    }
    return tree_;
  }
  auto titles = vault_.Titles();
  std::function<base::Result<std::vector<Node>>(const std::string&, int)> read_dir =
      [&](const std::string& path, int depth) -> base::Result<std::vector<Node>> {
    if (depth >= kMaxTreeDepth) return base::Error::New("folder tree too deep: " + path);
    TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(path));
    TAVRY_ASSIGN_OR_RETURN(auto names, base::ReadDirNames(abs));
    std::vector<Node> dirs, notes;
    for (const auto& name : names) {
      if (IsHidden(name)) continue;
      std::string rel = path.empty() ? name : path + "/" + name;
      auto st = base::Lstat(base::JoinPath(abs, name));
      if (!st.ok()) return st.error();
      if (S_ISDIR(st->st_mode)) {
        if (path.empty() && name == "assets") continue;
        TAVRY_ASSIGN_OR_RETURN(auto children, read_dir(rel, depth + 1));
        dirs.push_back(Node{name, rel, true, "", std::move(children)});
      } else if (IsNoteFile(name)) {
        auto title = titles.find(rel);
        notes.push_back(Node{title != titles.end() && !title->second.empty()
                                 ? title->second
                                 : notefile::BaseName(rel),
                             rel,
                             false,
                             "",
                             {}});
      }
    }
    return FoldersThenNotes(std::move(dirs), std::move(notes));
  };
  TAVRY_ASSIGN_OR_RETURN(std::vector<Node> tree, read_dir("", 0));
  return std::make_shared<const std::vector<Node>>(std::move(tree));
}

}  // namespace tavry::vault
