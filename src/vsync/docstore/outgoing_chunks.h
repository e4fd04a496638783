// OutgoingChunks: a DocStore's chunks made here that have not reached the node yet, drained by
// pushes, and the chunks no push can ever carry (unsent_set.h).
//
//   store.unsent().SetUnsentCap(cap);
//   auto batch = store.unsent().UnsentChunks(budget);   // keys and bytes in key order
//   ... pushed ...
//   store.unsent().Sent(batch.keys);
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_OUTGOING_CHUNKS_H_
#define TAVRY_VSYNC_DOCSTORE_OUTGOING_CHUNKS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "vsync/docstore/store_core.h"
#include "vsync/docstore/unsent_set.h"

namespace tavry::vsync {

// The largest chunk a push carries; anything larger is no chunk this store wrote.
inline constexpr size_t kMaxSendableChunk = size_t{64} << 20;

class OutgoingChunks {
 public:
  // `core` outlives this object.
  explicit OutgoingChunks(StoreCore& core) : core_(core) {}
  OutgoingChunks(const OutgoingChunks&) = delete;
  OutgoingChunks& operator=(const OutgoingChunks&) = delete;

  void SetUnsentCap(int cap) { unsent_.SetCap(cap); }
  void OnUnsentOverflow(std::function<void()> fn) { unsent_.OnOverflow(std::move(fn)); }
  bool HasUnsent() const { return !unsent_.Empty(); }
  bool UnsentOverflowed() const { return unsent_.Overflowed(); }
  std::set<NoteID> UnsentNotes() const { return unsent_.Notes(); }
  std::vector<ChunkKey> UnsentKeys() const { return unsent_.Keys(); }
  uint64_t OverflowMark() const { return unsent_.OverflowMark(); }
  bool ClearOverflow(uint64_t mark) { return unsent_.ClearOverflow(mark); }
  void Sent(const std::vector<ChunkKey>& keys) { unsent_.Sent(keys); }
  // The keys of chunks made here (commits, attachment pieces and manifests).
  void RecordUnsent(const std::vector<ChunkKey>& keys) { unsent_.Record(keys); }
  // Some chunk of the note (or attachment) is unsent, or the note is marked overflowed.
  bool UnsentIn(const NoteID& note) const { return unsent_.Holds(note); }
  // Unsent chunks with their stored bytes, in key order, taken while `budget` lasts (at least
  // one when any is unsent, whatever its size); `more` when the budget ran out with keys left.
  // A chunk that cannot be read, passes kMaxSendableChunk (recorded unsendable) or is not the
  // change its key names can never be sent: it leaves the set, so it cannot block the push.
  struct UnsentBatch {
    std::vector<ChunkKey> keys;
    std::vector<std::vector<uint8_t>> bytes;
    bool more = false;
  };
  UnsentBatch UnsentChunks(size_t budget);
  bool TooBigToSend(int64_t size, int64_t limit, const ChunkKey& key) {
    return unsendable_.TooBig(size, limit, key);
  }
  bool KnownUnsendable(const ChunkKey& key) const { return unsendable_.Known(key); }
  std::map<ChunkKey, int64_t> UnsendableChunks() const { return unsendable_.Copy(); }
  // True when the chunk opens to a change whose hash is not the key's; false when it does not
  // open or is no change.
  bool NotItsChunk(base::ByteSpan bytes, const ChunkKey& key);

 private:
  StoreCore& core_;
  UnsendableSet unsendable_;
  UnsentSet unsent_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_OUTGOING_CHUNKS_H_
