// The plain records and errors a DocStore's loads, ingests and cuts hand back (docstore.h):
// what a load left out, chunks set aside or refused, arrivals, what a cut taken up owes, and
// the stage costs of ingesting.
//
//   LoadedState state = *store.LoadState(actor, note);
//   if (!state.damage.empty()) ...report state.damage.unreadable...
#ifndef TAVRY_VSYNC_DOCSTORE_STORE_RECORDS_H_
#define TAVRY_VSYNC_DOCSTORE_STORE_RECORDS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "crdt/doc.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

inline const base::Error ErrNoSnapshot = base::Error::New("vsync: no snapshot for note");
inline const base::Error ErrPartialHistory =
    base::Error::New("vsync: this device holds only part of the note's history");
// A stored snapshot signed by a device whose key the verifier does not give (yet): it is
// neither believed nor dropped, and is read again once that key is known.
inline const base::Error ErrSnapshotSignerUnknown =
    base::Error::New("vsync: the snapshot is held until its signer's key is known");
inline const base::Error ErrNoSnapshotSlot =
    base::Error::New("vsync: blob store does not support snapshots");

// A stored record that is not the chunk its key names: where it was put, or, in a store that
// keeps such records in place (a read-only check), where a repair would put it.
struct SetAsideRecord {
  ChunkKey key;
  std::string into;
  bool kept_in_place = false;
};

// What a load had to leave out.
struct LoadDamage {
  std::vector<ChunkKey> unreadable;  // failed their checksum or their seal
  std::vector<ChunkKey> foreign;     // sealed under a key this device lacks, or a newer format
  std::vector<ChunkKey> not_theirs;  // open, but hold bytes that are not the change the key names
  std::vector<ChunkKey> orphaned;    // changes whose dependencies are not here
  bool empty() const {
    return unreadable.empty() && foreign.empty() && not_theirs.empty() && orphaned.empty();
  }
};

// How the store reads its own documents back: their budget grows with the note's bytes, so a
// long note loads (crdt::LoadOptions::own_document).
inline constexpr crdt::LoadOptions kOwnLoad{.own_document = true};

// A base of a note recorded in the vault's home manifest: the stored chunk holding it and the
// heads it stands for.
struct HomeBase {
  ChunkKey key;
  Heads frontier;
};

struct LoadedState {
  crdt::Doc doc;
  std::vector<crdt::ChangeMeta> metas;  // covered changes, then the applied ones
  LoadDamage damage;
};

inline const base::Error ErrNotMine =
    base::Error::New("vsync: this note's history is not this device's to drop");
inline const base::Error ErrEarlierGone =
    base::Error::New("vsync: this note's earlier versions are no longer at the node");
inline const base::Error ErrBeforeThisDevice = base::Error::New(
    "vsync: this note's earlier versions are from before this device joined the vault");
inline const base::Error ErrNotAllowed =
    base::Error::New("vsync: the author of this change may not write this note");
inline const base::Error ErrHashMismatch =
    base::Error::New("vsync: change hash does not match its chunk key");
inline const base::Error ErrForeignBase = base::Error::WrapText(
    ErrNotAllowed.Text() + ": a base that starts another chain", ErrNotAllowed);

// A chunk this device last failed to take, with the text of that failure.
struct RefusedChunk {
  ChunkKey key;
  std::string why;
};

// A chunk as it arrived, under the key the sender names; the bytes belong to the caller.
struct ArrivedChunk {
  base::ByteSpan chunk;
  ChunkKey key;
};

// What this device had of a note when another device's history cut was taken up here: the whole
// note as it stood (`had`) and the same without this device's own writing that the cut leaves
// behind (`base`, empty when there is no common starting point), both saved documents. The note's
// body in `had` beyond `base` is what goes back on top of the cut.
inline const base::Error ErrSnapshotReplaced =
    base::Error::New("vsync: the note's snapshot was replaced while it was being rewritten");
struct CutRestore {
  std::vector<uint8_t> had, base;
  friend bool operator==(const CutRestore&, const CutRestore&) = default;
};
// Per note whose cut was taken up: what to put back, nothing when this device had nothing of its
// own behind the cut (or what it had could not be worked out).
using TakenUpCuts = std::map<NoteID, std::optional<CutRestore>>;

// Running time totals of the ingest stages, in nanoseconds.
struct IngestCost {
  int64_t open = 0, verify = 0, judge = 0, store = 0;
  IngestCost Sub(const IngestCost& before) const {
    return {open - before.open, verify - before.verify, judge - before.judge, store - before.store};
  }
};

// Uncovered-change and uncovered-byte thresholds for a new snapshot.
inline std::atomic<int64_t> kSnapshotChangeThreshold{250};
inline std::atomic<int64_t> kSnapshotByteThreshold{131072};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STORE_RECORDS_H_
