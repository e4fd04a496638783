/*
 * Answers which folder lies at a path and which path an id has, from two maps under one mutex: the
 * registered folders and the grafted ones. Replace and Graft swap in whole maps, while Enter and
 * MoveTree change the registered map in place. Replace also notes former paths, which
 * TakeMovedFrom hands over once. The free functions below supply the path rules these lookups
 * share, and build ids and note paths. Public methods lock mu_ themselves, so they must not be
 * called while it is held.
 */
#include "reconcile/folders/folder_state.h"

#include <utility>

#include "base/crypto.h"
#include "base/mutex.h"
#include "base/path.h"
#include "base/sha256.h"
#include "notedoc/note.h"

namespace tavry::reconcile {

bool IsLive(const FolderEntry& entry) { return entry.deleted_at == 0 && !entry.path.empty(); }

bool FolderState::IsUnread() const {
  base::MutexLock guard(mu_);
  return unread_;
}

bool FolderState::SetUnread(bool unread) {
  base::MutexLock guard(mu_);
  const bool was = unread_;
  unread_ = unread;
  return was;
}

namespace {

// The map is ordered by id, so when two live entries share a path the one with the lowest id is
// found. `id` is written only on a match, and the returned pointer is good only while the lock is
// held.
const FolderEntry* LiveIn(const FolderMap& folders, std::string_view dir, std::string* id) {
  for (const auto& [key, entry] : folders) {
    if (IsLive(entry) && entry.path == dir) {
      *id = key;
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

const FolderEntry* FolderState::LiveAtLocked(std::string_view dir, std::string* id) const {
  return LiveIn(folders_, dir, id);
}

std::string FolderState::IdAt(std::string_view dir) const {
  base::MutexLock guard(mu_);
  std::string id;
  // `id` stays empty when both maps miss, which gives the "" result.
  if (LiveAtLocked(dir, &id) == nullptr) LiveIn(grafted_, dir, &id);
  return id;
}

std::optional<std::string> FolderState::LiveFolderAt(std::string_view dir) const {
  base::MutexLock guard(mu_);
  std::string id;
  if (LiveAtLocked(dir, &id) == nullptr) return std::nullopt;
  return id;
}

std::optional<std::string> FolderState::PathOf(std::string_view id) const {
  if (!IsFolderID(id)) return std::nullopt;
  std::string key(id);
  // Map keys are matched exactly, so an id written in capitals is lowered to find its lower-case
  // key. Knows does no such folding.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  base::MutexLock guard(mu_);
  auto it = folders_.find(key);
  if (it == folders_.end()) {
    it = grafted_.find(key);
    if (it == grafted_.end()) return std::nullopt;
  }
  if (it->second.path.empty()) return std::nullopt;
  return it->second.path;
}

bool FolderState::Knows(std::string_view id) const {
  base::MutexLock guard(mu_);
  return folders_.count(std::string(id)) > 0;
}

FolderMap FolderState::Snapshot() const {
  base::MutexLock guard(mu_);
  return folders_;
}

std::vector<std::string> FolderState::Paths() const {
  base::MutexLock guard(mu_);
  std::vector<std::string> paths;
  for (const auto& [id, entry] : folders_) {
    if (IsLive(entry)) paths.push_back(entry.path);
  }
  return paths;
}

std::vector<std::string> FolderState::RegisteredUnder(std::string_view path) const {
  base::MutexLock guard(mu_);
  std::vector<std::string> ids;
  for (const auto& [id, entry] : folders_) {
    if (IsLive(entry) && IsAtOrUnder(entry.path, path)) ids.push_back(id);
  }
  return ids;
}

std::optional<std::vector<std::string>> FolderState::AncestryOf(std::string_view id) const {
  auto path = PathOf(id);
  if (!path) return std::nullopt;
  std::vector<std::string> ids;
  // Taken only now because PathOf locks mu_ itself. For a folder at "A/B/C" the loop looks up
  // "A/B", then "A", and the result is reversed to put "A" first. A parent that is only grafted
  // does not count.
  base::MutexLock guard(mu_);
  for (std::string dir = ParentDir(*path); !IsRootDir(dir); dir = ParentDir(dir)) {
    std::string above;
    if (LiveAtLocked(dir, &above) == nullptr) return std::nullopt;
    ids.push_back(above);
  }
  return std::vector<std::string>(ids.rbegin(), ids.rend());
}

void FolderState::Replace(FolderMap folders) {
  base::MutexLock guard(mu_);
  for (const auto& [id, entry] : folders_) {
    if (!IsLive(entry)) continue;
    auto next = folders.find(id);
    // emplace keeps an id's first former path: after "A" to "B" and then "B" to "C", the map still
    // says "A". An id absent from the new map is not noted.
    if (next != folders.end() && next->second.path != entry.path) moved_.emplace(id, entry.path);
  }
  folders_ = std::move(folders);
}

std::map<std::string, std::string> FolderState::TakeMovedFrom() {
  base::MutexLock guard(mu_);
  return std::exchange(moved_, {});
}

void FolderState::Enter(const std::string& id, FolderEntry entry) {
  base::MutexLock guard(mu_);
  folders_[id] = std::move(entry);
}

bool FolderState::Graft(FolderMap grafted) {
  base::MutexLock guard(mu_);
  if (grafted == grafted_) return false;
  grafted_ = std::move(grafted);
  return true;
}

FolderMap FolderState::Grafted() const {
  base::MutexLock guard(mu_);
  return grafted_;
}

void FolderState::MoveTree(std::string_view from, std::string_view to) {
  base::MutexLock guard(mu_);
  for (auto& [id, entry] : folders_) {
    if (IsLive(entry) && IsAtOrUnder(entry.path, from)) {
      // Moving "A" to "B/C" turns "A/x" into "B/C" plus "/x". Since the path changes here already,
      // a later Replace with the same new path notes no move.
      entry.path = std::string(to) + entry.path.substr(from.size());
    }
  }
}

std::string NotePathIn(const FolderState& folders, const crdt::Doc& doc) {
  std::string name = notedoc::ScalarStr(doc, "path");
  while (!name.empty() && name.back() == '/') name.pop_back();
  // Only the last component of the recorded path counts; the directory comes from the folder id.
  // PathOf also answers for deleted folders, so their notes keep the last known path.
  name = base::BasePath(name);
  if (name.empty() || name == "." || name == "/") return "";
  if (auto folder = notedoc::Folder(doc); folder && !folder->empty()) {
    if (auto dir = folders.PathOf(*folder)) return *dir + "/" + name;
  }
  return name;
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

bool IsFolderID(std::string_view text) {
  if (text.size() != 32) return false;
  auto bytes = base::FromHex(text);
  return bytes && bytes->size() == 16;
}

bool IsAtOrUnder(std::string_view path, std::string_view dir) {
  // The slash test keeps siblings apart: "Work/a" is under "Work", but "Workshop" is not.
  return path.size() >= dir.size() && path.substr(0, dir.size()) == dir &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

bool IsRootDir(std::string_view dir) { return dir.empty() || dir == "." || dir == "/"; }

std::string ParentDir(std::string_view path) {
  std::string dir = base::DirPath(path);
  // Folding every form of the root into "" lets callers compare two parents with ==.
  return IsRootDir(dir) ? "" : dir;
}

std::vector<std::string> UnregisteredDirs(const FolderState& state, std::string_view path) {
  std::vector<std::string> dirs;
  for (std::string dir = ParentDir(path); !IsRootDir(dir); dir = ParentDir(dir)) {
    // IdAt also finds grafted folders, so a directory with one is not listed.
    if (state.IdAt(dir).empty()) dirs.push_back(dir);
  }
  return {dirs.rbegin(), dirs.rend()};
}

}  // namespace tavry::reconcile
