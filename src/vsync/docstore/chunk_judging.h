// ChunkJudging: the store's decisions on chunks beside the receive path. It judges a chunk
// without storing or holding it (the doctor's look at records only the node holds), finds and
// sets aside the bases of reserved documents that start another chain, takes up rejections
// recorded in the membership documents, takes a record found at the node as this device's own,
// and sets a note aside so that the next round fetches it again.
//
//   JudgedChunk j = store.judging().Judge(key, sealed);   // j.outcome, j.author, j.why
//   TAVRY_RETURN_IF_ERROR(store.judging().Reject(note, rejected_hashes));
//   for (const ChunkKey& k : store.judging().RejectedListed(listed, heads)) ...forget k...
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_CHUNK_JUDGING_H_
#define TAVRY_VSYNC_DOCSTORE_CHUNK_JUDGING_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

enum class Judgment : uint8_t { kOk = 0, kHeld = 1, kRefused = 2, kUnreadable = 3 };

struct JudgedChunk {
  Judgment outcome = Judgment::kOk;
  Attribution author;  // the envelope's, once it decoded
  std::string why;     // empty when ok
  Heads deps;          // of a change whose header parses, the changes it builds on
};

// The reason of a refusal by the rights rules of a change whose signature verified as its
// author's: the one refusal that says nothing against who wrote the record.
inline constexpr char kRefusedByRights[] = "its author may not write it";

inline const base::Error ErrCannotSetAside =
    base::Error::New("vsync: this store cannot set chunks aside");

class ChunkJudging {
 public:
  // `core` and `docs` (for its ingest, graphs, let-go records and facets) outlive the judging.
  ChunkJudging(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  ChunkJudging(const ChunkJudging&) = delete;
  ChunkJudging& operator=(const ChunkJudging&) = delete;

  // What ingest would make of the chunk, by the same rules (an unknown verdict holds, a device
  // with no published key holds, a bad signature refuses, history the stored history builds on
  // is taken by its hash), storing, holding and recording nothing. Never during a history cut.
  JudgedChunk Judge(const ChunkKey& key, base::ByteSpan chunk);
  // Whether change authority refuses the opened snapshot payload as a base of its note (one
  // that names another founder). False whenever it cannot tell.
  bool RefusesBase(base::ByteSpan payload, const ChunkKey& key);
  // A stored base judged as the receive path judges an arriving one: kRefused for an envelope
  // that does not decode or a signature that does not verify under its device's published key or
  // a verdict that refuses; kHeld while the device's key is not published or the verdict holds.
  JudgedChunk JudgeStoredBase(const ChunkKey& key, base::ByteSpan payload);
  // The stored bases of a reserved note that change authority refuses; the listing's error.
  base::Result<std::vector<ChunkKey>> RefusedBases(const NoteID& note);
  // Moves the bases into the note's salvage folder "refused-base" and marks them unopenable.
  // Nothing to do: success. ErrCannotSetAside without a salvage folder; the move's error.
  base::Result<void> SetAsideBases(const NoteID& note, const std::vector<ChunkKey>& keys);
  // Takes up rejected changes of the note: they and every stored change built on them move into
  // the salvage folder "rejected" and are let go. A membership document (the home manifest, a
  // scope manifest) sets aside nothing it stores and lets go only of the named hashes it does
  // not hold: rejecting an early membership change would take the whole membership with it.
  // The hashes are remembered as rejected for the life of the store, even when it fails.
  base::Result<void> Reject(const NoteID& note, const std::vector<Hash32>& hashes);
  // The listed keys (by note, heads index for index) whose hash was rejected, for the node to
  // forget: not one whose head says the node forgot it already (kind 255, generations 65535;
  // read only when there are as many heads as keys), nor one a membership document holds.
  std::vector<ChunkKey> RejectedListed(const std::map<NoteID, std::vector<ChunkKey>>& keys,
                                       const std::map<NoteID, std::vector<ChunkHead>>& heads);
  // Takes a change record as this device's own: signed and sealed anew here, judged as the
  // person's other devices would judge it (not as an own change), then ingested. Errors: the
  // opening's, "vsync: record %x of %s is not a change", ErrHashMismatch, the seal's (no
  // identity), a refusal peers would make, and the ingest's.
  base::Result<void> AdoptChange(const ChunkKey& key, base::ByteSpan chunk);
  // Sets the whole note aside into `folder` and forgets every convergence mark, so that the next
  // round with the node fetches the note again.
  base::Result<void> RefetchNote(const NoteID& note, const std::string& folder);

 private:
  base::Result<OpenedChunk> Open(base::ByteSpan chunk, const ChunkKey& key) const;
  JudgedChunk JudgeChange(const ChunkKey& key, base::ByteSpan payload);
  // The salvage folder `name` of the note; ErrCannotSetAside without a salvage hook.
  base::Result<std::string> AsideDir(const NoteID& note, const std::string& name) const;
  // The stored changes built, directly or not, on `doomed`, added to it.
  void AddDescendants(std::set<Hash32>& doomed, const NoteID& note);

  StoreCore& core_;
  DocStore& docs_;
  base::Mutex rejected_mu_;
  std::map<NoteID, std::set<Hash32>> rejected_ ABSL_GUARDED_BY(rejected_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_CHUNK_JUDGING_H_
