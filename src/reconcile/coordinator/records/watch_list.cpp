// Watches: the person's choice of notes and folders to hear about, kept in their person set so
// that it holds on every one of their devices.
#include "reconcile/coordinator/records/watch_list.h"

#include <algorithm>

#include "base/crypto.h"
#include "reconcile/coordinator/context.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

void WriteJson(base::JsonWriter& w, const WatchState& s) {
  w.BeginObject().Field("watched", s.watched).Field("why", s.why).Field("available", s.available);
  w.EndObject();
}

std::pair<std::map<vsync::NoteID, Watch>, bool> WatchList::WatchRecords() {
  std::map<vsync::NoteID, Watch> out;
  if (cx_.seams.persons == nullptr) return {out, false};
  auto set = cx_.seams.persons->Load();
  // A set that can't be loaded looks the same to callers as a missing entry: no watches, and
  // false.
  if (!set.ok()) return {out, false};
  const VaultEntry* entry = set->Find(cx_.ring->vault_id());
  if (entry == nullptr) return {out, false};
  // Should a target be listed twice, the later watch replaces the earlier one.
  for (const Watch& w : entry->watches) out[w.id] = w;
  return {out, true};
}

bool WatchList::WatchTargetExists(const Watch& w) const {
  // Folders and notes are looked up in different places, so the watch's folder flag must match
  // what its id refers to.
  if (w.folder) return cx_.folders.PathOf(vsync::NoteHex(w.id)).has_value();
  return cx_.states.Get(w.id).has_value();
}

base::Result<void> WatchList::SetWatch(bool folder, bool on, const vsync::NoteID& target) {
  if (cx_.seams.persons == nullptr) return ErrWatchesNeedEntry;
  // The callback can only answer changed or unchanged, so a missing entry is carried out through
  // this flag and turned into an error after the update.
  bool missing = false;
  auto changed = cx_.seams.persons->Update([&](PersonSet& set) {
    VaultEntry* entry = set.Find(cx_.ring->vault_id());
    if (entry == nullptr) {
      missing = true;
      return false;
    }
    std::optional<Watch> old;
    std::vector<Watch> kept;
    bool dropped = false;
    // Rebuilds the list in one pass: the target's old watch is set aside, watches of existing
    // targets are kept, and the rest are dropped.
    for (const Watch& w : entry->watches) {
      if (w.id == target) {
        old = w;
      } else if (WatchTargetExists(w)) {
        kept.push_back(w);
      } else {
        dropped = true;
      }
    }
    // Repeating a choice is a no-op unless something was dropped. In that case the list must still
    // be saved, and the target's watch gets a new stamp along with it.
    if (old && old->on == on && old->folder == folder && !dropped) return false;
    // The stamp is derived from the old watch's so that the new choice counts as the later one.
    // Turning a watch off stores an off record instead of deleting it, because an off record
    // overrides folders and authorship.
    kept.push_back(Watch{target, folder, on, StampAfter(old ? old->updated_at : 0)});
    entry->watches = std::move(kept);
    return true;
  });
  if (!changed.ok()) return changed.error();
  if (missing) return ErrWatchesNeedEntry;
  if (*changed) cx_.seams.persons->Publish();
  return base::Ok();
}

std::vector<std::string> WatchList::FolderChain(const std::string& folder_id) const {
  std::vector<std::string> chain{folder_id};
  // The ancestry lists the outermost folder first, so it is appended in reverse: for C inside A/B
  // the chain becomes C, B, A.
  if (auto above = cx_.folders.AncestryOf(folder_id))
    chain.insert(chain.end(), above->rbegin(), above->rend());
  return chain;
}

std::optional<bool> WatchList::FolderWatchIn(const std::map<vsync::NoteID, Watch>& records,
                                             const std::string& folder_id) const {
  for (const std::string& id : FolderChain(folder_id)) {
    auto bytes = base::FromHex(id);
    // An id that isn't 16 bytes of hex can't match a record; the search goes on with the folder
    // above.
    if (!bytes || bytes->size() != 16) continue;
    vsync::NoteID key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // An off watch ends the search too: with A on and A/B off, the chain for A/B yields false and
    // A is never reached.
    if (auto it = records.find(key); it != records.end() && it->second.folder) return it->second.on;
  }
  return std::nullopt;
}

std::pair<bool, std::string> WatchList::WatchStateIn(const std::map<vsync::NoteID, Watch>& records,
                                                     const std::set<std::string>& own,
                                                     const vsync::NoteID& note) {
  // The note's own watch decides even when it is off, and the reason is then empty.
  if (auto it = records.find(note); it != records.end() && !it->second.folder) {
    return {it->second.on, it->second.on ? "note" : ""};
  }
  // Notes outside any folder, or with no folder watch above them, fall through to the question of
  // who created them.
  if (auto rec = cx_.states.Get(note); rec && rec->has_folder) {
    if (auto on = FolderWatchIn(records, rec->folder)) return {*on, *on ? "folder" : ""};
  }
  if (CreatedBy(own, note)) return {true, "created"};
  return {false, ""};
}

bool WatchList::CreatedBy(const std::set<std::string>& own, const vsync::NoteID& note) {
  // Without ids of its own this person can't match a signer, so the versions are not read.
  if (own.empty()) return false;
  auto versions = cx_.docs->versions().Versions(note);
  if (!versions.ok()) return false;
  for (const vsync::Version& v : *versions) {
    // The first signed version in the list settles it, whoever signed it; unsigned ones before it
    // are passed over.
    if (v.is_signed) return own.contains(base::Hex(v.user));
  }
  return false;
}

std::set<std::string> WatchList::SelfIDs(const vsync::NoteID& note) const {
  // Before an identity signed here this device signed as its own user: that id is the person's
  // too.
  std::set<std::string> own;
  if (cx_.signer == nullptr) return own;
  own.insert(vsync::NoteHex(cx_.ring->device_id()));
  if (auto user = cx_.signer->UserFor(note)) own.insert(base::Hex(*user));
  return own;
}

WatchState WatchList::WatchStateOf(const vsync::NoteID& note) {
  auto [records, available] = WatchRecords();
  // The ids are gathered for each note because the signer's user can depend on the note.
  auto [watched, why] = WatchStateIn(records, SelfIDs(note), note);
  return {watched, why, available};
}

std::optional<vsync::NoteID> WatchList::WatchFolderAt(std::string_view path) const {
  auto bytes = base::FromHex(cx_.folders.IdAt(path));
  // A path whose folder id isn't 16 bytes of hex yields nothing, so callers must check before
  // using the result.
  if (!bytes || bytes->size() != 16) return std::nullopt;
  vsync::NoteID id;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

WatchState WatchList::FolderWatchState(const vsync::NoteID& folder) {
  auto [records, available] = WatchRecords();
  // No watch anywhere on the chain counts as not watched; authorship plays no part for folders.
  return {FolderWatchIn(records, vsync::NoteHex(folder)).value_or(false), "folder", available};
}

bool WatchList::FolderWatched(const vsync::NoteID& folder) {
  return FolderWatchIn(WatchRecords().first, vsync::NoteHex(folder)).value_or(false);
}

}  // namespace tavry::reconcile
