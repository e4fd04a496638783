// NoteSnapshots: a note's snapshot slot as a DocStore keeps it: the signed, sealed record that a
// load starts from, written from the change log once enough of it is uncovered, and whether it
// is a history cut (cached per note, with the cut's record hash).
//
//   if (*store.snapshots().MaybeSnapshot(note)) ...the note now loads from its snapshot...
//   SnapshotRead read = *store.snapshots().ReadSnapshotCut(note);   // read.record.cut
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_NOTE_SNAPSHOTS_H_
#define TAVRY_VSYNC_DOCSTORE_NOTE_SNAPSHOTS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/changes/change_authority.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// A snapshot's record as it opened, with its SHA-256.
struct SnapshotPayload {
  std::vector<uint8_t> record;
  Hash32 hash{};
  bool provisional = false;  // see ReadSnapshotPayload
};
struct SnapshotRead {
  SnapshotRecord record;
  Hash32 hash{};  // SHA-256 of the record
  bool provisional = false;
};
// What is known of a note's snapshot being a cut without reading it.
struct CutState {
  bool cut = false, known = false;
  Hash32 hash{};
};

class DocStore;

class NoteSnapshots {
 public:
  // `core` and `docs` (for its graphs) outlive the snapshots.
  NoteSnapshots(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  NoteSnapshots(const NoteSnapshots&) = delete;
  NoteSnapshots& operator=(const NoteSnapshots&) = delete;

  // The verified record of the note's snapshot and its SHA-256. ErrNoSnapshot when there is none;
  // "opening snapshot: %w", "%w: chunk kind %d" (ErrMalformedSnapshot), the envelope's errors
  // and "snapshot signature: %w" otherwise. A snapshot whose signing device the verifier gives
  // no key for is held: "snapshot signature: %w: device %x" (ErrSnapshotSignerUnknown), read
  // again by ReleaseKnownSigners. A membership document's is believed when the ingest's authority
  // allows it as a stored base from a device no verifier publishes (Authorizer::MayKeepStoredBase,
  // else MayAdoptUnpublishedBase), as it was allowed on arrival; while no authority is attached it
  // is read (the membership's keys are learnt from that very document), marked provisional and
  // held all the same.
  base::Result<SnapshotPayload> ReadSnapshotPayload(const NoteID& note);
  base::Result<SnapshotRead> ReadSnapshotCut(const NoteID& note);
  // The changes the stored snapshot says it covers, its signature unchecked: only to decide
  // whether the stored changes stand without a snapshot that is held, never to load from.
  base::Result<std::vector<crdt::ChangeMeta>> ClaimedCover(const NoteID& note);
  // The notes whose held snapshot now reads otherwise (its signer's key is known: it verifies
  // or it is refused); they are no longer held and their documents should be read again.
  std::vector<NoteID> ReleaseKnownSigners();
  base::Result<void> Snapshot(const NoteID& note) { return WriteSnapshot(nullptr, note); }
  // Snapshot, handing the replay of the whole change log it was written from to `replayed`
  // when given (not for a cut note).
  base::Result<void> WriteSnapshot(std::optional<crdt::Doc>* replayed, const NoteID& note);
  // A snapshot once the changes it would cover pass kSnapshotChangeThreshold or their bytes
  // kSnapshotByteThreshold; true when one was written.
  base::Result<bool> MaybeSnapshot(const NoteID& note);
  bool SnapshotIsCut(const NoteID& note);
  CutState CutStateOf(const NoteID& note);
  // Stores `record` (already encoded, e.g. a history cut) as the note's snapshot.
  base::Result<void> PutSnapshotRecord(const NoteID& note, base::ByteSpan record);
  // The signed, sealed snapshot chunk of `record`; ErrNoIdentity without a signer for the note.
  base::Result<std::vector<uint8_t>> SealSnapshot(base::ByteSpan record, const NoteID& note)
      ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);

  // The cut state the store learned elsewhere (a cut made or taken up, a snapshot replaced):
  // records whether the note's snapshot is a cut and, for one, its record hash when not zero.
  void NoteCutHash(const NoteID& note, bool cut, const Hash32& hash);
  // The note's snapshot changed unread: nothing is known of it being a cut.
  void ForgetCut(const NoteID& note);
  // Cut states kept from an earlier run ({cut, hash} by note), for notes not known yet.
  void KnowCuts(const std::map<NoteID, std::pair<bool, Hash32>>& cuts);
  // How many snapshot slots this store has opened.
  int64_t Reads() const { return reads_.load(); }

 private:
  int64_t UncoveredBytes(const NoteGraph& graph, const NoteID& note);
  // The slot opened and its envelope decoded into `payload`, which the envelope's views point
  // into; the errors of ReadSnapshotPayload but the signature's.
  base::Result<DecodedEnvelope> OpenSlot(const NoteID& note, std::vector<uint8_t>& payload);
  // Whether the authority allows the membership document's snapshot (record hash
  // `record_hash`) as it allowed the base on arrival: signed by a device that document
  // certifies from the founder pinned here. Remembered per record.
  bool BelievedAsArrived(const Authorizer& authz, const DecodedEnvelope& env, const NoteID& note,
                         const Hash32& record_hash);
  // Records the note's snapshot as held by `device`, with one log line the first time.
  void Hold(const NoteID& note, const DeviceID& device);

  StoreCore& core_;
  DocStore& docs_;
  std::atomic<int64_t> reads_{0};
  base::Mutex mu_;
  std::map<NoteID, bool> cut_notes_ ABSL_GUARDED_BY(mu_);
  std::map<NoteID, Hash32> cut_hash_ ABSL_GUARDED_BY(mu_);
  std::set<NoteID> held_ ABSL_GUARDED_BY(mu_);  // snapshots whose signer has no key here yet
  // Membership documents' snapshots the authority allowed though no key is published for their
  // signer: the record hash by note.
  std::map<NoteID, Hash32> believed_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_NOTE_SNAPSHOTS_H_
