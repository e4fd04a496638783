// The lives of the vault's attachments after the notes that named them: the asset ledger of which
// attachments every note named in any version this device could read, and the releases of what
// only purged notes named, decided on the device that purged, recorded in the vault's released
// log and applied on every device (the copy set aside for 30 days, handed back when a note names
// it again, and kept from the store meanwhile).
//
//   vault.releases().RefreshLedger();
//   Holders held = vault.releases().AssetHolders({});  // which digests some note still names
//   vault.releases().DecideOwedReleases();
//   vault.releases().ApplyReleases();
//
// Thread safety: any thread while the vault is open; the life's lock (asset_life.h) is a leaf and
// never held while documents are loaded. One decision or application runs at a time in the
// process.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_RELEASES_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_RELEASES_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc_types.h"
#include "reconcile/coordinator/asset_ledger.h"
#include "reconcile/coordinator/assets/asset_life.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

class AssetStore;
class Coordinator;
class NodeBuckets;
class NoteReads;
class PictureWork;
class SalvageBox;
struct VaultContext;

class AssetReleases {
 public:
  // `links` asks for a push after a readmission. TODO(split): `c` answers the settle, which is
  // the core's. All outlive the facet.
  AssetReleases(VaultContext& cx, NoteReads& notes, SalvageBox& salvage, AssetStore& assets,
                PictureWork& pictures, NodeBuckets& links, Coordinator& c)
      : cx_(cx),
        notes_(notes),
        salvage_(salvage),
        assets_(assets),
        pictures_(pictures),
        links_(links),
        c_(c) {}
  AssetReleases(const AssetReleases&) = delete;
  AssetReleases& operator=(const AssetReleases&) = delete;

  // ---- Asset ledger (ledger.cpp) ----
  // Brings every followed note's ledger entry up to date (a note whose heads did not move costs
  // one heads lookup) and drops the entries of notes gone from the store that owe no release.
  // Followed: every stored note but reserved documents, attachments and purged notes.
  void RefreshLedger();
  // Per digest, how many followed notes name it in any version read here, leaving out the
  // `excluded` notes (32 hex digits) and those a release is owed for; whether any counted entry
  // may miss digests. As of the last refreshes: RefreshLedger first for a current answer.
  Holders AssetHolders(const std::set<std::string>& excluded);
  // The note's ledger entry; nothing before its first refresh.
  std::optional<LedgerEntry> LedgerEntryOf(const vsync::NoteID& note);
  // Works through the notes committed here since its last run: a note naming a digest its entry
  // lacks is read again, and what its document does not record yet is recorded there.
  void RecordCommittedAssets();
  // A local commit of the note: RecordCommittedAssets looks at it next.
  void AssetsCommitted(const vsync::NoteID& note);
  // With `LedgerSave::kLater` writing the file is left to the caller (SaveLedgerChanged).
  enum class LedgerSave { kNow, kLater };
  // Writes the file when a refresh changed the ledger since it was last written.
  void SaveLedgerChanged();
  // True the first time it is asked for a note in this run.
  bool StateOnce(const vsync::NoteID& note) { return life_.StateOnce(note); }
  // Before the note's history is first thinned: its document states every digest of its entry
  // through the current heads.
  void StateAssetsWhole(const vsync::NoteID& note);

  // ---- Releasing the attachments of purged notes (releases.cpp) ----
  // Records that the purged note's attachments are owed a release, its entry refreshed first;
  // with `LedgerSave::kLater` the caller writes the file (SaveLedgerChanged) before the note goes.
  void OweRelease(int64_t at, const vsync::NoteID& note, LedgerSave save = LedgerSave::kNow);
  // Owed releases become entries of the vault's released log: the attachments only purged notes
  // named, with the derived pictures nothing else uses. Waits, logging why, while any note's
  // entry is unsure. One decision or application at a time in the process.
  void DecideOwedReleases();
  // Each release newer than the one last applied here: a copy no note names is set aside under
  // salvage/released for 30 days, a named one is handed back to the node; then a review.
  void ApplyReleases();
  // DecideOwedReleases then ApplyReleases, on a counted task.
  void ReleaseSoon();
  // At open, once settled: expires old set-aside copies, then decides and applies what is owed.
  void BackfillAssets();
  // The digests the notes' entries name that no counted note holds, with their free derived
  // pictures (taken out of the scopes' derived documents with `remove`).
  std::set<std::string> FreedBy(const std::set<std::string>& notes, const Holders& held,
                                bool remove);
  // Digest -> release time; nothing when the log cannot be read.
  std::optional<std::map<std::string, int64_t>> ReleasedLog();
  // Which released attachments the store skips: those no note names and this device does not
  // hold; a named one set aside here is taken back. Reads the log when none is given.
  void ReviewReleases(std::optional<std::map<std::string, int64_t>> log);
  // After changes from peers, while released attachments are skipped.
  void ReviewChangedSoon(std::vector<vsync::NoteID> notes);
  // The store's skip test: a purged note, or a released attachment no note names and this device
  // does not hold.
  bool IsSkipped(const vsync::NoteID& note);
  // The attachment was stored here again: the store takes it in.
  void UnskipAsset(const vsync::AssetRef& ref);
  // Whether any released attachment is skipped.
  bool SkipsReleased();
  // A bucket round's drop of a skipped note: a released attachment stays at the node 30 days.
  bool MayDropAtNode(const vsync::NoteID& note);
  // Deletes the set-aside attachments whose copy was set aside at least 30 days before `now`.
  void ExpireReleased(std::chrono::system_clock::time_point now);
  std::string ReleasedSalvageDir() const;

 private:
  // The Locked ones with life_.mu held.
  std::string LedgerFile() const;
  AssetLedger& LedgerLocked();
  void SaveLedgerLocked();
  // With life_.mu held: writes the file now, or leaves it marked unsaved for SaveLedgerChanged.
  void SaveLedgerLocked(LedgerSave save);
  // Whether this device answers for the note's attachments: indexed, trashed, or of the home
  // scope.
  bool OwnsNote(const vsync::NoteID& note);
  // A reading of a note: its new entry and heads, and, unless `quick`, what its document itself
  // records of its digests and the heads it recorded them through.
  struct NoteAssetsRead {
    LedgerEntry entry;
    vsync::Heads heads;
    std::map<std::string, int64_t> recorded;
    std::optional<std::vector<crdt::ChangeHash>> through;
    bool quick = false;
  };
  base::Result<NoteAssetsRead> ReadNoteAssets(const LedgerEntry* prev, const vsync::NoteID& note);
  // Only when the note moved by exactly its new heads and its projection names nothing new.
  std::optional<LedgerEntry> ReadNoteAssetsQuickly(const LedgerEntry& prev,
                                                   const vsync::Heads& heads,
                                                   const vsync::NoteID& note);
  // Whether some unread version may have named a digest the entry lacks.
  bool AnyUnaccounted(const std::vector<vsync::Hash32>& unread, const std::set<vsync::Hash32>& held,
                      const NoteAssetsRead& read, const vsync::NoteID& note);
  base::Result<std::set<vsync::Hash32>> HeldChanges(const vsync::NoteID& note);
  // The note's entry brought up to date and stored; nothing when it could not be read (an owned
  // note's entry is then kept, marked unsure).
  std::optional<NoteAssetsRead> RefreshNote(const vsync::NoteID& note,
                                            LedgerSave save = LedgerSave::kNow);
  // Refreshes each note in turn until the vault closes, writing the file every few seconds and
  // once at the end, not after each note: the whole file rewritten per note made a first reading
  // of a large vault quadratic.
  void RefreshNotes(const std::vector<vsync::NoteID>& notes);
  // `listed` is false when the store could not list its notes.
  std::vector<vsync::NoteID> LedgerNotes(bool& listed);

  // The process-wide release lock; not held when the vault began to close while waiting.
  std::unique_lock<std::timed_mutex> TakeReleaseLock();
  // Whether the note holds some attachment entry of the shared scope; false when the scope's
  // entries cannot be read.
  bool ScopeHasAssetsVia(const vsync::ScopeID& scope, const vsync::NoteID& note);
  base::Result<void> RecordReleased(const std::set<std::string>& digests);
  // The derived pictures of released attachments that are free too, ascending; with `remove`
  // their records leave the scopes' derived documents this device may write.
  std::vector<std::string> ReleaseCompanions(const std::set<std::string>& released,
                                             const Holders& held, bool remove);
  bool MayWriteDerivedIn(const vsync::ScopeID& scope);
  base::Result<void> RemoveDerived(const std::vector<std::string>& digests,
                                   const vsync::ScopeID& scope);
  void HandBackReleased(const vsync::AssetRef& ref);
  base::Result<void> SetAsideReleased(const std::string& digest, int64_t released,
                                      const vsync::NoteID& id);
  void ReadmitReleased(const std::string& digest, const vsync::AssetRef& ref);
  bool ReleasesFresh(const std::map<std::string, int64_t>& log);

  VaultContext& cx_;
  NoteReads& notes_;
  SalvageBox& salvage_;
  AssetStore& assets_;
  PictureWork& pictures_;
  NodeBuckets& links_;
  Coordinator& c_;  // TODO(split): see the constructor
  AssetLife life_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_RELEASES_H_
