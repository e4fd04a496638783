// HistoryCuts: a note's history cut, here or on another device. A cut made here turns the note's
// present state into a base flagged as a cut and lets go of everything before it; a cut made
// elsewhere arrives as a base chunk and is taken up: it becomes the note's snapshot, the history
// behind it is let go into the salvage folder, and what this device wrote that the cut leaves
// out is kept durably (cuts/<note>) until the vault puts it back on top.
//
//   auto cut = store.cuts().CutHistory(note, set_aside_dir, nullptr);
//   for (auto& [note, restore] : store.cuts().TakeUpCuts()) ...put restore back...
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_HISTORY_CUTS_H_
#define TAVRY_VSYNC_DOCSTORE_HISTORY_CUTS_H_

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/docstore/store_core.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

class HistoryCuts {
 public:
  // `core` and `docs` (for its loads, whole notes, snapshots, versions and let-go records)
  // outlive the cuts.
  HistoryCuts(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  HistoryCuts(const HistoryCuts&) = delete;
  HistoryCuts& operator=(const HistoryCuts&) = delete;

  // ---- Cuts made elsewhere (history_cuts.cpp) ----
  // Takes up a stored base chunk (`payload` as it opened) as the note's snapshot. A plain base
  // never replaces a readable snapshot. A cut replaces it unless it is the one taken up already,
  // or the note's snapshot is a cut that the arriving one neither builds on nor beats: cuts made
  // apart are settled by the lower record hash, so no time a sender writes decides. Taking up a
  // cut works out this device's own writing behind it (kept durably until RestoredAfterCut),
  // seals the arriving envelope into the snapshot slot and lets go of the history behind the cut
  // into the note's salvage folder. Errors: a failed seal or store of the slot, or of the record
  // of what to put back; a failure to let go is only logged.
  // `chunk`, the base as it is stored, when at hand: the slot is sealed under the generations
  // that opened it.
  base::Result<void> AdoptBase(const ChunkKey& key, base::ByteSpan payload,
                               base::ByteSpan chunk = {});
  // Takes every cut taken up since the last call (the next call gives none until another is).
  TakenUpCuts TakeUpCuts();
  // `restore`, taken for the note, has been put back: its durable record goes.
  void RestoredAfterCut(const std::optional<CutRestore>& restore, const NoteID& note);
  // After a run that ended while taking up cuts: each cut whose record is left either is taken up
  // (its history behind let go again, what to put back offered to TakeUpCuts once more) or is
  // adopted again from its stored base; a record whose base is not stored goes.
  void ResumeCuts();
  // Lets go of the note's stored changes behind the cut whose clock is `clock` (neither in it nor
  // built on it) and moves them into `into`; how many went. Nothing behind: 0 and nothing
  // recorded. The let-go record's and the set-aside's errors (the record stays written).
  base::Result<int> LetGoBehind(const std::vector<crdt::ChangeMeta>& clock, const std::string& into,
                                const NoteID& note);
  // ---- Bases of the note's present state (history_bases.cpp) ----
  // Stores one base chunk {note, base hash} of the note's whole state, signed here, and bumps the
  // note's revision; the snapshot slot stays as it is. The state is the whole change log
  // replayed, unless the snapshot holds a top-level key the log alone lacks (logged): then it is
  // the snapshot with the changes after it. The base's hash and the heads it covers, for the
  // caller to record (FormatFrontier). Errors: the load's, ErrNoIdentity, the seal's, the store's.
  struct ScopedBase {
    Hash32 hash{};
    Heads heads;
  };
  base::Result<ScopedBase> ScopeBase(const NoteID& note);
  // Takes up the note's stored bases again, in listing order, each judged first as an arrival's
  // would be: one refused is set aside into "refused-base", one not allowed yet stays stored and
  // is skipped, the rest are adopted. A re-adoption never owes the vault writing to put back.
  // How many were adopted; the first error of listing, reading, opening, adopting or setting
  // aside ends it.
  base::Result<int> ReadoptBases(const NoteID& note);

  // ---- Cuts made here (history_cut_here.cpp) ----
  // Cuts the note's history here: its present state (after `check`, which may commit to the
  // document) becomes a base flagged as a cut, stored as a chunk {note, base hash} and in the
  // snapshot slot; everything the note stored before moves into `into`, and its hashes and the
  // note's holes are let go. A whiteboard kept as document elements keeps its history in the
  // base; any other note is reminted without it (a deleted one stays deleted). Nothing changes
  // until the base is signed and sealed (ErrNoIdentity) or on a load, check, save or listing
  // failure; a store failure after the note was set aside takes it back and returns the error.
  // Errors: ErrNotMine for a reserved note, "vsync: note %x has no history to cut".
  struct CutResult {
    Heads heads;  // the note's heads after the cut
    Hash32 base{};
  };
  base::Result<CutResult> CutHistory(const NoteID& note, const std::string& into,
                                     const std::function<base::Result<void>(crdt::Doc&)>& check);
  // Lets go of what came back from behind this device's own cut; 0 for a note not cut.
  base::Result<int> LetGoBehindOwnCut(const std::string& into, const NoteID& note);
  // The stored changes behind the note's cut; 0 for a note not cut or on any failure.
  int HistoryBehindCut(const NoteID& note);
  // The note's cut hash when its snapshot is a cut and the hash is known.
  std::optional<Hash32> CutBase(const NoteID& note);
  // The size of the note's snapshot slot; 0 when there is none or it cannot be read.
  int64_t SnapshotWeight(const NoteID& note);
  // Told as taking up a cut passes each step ("arriving", "stored", "kept", "slot", "let go"),
  // so a test can end the process there.
  std::function<void(std::string_view step)> cut_step_for_testing;

  // ---- For the store's ingest and resealing ----
  // Held by every ingest for reading: no cut runs meanwhile.
  std::shared_lock<std::shared_mutex> HoldOffCuts() {
    return std::shared_lock<std::shared_mutex>(cutting_);
  }
  // A cut's base is about to be stored: recorded first (unless a cut is pending already), so
  // that a run ended before it is taken up takes it up at the next start.
  void ArrivingCut(base::ByteSpan record, const NoteID& note);
  // Seals every record of a pending cut again under `seal`. REQUIRES: the core's keys_mu held
  // for writing.
  void ResealPendingCuts(const ChunkSealer& open, const ChunkSealer& seal);

 private:
  // Cuts made here (history_cut_here.cpp).
  struct SealedCut {
    std::vector<uint8_t> chunk, slot;
  };
  // The cut's record signed once and sealed for its chunk key and for the snapshot slot.
  base::Result<SealedCut> SealCut(base::ByteSpan record, const Hash32& hash, const NoteID& note)
      ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  // Moves the note set aside in `from` back into the store after a cut failed with `failed`;
  // that error, with the failure to take the note back when there is one.
  base::Error TakeBack(const base::Error& failed, const std::string& from, const NoteID& note);
  // The note's holes and every stored hash but `keep`.
  base::Result<std::vector<Hash32>> LetGoList(const std::vector<crdt::ChangeHash>& keep,
                                              const NoteID& note);
  base::Result<void> StoreCut(const std::vector<std::pair<ChunkKey, std::vector<uint8_t>>>& kept,
                              const SealedCut& sealed, const Hash32& hash, const NoteID& note);
  // The base `payload` sealed for the note's snapshot slot: under the generations that open
  // `chunk` (stored under `key`) where a Keyring finds them, else as the ring seals now.
  base::Result<std::vector<uint8_t>> SealSlot(base::ByteSpan payload, base::ByteSpan chunk,
                                              const ChunkKey& key)
      ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  // The cut's record signed here as a base {note, hash}: the envelope.
  base::Result<std::vector<uint8_t>> SignBase(base::ByteSpan record, const Hash32& hash,
                                              const NoteID& note);
  // The note's snapshot already holds every change of `cut`: it is rewritten in place as a cut
  // known by the arriving `cut_hash`, guarded by the slot's compare-and-swap; the cut mark is
  // rolled back on any failure (ErrSnapshotReplaced when the slot moved meanwhile).
  base::Result<void> TakeUpUnder(const SnapshotRecord& cut, const Hash32& cut_hash,
                                 std::optional<CutRestore> restore, const NoteID& note);
  // Cuts made elsewhere (history_cuts.cpp).
  std::optional<CutRestore> OwnWritingBehindCut(const SnapshotRecord& cut, const NoteID& note);
  // The restore of `own` (closed over what builds on it), none of it inside the snapshot: the
  // note loaded once without it, then with it put back from `bytes` or the store.
  std::optional<CutRestore> RestoreByOneLoad(const std::set<Hash32>& own,
                                             std::map<Hash32, crdt::Bytes> bytes,
                                             const NoteID& note);
  // Whether the arriving cut was made over what the note holds since its current cut (and so
  // supersedes it).
  bool BuildsOnCut(const SnapshotRecord& arriving, const SnapshotRecord& current,
                   const NoteID& note);
  // Whether the arriving cut supersedes the note's current one: it builds on it, or, made apart,
  // its record hash is the lower.
  bool LaterCut(const SnapshotRecord& arriving, const Hash32& arriving_hash,
                const SnapshotRecord& current, const NoteID& note);
  // Whether the stored base `cut` was signed by this device.
  bool MadeHere(const Hash32& cut, const NoteID& note);
  // What to put back over a cut that wins over `displaced`, made apart: when this device made
  // `displaced`, the note as it stands with no base (its writing is in no change of its own);
  // nothing otherwise, or when the note cannot be loaded and saved.
  std::optional<CutRestore> WritingOfDisplacedCut(const Hash32& displaced, const NoteID& note);
  base::Result<std::vector<ChunkKey>> BehindCut(const std::vector<crdt::ChangeMeta>& clock,
                                                const NoteID& note);
  // The record of a cut being taken up, kept until what it owes is put back: `restore` absent
  // with `worked_out` false while the base is still arriving.
  struct PendingCut {
    Hash32 hash{};
    bool worked_out = false;
    std::optional<CutRestore> restore;
  };
  base::Result<void> KeepPendingCut(const PendingCut& p, const NoteID& note);
  std::optional<PendingCut> ReadPendingCut(const NoteID& note);
  void DropPendingCut(const NoteID& note);
  // The record of the cut `hash` arriving goes when that cut is not taken up; a record of what a
  // cut taken up before still owes stays.
  void ForgetArrival(const Hash32& hash, const NoteID& note);
  // Whether the note's snapshot `slot`, a cut, was rewritten under the stored cut base `cut`.
  bool RewrittenUnder(const SnapshotRecord& slot, const Hash32& cut, const NoteID& note);
  std::string PendingCutPath(const NoteID& note) const;
  // `behind`: the keys BehindCut gave for the cut, when known already.
  void LetGoBehindCut(const SnapshotRecord& cut, const NoteID& note,
                      const std::vector<ChunkKey>* behind = nullptr);
  base::Result<int> LetGoKeys(const std::vector<ChunkKey>& behind, const std::string& into,
                              const NoteID& note);
  std::mutex taking_up_cut_;  // held through the adoption of a cut; taken before keys_mu
  base::Mutex took_up_mu_;
  TakenUpCuts took_up_ ABSL_GUARDED_BY(took_up_mu_);

  StoreCore& core_;
  DocStore& docs_;
  std::shared_mutex cutting_;  // a history cut holds it for writing, every ingest for reading
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_HISTORY_CUTS_H_
