// The folder pass: directories follow the folder registry and the registry follows the
// directories, and every note is moved to the path its document derives from its folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/beneath_fs.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/stage_timer.h"
#include "reconcile/folders/disk_walk.h"

namespace tavry::reconcile {

std::set<std::string> FolderTree::RetireNotePathFolders() {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : cx_.folders.Snapshot()) {
    if (IsLive(entry) && notefile::IsNote(entry.path)) ids.push_back(id);
  }
  if (ids.empty()) return {};
  const int64_t at = base::NowUnixMillis();
  auto done = cx_.registry->Edit(
      [&](notedoc::Doc& doc) { return notedoc::TombstoneFolders(doc, ids, at); });
  if (!done.ok()) {
    base::Logf("[sync] retiring folder entries at note paths: {}", done.error().Text());
    return {};
  }
  base::Logf("[sync] retired {} folder entr{} registered at a note's path", ids.size(),
             ids.size() == 1 ? "y" : "ies");
  return {ids.begin(), ids.end()};
}

void FolderTree::CarryOver(const std::string& from, const std::string& to) {
  auto names = base::ReadDirNamesBeneath(cx_.root, from);
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    // The new directory's own entry wins; ours stays.
    auto carried = base::RenameBeneath(cx_.root, from + "/" + name, to + "/" + name, true);
    if (!carried.ok() && !Is(carried.error(), base::ErrExist)) {
      base::Logf("[sync] carrying {} into {}: {}", name, to, carried.error().Text());
    }
  }
  (void)base::RemoveBeneath(cx_.root, from);
}

void FolderTree::ReconcileFoldersFor(const FolderMap& before, bool force) {
  if (cx_.folders.IsUnread()) return;
  const std::map<std::string, std::string> moved = cx_.folders.TakeMovedFrom();
  const FolderMap now = cx_.folders.Snapshot();
  std::vector<std::pair<std::string, std::string>> entries;  // path, id; parents first
  std::multimap<std::string, std::string> live;              // path -> id
  for (const auto& [id, entry] : now) {
    if (entry.path.empty()) continue;
    entries.emplace_back(entry.path, id);
    if (IsLive(entry)) live.emplace(entry.path, id);
  }
  std::sort(entries.begin(), entries.end());
  const std::set<std::string> retired = RetireNotePathFolders();
  auto dead = [&](const std::string& id) { return !IsLive(now.at(id)) || retired.count(id) > 0; };
  const bool plain = cx_.engine->PlainFiles();
  for (const auto& [path, id] : entries) {
    if (dead(id) || !plain) continue;
    if (auto made = base::MakeDirsBeneath(cx_.root, path, 0755); !made.ok()) {
      base::Logf("[sync] materializing folder {}: {}", path, made.error().Text());
      continue;
    }
    std::string was;
    if (auto it = moved.find(id); it != moved.end()) {
      was = it->second;
    } else if (auto old = before.find(id); old != before.end()) {
      was = old->second.path;
    }
    if (was.empty() || was == path) continue;
    auto [lo, hi] = live.equal_range(was);
    const std::string& self = id;
    if (std::any_of(lo, hi, [&self](const auto& other) { return other.second != self; })) continue;
    CarryOver(was, path);
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (plain && dead(it->second) && IsDir(cx_.root, it->first)) {
      (void)base::RemoveBeneath(cx_.root, it->first);
    }
  }
  RegisterDirsOnDisk();
  // Re-placing may load every document, which a whole-vault round would wait on.
  if (!force && cx_.whole_round) {
    folder_paths_owed_ = true;
    return;
  }
  StageTimer timer;
  const auto start = std::chrono::steady_clock::now();
  const int64_t loads = cx_.docs->Loads();
  RekeyNotesToDerivedPaths();
  timer.Mark(fmt::format("rekey ({} loads)", cx_.docs->Loads() - loads));
  if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
    base::Logf("[sync] folder pass over the notes: {}", timer.String());
  }
}

bool FolderTree::MoveNoteFile(const std::string& from, const std::string& to) {
  if (from.empty() || from == to || !cx_.engine->PlainFiles()) return true;
  const std::string& root = cx_.root;
  if (!base::LstatBeneath(root, from).ok()) return true;  // nothing to carry: the index alone moves
  if (auto st = base::LstatBeneath(root, to); st.ok()) {
    if (!S_ISDIR(st->st_mode) || !base::RemoveBeneath(root, to).ok()) return false;
  }
  if (auto made = base::MakeDirsBeneath(root, base::DirPath(to), 0755); !made.ok()) {
    base::Logf("[sync] settling {} into {}: {}", from, to, made.error().Text());
    return false;
  }
  if (auto moved = base::RenameBeneath(root, from, to, false); !moved.ok()) {
    base::Logf("[sync] settling {} into {}: {}", from, to, moved.error().Text());
    return false;
  }
  return true;
}

void FolderTree::SettleFolderPaths() {
  if (folder_paths_owed_.exchange(false)) ReconcileFoldersFor(cx_.folders.Snapshot(), true);
}

std::optional<NoteRecord> FolderTree::FreshRecord(const vsync::NoteID& note) {
  auto rec = cx_.states.Get(note);
  if (!rec) return std::nullopt;
  auto heads = cx_.docs->GraphHeads(note);
  if (!heads) {
    auto read = cx_.docs->HeadsOf(note);
    if (!read.ok()) return std::nullopt;
    heads = *std::move(read);
  }
  std::sort(heads->begin(), heads->end());
  if (*heads != rec->heads) return std::nullopt;
  return rec;
}

void FolderTree::RekeyNotesToDerivedPaths() {
  for (const vsync::NoteID& note : cx_.index.IDs()) {
    auto current = cx_.index.PathForID(note);
    if (!current) continue;
    std::string derived;
    auto rec = FreshRecord(note);
    std::optional<crdt::Doc> doc;
    if (rec && !rec->recorded_path.empty()) {
      derived = PathFromRecord(cx_.folders, *rec);
    } else {
      auto loaded = cx_.docs->Load(note);
      if (!loaded.ok()) continue;
      doc = *std::move(loaded);
      derived = NotePathIn(cx_.folders, *doc);
    }
    if (derived.empty()) continue;
    if (derived == *current) {
      SettleStrandedFile(*current, note, [&]() -> std::optional<vsync::Hash32> {
        if (!doc) return rec->body_hash;
        return BodyHashOf(*doc);
      });
      continue;
    }
    // Another live note holds the derived path, or its file stands there already (two folders
    // merged at one path, a folder moved over another): this one takes a free numbered name
    // there, recorded in its document, so that neither file is ever taken for the other note's.
    // A note whose own file was carried there already just follows it.
    auto holder = cx_.index.IDForPath(derived);
    const bool file_there = base::LstatBeneath(cx_.root, *current).ok();
    const bool other_file =
        cx_.engine->PlainFiles() && file_there && base::LstatBeneath(cx_.root, derived).ok();
    if ((holder && *holder != note) || other_file) {
      const std::string free = vault_.FreePathFor(derived);
      if (!MoveNoteFile(*current, free)) continue;
      cx_.expect.Rename(*current, free);
      if (auto placed = vault_.RepathNote(free, note); !placed.ok()) {
        base::Logf("[sync] placing {} at {}: {}", *current, free, placed.error().Text());
      }
      continue;
    }
    // The index names the path where the file is: a file that could not move keeps the note
    // at its old path, and the next pass tries again.
    if (!MoveNoteFile(*current, derived)) continue;
    cx_.index.Set(note, derived);
    cx_.expect.Rename(*current, derived);
    if (auto stored = cx_.states.Get(note)) {
      stored->path = derived;
      cx_.states.Set(note, *std::move(stored));
    }
  }
}

}  // namespace tavry::reconcile
