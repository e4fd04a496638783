/*
 * Maps folder ids to directory paths and back, and derives a note's path from its folder. Each
 * registry method locks for its own duration and returns copies, so a helper making several
 * lookups may see changes land between them.
 */
#include "reconcile/engine/folder_state.h"

#include "base/crypto.h"
#include "base/path.h"
#include "base/sha256.h"
#include "notedoc/note.h"

namespace tavry::reconcile {

std::string FolderState::IdAt(std::string_view dir) const {
  std::lock_guard guard(mu_);
  // Searches by path across a map keyed by id; should two live folders share a path, the lowest id
  // wins.
  for (const auto& [id, entry] : folders_) {
    if (entry.deleted_at == 0 && entry.path == dir) return id;
  }
  return "";
}

std::optional<std::string> FolderState::PathOf(std::string_view id) const {
  std::lock_guard guard(mu_);
  auto it = folders_.find(std::string(id));
  // Deleted folders still answer here, unlike in IdAt.
  if (it == folders_.end()) return std::nullopt;
  return it->second.path;
}

void FolderState::Enter(const std::string& id, FolderEntry entry) {
  std::lock_guard guard(mu_);
  folders_[id] = std::move(entry);
}

std::map<std::string, FolderEntry> FolderState::Snapshot() const {
  std::lock_guard guard(mu_);
  return folders_;
}

std::string FolderIDFor(std::string_view path, const vsync::VaultID& vault) {
  base::Sha256 h;
  h.Update(std::span<const uint8_t>(vault));
  const uint8_t zero = 0;
  h.Update(std::span<const uint8_t>(&zero, 1));
  h.Update(path);
  auto digest = h.Final();
  return base::Hex(std::span<const uint8_t>(digest.data(), 16));
}

bool IsRootDir(std::string_view dir) { return dir.empty() || dir == "." || dir == "/"; }

std::vector<std::string> UnregisteredDirs(const FolderState& state, std::string_view path) {
  std::vector<std::string> dirs;
  for (std::string dir = base::DirPath(path); !IsRootDir(dir); dir = base::DirPath(dir)) {
    if (state.IdAt(dir).empty()) dirs.push_back(dir);
  }
  // Collected innermost first, so reversed: for "a/b/c.md" with neither folder registered, "a/b",
  // "a" becomes "a", "a/b".
  return {dirs.rbegin(), dirs.rend()};
}

void FolderState::MoveTree(std::string_view from, std::string_view to) {
  std::lock_guard guard(mu_);
  for (auto& [id, entry] : folders_) {
    if (entry.deleted_at != 0) continue;
    const std::string_view path = entry.path;
    // The slash test keeps "plan" from catching "planning"; moving "plan" to "old" turns "plan/x"
    // into "old/x".
    if (path == from ||
        (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/')) {
      entry.path = std::string(to) + entry.path.substr(from.size());
    }
  }
}

std::string NotePathIn(const FolderState& folders, const crdt::Doc& doc) {
  // Only the last name of the recorded path counts: "x/y.md/" yields "y.md", and the directory
  // comes from the folder id.
  std::string name = notedoc::ScalarStr(doc, "path");
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = base::BasePath(name);
  if (name.empty() || name == "." || name == "/") return "";
  if (auto folder = notedoc::Folder(doc); folder && !folder->empty()) {
    if (auto dir = folders.PathOf(*folder)) return *dir + "/" + name;
  }
  return name;
}

}  // namespace tavry::reconcile
