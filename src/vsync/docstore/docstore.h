// DocStore: one vault's replicated documents as sealed, signed chunks in the blob store, with
// the caches beside it (chunk graph, cut state, revisions, unsent chunks, set-aside records).
//
//   DocStore store(blobs, fs, ring, &signer, &verifier);
//   store.SetSalvage([](const NoteID& n) { return "/v/.tavry/salvage/" + NoteHex(n); });
//   auto doc = store.Load(note);                  // snapshot + the changes it does not cover
//   doc->...edit...; doc->Commit("msg", now_ms);
//   auto keys = store.Commit(*doc, note);         // sealed, appended to the pack, unsent
//   store.Flush(note);                            // durable from here on
//
// Damage: a chunk that cannot be read or does not open under its key is never deleted: it is
// left out of the document, reported (LoadDamage) and, with a salvage hook, copied aside and
// taken out of the store; a chunk sealed under a key this device lacks stays in the store and
// marks the note stale. Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_DOCSTORE_H_
#define TAVRY_VSYNC_DOCSTORE_DOCSTORE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/changes/change_seal.h"
#include "vsync/docstore/asset_chunks.h"
#include "vsync/docstore/assets.h"
#include "vsync/docstore/bucket_marks.h"
#include "vsync/docstore/bucket_rounds.h"
#include "vsync/docstore/change_questions.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/chunk_ingest.h"
#include "vsync/docstore/chunk_judging.h"
#include "vsync/docstore/cost.h"
#include "vsync/docstore/history_cuts.h"
#include "vsync/docstore/history_reads.h"
#include "vsync/docstore/history_thinning.h"
#include "vsync/docstore/landed_notes.h"
#include "vsync/docstore/let_go_records.h"
#include "vsync/docstore/note_slots.h"
#include "vsync/docstore/note_snapshots.h"
#include "vsync/docstore/note_versions.h"
#include "vsync/docstore/outgoing_chunks.h"
#include "vsync/docstore/quarantine.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/docstore/stale_notes.h"
#include "vsync/docstore/store_core.h"
#include "vsync/docstore/store_internals.h"
#include "vsync/docstore/store_records.h"
#include "vsync/docstore/store_ring.h"
#include "vsync/docstore/unopenable_chunks.h"
#include "vsync/docstore/whole_notes.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

class DocStore final : private StoreInternals {
 public:
  // `blobs`, `fs`, `keys` and the optional signer and verifier outlive the store.
  DocStore(FSBlobStore& blobs, Fs& fs, const ChunkSealer& keys, const Signer* signer,
           const Verifier* verifier);

  void SetSalvage(std::function<std::string(const NoteID&)> dir);
  // Loads then record what they would set aside (SetAsideRecords) and leave it in the store, for
  // a check that must leave the vault as it found it. Set before the first load.
  void KeepSetAsideInPlace() { keep_in_place_ = true; }
  void SetClock(std::function<std::chrono::system_clock::time_point()> now);

  // ---- Chunk graph ----
  base::Result<void> GraphBuildable(const NoteID& note);
  void ForgetGraph(const NoteID& note) { graph_.Forget(note); }
  ChunkGraph& graph() { return graph_; }
  int64_t Loads() const { return loads_; }
  int64_t SnapReads() const { return snapshots_.Reads(); }
  int64_t GraphReads() const { return graph_reads_; }
  int64_t Replays() const { return replays_; }
  // The blob store's and this store's read counts now.
  vsync::Cost Cost() const;

  // ---- Graph file (graph.bin in the store root) ----
  base::Result<void> SaveGraph();
  bool LoadGraph();

  // ---- Snapshots and the cut state beside them (note_snapshots.h) ----
  NoteSnapshots& snapshots() { return snapshots_; }

  // ---- Who made each change ----
  // `hook` is called, outside the store's locks, each time the author of a change whose
  // provenance names a client is recorded: a change sealed here, opened from the store or taken
  // in from a peer. Replaces an earlier hook; an empty one removes it.
  void SetProvenanceHook(std::function<void(const NoteID&, const Provenance&)> hook) {
    authors_.SetProvenanceHook(std::move(hook));
  }

  // ---- Loading ----
  base::Result<crdt::Doc> Load(const NoteID& note);
  base::Result<LoadedState> LoadState(const crdt::ActorId& actor, const NoteID& note);
  // The note as its stored changes alone make it, its snapshot not read (nor verified).
  base::Result<crdt::Doc> LoadLogOnly(const NoteID& note);
  std::vector<SetAsideRecord> SetAsideRecords() const;
  // A reserved document: one shared copy per revision, only to be read. Any other note: a load.
  base::Result<std::shared_ptr<const crdt::Doc>> Peek(const NoteID& note);

  // ---- Notes holding chunks under a key not here (stale_notes.h) ----
  StaleNotes& stale() { return stale_; }
  const StaleNotes& stale() const { return stale_; }

  // ---- Chunks that do not open (unopenable_chunks.h) ----
  UnopenableChunks& unopenable() { return unopenable_; }

  // ---- Committing ----
  base::Result<std::vector<ChunkKey>> Commit(crdt::Doc& doc, const NoteID& note);
  base::Result<std::vector<ChunkKey>> CommitSince(crdt::Doc& doc, const Heads& heads,
                                                  const NoteID& note);
  uint64_t Revision(const NoteID& note) const;
  base::Result<void> Flush(const NoteID& note) { return blobs_.SyncPack(note); }

  // ---- Notes that took in chunks from a peer (landed_notes.h) ----
  LandedNotes& landed() { return landed_; }

  // ---- Unsent and unsendable chunks ----
  OutgoingChunks& unsent() { return unsent_; }
  const OutgoingChunks& unsent() const { return unsent_; }

  // ---- Digests and convergence marks ----
  BucketMarks& marks() { return marks_; }
  const BucketMarks& marks() const { return marks_; }

  // ---- Heads, haves and missing changes ----
  base::Result<NoteGraph> GraphWithCovered(const NoteID& note);
  // The cached graph's heads without touching the store; nothing when none is cached.
  std::optional<Heads> GraphHeads(const NoteID& note) const;
  base::Result<Heads> HeadsOf(const NoteID& note);
  base::Result<Heads> Haves(const NoteID& note);

  // ---- Questions on changes and the held ones (change_questions.h) ----
  ChangeQuestions& questions() { return questions_; }

  // ---- Judging, rejecting and adopting chunks (chunk_judging.h) ----
  ChunkJudging& judging() { return judging_; }

  // ---- Whole notes set aside, deleted or skipped (whole_notes.h) ----
  WholeNotes& whole_notes() { return whole_notes_; }

  // ---- The stored notes and chunks as the blob store lists them ----
  base::Result<std::vector<NoteID>> Notes() { return blobs_.ListNotes(); }
  base::Result<std::vector<ChunkKey>> ChunkKeysOf(const NoteID& note) { return blobs_.List(note); }
  base::Result<std::vector<uint8_t>> ChunkBytes(const ChunkKey& key) { return blobs_.Get(key); }

  // ---- History let go ----
  LetGoRecords& let_go() { return let_go_; }

  // ---- Historic versions ----
  NoteVersions& versions() { return versions_; }

  // ---- Attachments (asset_chunks.h) ----
  AssetChunks& assets() { return assets_; }

  // ---- History reads for sync (history_reads.h) ----
  HistoryReads& history() { return history_; }

  // ---- Projection and vector slots (note_slots.h) ----
  NoteSlots& slots() { return slots_; }

  // ---- Ingesting chunks from peers (chunk_ingest.h) ----
  ChunkIngest& ingest() { return ingest_; }
  const ChunkIngest& ingest() const { return ingest_; }

  // ---- History cuts made here and elsewhere (history_cuts.h) ----
  HistoryCuts& cuts() { return cuts_; }

  // ---- Thinning and the history fetched back (history_thinning.h) ----
  HistoryThinning& thinning() { return thinning_; }

  // ---- Key ring and resealing (store_ring.h) ----
  StoreRing& ring() { return ring_; }
  const StoreRing& ring() const { return ring_; }

  FSBlobStore& blobs() { return blobs_; }

  // ---- For bucket rounds (bucket_rounds.h) ----
  BucketRounds& rounds() { return rounds_; }
  const BucketRounds& rounds() const { return rounds_; }

 private:
  // StoreInternals, for the facets.
  base::Result<LoadedState> LoadFull(const NoteID& note) override;
  base::Result<NoteGraph> GraphFor(const NoteID& note) override;
  void Touched(const NoteID& note) override;
  base::Result<LoadedState> LoadStateWithout(const crdt::ActorId& actor,
                                             const std::set<Hash32>& leave_out,
                                             const NoteID& note) override;
  // Drops loose files whose packed copies open to the change their keys name.
  void RetireLoose(const std::vector<ChunkKey>& keys, const NoteID& note);

  struct Chunks {
    std::vector<crdt::Bytes> changes;
    std::vector<ChunkKey> keys;
  };
  base::Result<Chunks> ReadChangesKeyed(const std::set<Hash32>& skip, const NoteID& note,
                                        LoadDamage& damage);
  base::Result<LoadedState> ApplyStored(crdt::Doc doc, std::vector<crdt::ChangeMeta> covered,
                                        const std::set<Hash32>& skip, const NoteID& note, bool cut);
  void SetAside(std::vector<ChunkKey> keys, std::string_view why, const NoteID& note);
  void NoteSnapshotFailure(const base::Error& err, const NoteID& note);
  // Whether the note may load from its stored changes while its snapshot (`err`, signed by a
  // device without a known key) is held: only when they hold every change it covers. Otherwise
  // the load fails with ErrSnapshotSignerUnknown and the note is not read as less than it is.
  base::Result<void> LoadBesideHeldSnapshot(const base::Error& err, const NoteID& note);
  // What a whole commit of a note leaves behind: every change behind `heads` is stored or let
  // go, and stays so while the store's hold mark and the graph's serial for the note stand and no
  // fewer changes are let go.
  struct CommitMark {
    Heads heads;
    uint64_t hold = 0, graph = 0;
    size_t let_go = 0;
  };
  struct FreshChanges {
    std::vector<crdt::Bytes> changes;
    std::vector<crdt::ChangeMeta> metas;
  };
  // The changes of `doc` after the heads of the note's last whole commit; nothing when that
  // commit cannot vouch for the ones before (see CommitMark) or `doc` does not hold its heads.
  std::optional<FreshChanges> ChangesAfterMark(const crdt::Doc& doc, const CommitMark& now,
                                               const NoteID& note);
  // The store's and the graph's marks for the note before a load reads it.
  std::optional<CommitMark> MarkBeforeLoad(const NoteID& note);
  // After an undamaged load the document's heads stand as a whole commit's would: every change
  // it holds with its bytes was read from the store, and the ones a snapshot covers are never
  // offered again. So the first commit need look no further back than later ones do.
  void MarkLoaded(CommitMark mark, const crdt::Doc& doc, const NoteID& note);
  base::Result<std::vector<ChunkKey>> CommitChanges(const std::vector<crdt::Bytes>& changes,
                                                    const std::optional<std::set<Hash32>>& let_go,
                                                    const NoteID& note, bool record_each);
  ChangeSealing Sealing() const;
  const ChunkSealer* keys() const { return keys_.load(); }
  std::string SnapPath(const NoteID& note) const;

  FSBlobStore& blobs_;
  Fs& fs_;
  std::atomic<const ChunkSealer*> keys_;  // replaced only by ring_, under keys_mu_ for writing
  const Signer* signer_;
  const Verifier* verifier_;
  mutable AuthorIndex authors_;
  ChunkGraph graph_;
  base::SharedMutex keys_mu_;
  NoteSlots slots_{blobs_, keys_, keys_mu_};

  std::function<std::string(const NoteID&)> salvage_dir_;
  bool keep_in_place_ = false;
  std::function<std::chrono::system_clock::time_point()> now_ = std::chrono::system_clock::now;

  mutable base::Mutex mu_;  // never held across disk work
  std::map<NoteID, uint64_t> revs_ ABSL_GUARDED_BY(mu_);
  std::vector<SetAsideRecord> set_aside_ ABSL_GUARDED_BY(mu_);
  std::map<NoteID, std::chrono::system_clock::time_point> committed_at_ ABSL_GUARDED_BY(mu_);
  std::map<NoteID, CommitMark> commit_marks_ ABSL_GUARDED_BY(mu_);

  struct CachedReserved {
    uint64_t rev = 0;
    std::shared_ptr<crdt::Doc> doc;
    std::vector<crdt::ChangeMeta> meta;
  };
  base::Mutex reserved_mu_;
  std::map<NoteID, CachedReserved> reserved_ ABSL_GUARDED_BY(reserved_mu_);
  void RefreshReservedCache(crdt::Doc& doc, const std::vector<ChunkKey>& written,
                            const NoteID& note);

  std::atomic<int64_t> loads_{0}, graph_reads_{0}, replays_{0};

  StoreCore core_{blobs_, fs_,     keys_,     keys_mu_, [this] { return Sealing(); },
                  *this,  signer_, verifier_, authors_, salvage_dir_};
  BucketMarks marks_{core_, *this};
  LetGoRecords let_go_{core_};
  NoteSnapshots snapshots_{core_, *this};
  UnopenableChunks unopenable_{core_, *this};
  NoteVersions versions_{core_, *this};
  HistoryThinning thinning_{core_, *this};
  HistoryCuts cuts_{core_, *this};
  ChunkIngest ingest_{core_, *this};
  ChangeQuestions questions_{core_, *this};
  ChunkJudging judging_{core_, *this};
  HistoryReads history_{core_, *this};
  StoreRing ring_{core_, *this, keys_};
  BucketRounds rounds_{core_, *this};
  StaleNotes stale_{core_, *this};
  WholeNotes whole_notes_{core_, *this};
  LandedNotes landed_;
  AssetChunks assets_{{*this, blobs_, fs_, keys_, keys_mu_, unsent_,
                       [this](const NoteID& note) { Touched(note); }}};
  // Last, so that it is destroyed first: its overflow tasks are waited for while the rest of
  // the store still stands.
  OutgoingChunks unsent_{core_};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_DOCSTORE_H_
