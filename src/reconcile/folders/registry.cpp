/*
 * Keeps the folder registry document and the map in FolderState in step. Changes go through Edit,
 * which holds edit_ from the load to the swap; Load fills the map under the same lock. Register,
 * MovedInRegistry and Trashed build on Edit and record history outside that lock. The history
 * finds a folder's id by its live path, so creations and moves are recorded after the edit, when
 * the new path has an id, and a deletion before it.
 */
#include "reconcile/folders/registry.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "notefile/notefile.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// The registry as memory keeps it: ids in lower case, keys that are no folder id left out.
FolderMap ReadFolders(const notedoc::Doc& doc) {
  FolderMap folders;
  for (auto& [id, entry] : notedoc::Folders(doc)) {
    if (!IsFolderID(id)) continue;
    std::string key = id;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    folders.emplace(std::move(key), std::move(entry));
  }
  return folders;
}

// The document's own keys of the live folders at `path` or below it.
std::vector<std::pair<std::string, std::string>> LiveUnder(const notedoc::Doc& doc,
                                                           const std::string& path) {
  // The ids keep the case the document stores, unlike in ReadFolders, because the callers pass
  // them back to notedoc to change these same entries.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [id, entry] : notedoc::Folders(doc)) {
    if (IsFolderID(id) && IsLive(entry) && IsAtOrUnder(entry.path, path)) {
      out.emplace_back(id, entry.path);
    }
  }
  return out;
}

}  // namespace

int64_t FolderRegistry::Now() const {
  if (now) return now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void FolderRegistry::Record(std::string_view kind, const std::string& folder,
                            const std::string& path, const std::string& from) {
  if (history_ != nullptr) history_->Record(kind, folder, path, from);
}

void FolderRegistry::Load() {
  bool was_unread;
  {
    std::lock_guard edit(edit_);
    auto doc = docs_.Load(vsync::kFolderRegistryID);
    if (!doc.ok()) {
      base::Logf(
          "[sync] folder registry unreadable; no note is placed by its folder until it can be "
          "read: {}",
          doc.error().Text());
      // The map is emptied, and the flag set with it lets EnsureFolders tell this state from a
      // registry that has no folders.
      folders_.Replace({});
      folders_.SetUnread(true);
      return;
    }
    folders_.Replace(ReadFolders(*doc));
    was_unread = folders_.SetUnread(false);
  }
  if (was_unread) base::Log("[sync] the folder registry can be read again");
}

base::Result<void> FolderRegistry::Edit(
    const std::function<base::Result<void>(notedoc::Doc&)>& edit) {
  {
    std::lock_guard lock(edit_);
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, docs_.Load(vsync::kFolderRegistryID));
    const size_t before = doc.ChangeMetadata().size();
    TAVRY_RETURN_IF_ERROR(edit(doc));
    // An edit that adds no change ends here without a commit, a swap or a call of on_committed.
    // The edits below rely on this when they return Ok after finding no folder.
    if (doc.ChangeMetadata().size() <= before) return base::Ok();
    auto committed = docs_.Commit(doc, vsync::kFolderRegistryID);
    if (!committed.ok()) return committed.error();
    folders_.Replace(ReadFolders(doc));
  }
  // The lock is released by now, so the callback may call Load or Edit, which take the same
  // non-recursive mutex.
  if (on_committed) on_committed();
  return base::Ok();
}

base::Result<void> FolderRegistry::Register(const std::string& path, bool record) {
  if (IsRootDir(path) || notefile::IsNote(path) || !folders_.IdAt(path).empty()) {
    return base::Ok();
  }
  std::string id = FolderIDFor(path, vault_);
  // Only a live holder elsewhere forces a random id. A deleted entry with the derived id is passed
  // over, so the folder comes back under its old id. Sixteen random bytes give 32 hex digits, the
  // length of a folder id.
  for (const auto& [known, entry] : folders_.Snapshot()) {
    if (known == id && IsLive(entry) && entry.path != path) {
      std::array<uint8_t, 16> fresh;
      base::RandomBytes(fresh);
      id = base::Hex(fresh);
    }
  }
  const int64_t at = Now();
  TAVRY_RETURN_IF_ERROR(
      Edit([&](notedoc::Doc& doc) { return notedoc::PutFolder(doc, id, path, at); }));
  if (record) Record("folder.create", path, path, "");
  return base::Ok();
}

base::Result<void> FolderRegistry::EnsureFolders(const std::string& note_path, bool record) {
  const std::vector<std::string> dirs = UnregisteredDirs(folders_, note_path);
  // Asked before the unread check, so a note whose directories are all known passes even then.
  if (dirs.empty()) return base::Ok();
  if (folders_.IsUnread()) return ErrRegistryUnread;
  for (const std::string& dir : dirs) {
    if (auto done = Register(dir, record); !done.ok()) {
      return base::Error::Wrap(fmt::format("registering folder {}: ", dir), done.error());
    }
  }
  return base::Ok();
}

base::Result<void> FolderRegistry::MovedInRegistry(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return base::Ok();
  // The new paths are worked out inside the edit, from the document being changed: read before
  // it, a move committed meanwhile by another task would be undone for its subfolders.
  bool found = false;
  TAVRY_RETURN_IF_ERROR(Edit([&](notedoc::Doc& doc) -> base::Result<void> {
    std::map<std::string, std::string> paths;
    // With from "projects" and to "archive/projects", the entry "projects/x" keeps "/x" and
    // becomes "archive/projects/x"; the folder itself keeps an empty rest.
    for (const auto& [id, path] : LiveUnder(doc, from)) paths[id] = to + path.substr(from.size());
    found = !paths.empty();
    if (!found) return base::Ok();
    return notedoc::SetFolderPaths(doc, paths);
  }));
  if (!found) return Register(to, true);
  Record(ParentDir(from) == ParentDir(to) ? "folder.rename" : "folder.move", to, to, from);
  if (on_moved) on_moved();
  return base::Ok();
}

base::Result<void> FolderRegistry::Trashed(const std::string& path) {
  if (folders_.RegisteredUnder(path).empty()) return base::Ok();
  const int64_t at = Now();
  Record("folder.delete", path, path, "");
  // As with moves, the folders below are collected inside the edit.
  return Edit([&](notedoc::Doc& doc) -> base::Result<void> {
    std::vector<std::string> ids;
    // The path bound as at here hides the time only inside the loop; TombstoneFolders gets the
    // time read before the edit.
    for (const auto& [id, at] : LiveUnder(doc, path)) ids.push_back(id);
    if (ids.empty()) return base::Ok();
    return notedoc::TombstoneFolders(doc, ids, at);
  });
}

}  // namespace tavry::reconcile
