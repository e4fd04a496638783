// The person's watches of this vault: the notes and folders they chose to hear about, kept in
// their person set (VaultSeams::persons) so that the choice holds on every one of their devices.
// A note is watched by its own watch, else by the nearest folder above it that has one, else
// because this person created it.
//
//   vault.watches().SetWatch(/*folder=*/true, /*on=*/true, *vault.watches().WatchFolderAt("A"));
//   WatchState s = vault.watches().WatchStateOf(note);  // {true, "folder", true}
//
// Thread safety: any thread while the vault is open; the person set serialises the updates.
#ifndef TAVRY_RECONCILE_COORDINATOR_RECORDS_WATCH_LIST_H_
#define TAVRY_RECONCILE_COORDINATOR_RECORDS_WATCH_LIST_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

inline const base::Error ErrWatchesNeedEntry =
    base::Error::New("watches need this vault in the person's set");

// Whether a note or folder is watched and why: "note", "folder", "created" or "".
struct WatchState {
  bool watched = false;
  std::string why;
  bool available = false;  // the vault has an entry in the person set
  friend bool operator==(const WatchState&, const WatchState&) = default;
};
// {"watched", "why", "available"}.
void WriteJson(base::JsonWriter& w, const WatchState& s);

class WatchList {
 public:
  // `cx` outlives the facet.
  explicit WatchList(VaultContext& cx) : cx_(cx) {}
  WatchList(const WatchList&) = delete;
  WatchList& operator=(const WatchList&) = delete;

  // The person's watches of this vault by target; found false without a person set or an entry.
  std::pair<std::map<vsync::NoteID, Watch>, bool> WatchRecords();
  // Watches (on) or explicitly stops watching (off) a note or folder; watches of targets that no
  // longer exist are dropped on the way. ErrWatchesNeedEntry; the person set's errors. The set is
  // published when it changed.
  base::Result<void> SetWatch(bool folder, bool on, const vsync::NoteID& target);
  bool WatchTargetExists(const Watch& w) const;
  WatchState WatchStateOf(const vsync::NoteID& note);
  // The note's own watch, else the nearest watched-or-not folder above it, else whether this
  // person created it.
  std::pair<bool, std::string> WatchStateIn(const std::map<vsync::NoteID, Watch>& records,
                                            const std::set<std::string>& own,
                                            const vsync::NoteID& note);
  std::optional<vsync::NoteID> WatchFolderAt(std::string_view path) const;
  // Why is "folder" whether or not the folder is watched.
  WatchState FolderWatchState(const vsync::NoteID& folder);
  bool FolderWatched(const vsync::NoteID& folder);
  // The user ids (hex) this person signs the note's changes as; empty on a read-only copy.
  std::set<std::string> SelfIDs(const vsync::NoteID& note) const;

 private:
  // The folder and those above it, innermost first.
  std::vector<std::string> FolderChain(const std::string& folder_id) const;
  // The nearest folder watch on the chain: its On, or nothing.
  std::optional<bool> FolderWatchIn(const std::map<vsync::NoteID, Watch>& records,
                                    const std::string& folder_id) const;
  bool CreatedBy(const std::set<std::string>& own, const vsync::NoteID& note);

  VaultContext& cx_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RECORDS_WATCH_LIST_H_
