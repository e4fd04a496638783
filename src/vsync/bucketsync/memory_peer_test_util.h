// Bucket peers in memory for the round tests: a plain holder (BlobPeer only) and a bulk one with
// every optional operation, each counting its requests and carrying the faults a node can show.
#ifndef TAVRY_VSYNC_BUCKETSYNC_MEMORY_PEER_TEST_UTIL_H_
#define TAVRY_VSYNC_BUCKETSYNC_MEMORY_PEER_TEST_UTIL_H_

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vsync/blobstore/blobstore.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/docstore/key_digest.h"

namespace tavry::vsync::testing {

// Every simulated refusal returns this one error, which a test can tell apart from
// ErrChunkNotFound for a key the bucket does not hold.
inline const base::Error ErrPeerDown = base::Error::New("the test peer refused the request");

// What a bucket holds, and how often each request came.
struct MemoryBucket {
  // Notes() counts on this map keeping the keys of one note next to each other.
  std::map<ChunkKey, ChunkBytes> chunks;
  // Each counter goes up before any fault is looked at, so refused requests are counted too.
  int gets = 0, puts = 0, notes = 0, keys = 0, manifests = 0, digests = 0, drops = 0;
  std::vector<size_t> get_many;   // keys asked, by request
  std::vector<size_t> put_many;   // chunks sent, by request
  std::vector<ChunkKey> fetched;  // every key asked by GetMany, in order
  std::vector<NoteID> dropped;
};

class MemoryPeer : public BlobPeer {
 public:
  // Borrows the bucket, which must outlive the peer. Several peers may share one bucket, and then
  // share its chunks and counters.
  explicit MemoryPeer(MemoryBucket& bucket) : b_(bucket) {}

  base::Result<ChunkBytes> Get(const ChunkKey& key) override {
    ++b_.gets;
    // Tested before the lookup, so a lost key answers ErrPeerDown although Keys() goes on listing
    // it.
    if (lost.contains(key)) return ErrPeerDown;
    auto it = b_.chunks.find(key);
    if (it == b_.chunks.end()) return ErrChunkNotFound;
    return it->second;
  }
  base::Result<std::vector<ChunkKey>> Keys(const NoteID& note) override {
    ++b_.keys;
    std::vector<ChunkKey> out;
    for (const auto& [key, bytes] : b_.chunks) {
      if (key.note == note) out.push_back(key);
    }
    return out;
  }
  base::Result<std::vector<NoteID>> Notes() override {
    ++b_.notes;
    std::vector<NoteID> out;
    for (const auto& [key, bytes] : b_.chunks) {
      // Compares with the last note alone, which is enough because the map is sorted and a note's
      // keys are adjacent.
      if (out.empty() || out.back() != key.note) out.push_back(key.note);
    }
    return out;
  }
  base::Result<void> Put(const ChunkKey& key, base::ByteSpan chunk) override {
    ++b_.puts;
    if (fail_puts) return ErrPeerDown;
    b_.chunks[key] = ChunkBytes(chunk.begin(), chunk.end());
    if (after_write) after_write();
    return base::Ok();
  }

  bool fail_puts = false;
  std::set<ChunkKey> lost;            // listed, and never given
  std::function<void()> after_write;  // runs after every stored put

 protected:
  MemoryBucket& b_;
};

// Each optional operation is an interface of its own, because the rounds discover what a peer can
// do with dynamic_cast on the BlobPeer they are given.
class BulkMemoryPeer final : public MemoryPeer,
                             public BulkBlobPeer,
                             public HeadedManifestPeer,
                             public DroppingPeer,
                             public BucketKeyed,
                             public BucketDigester {
 public:
  using MemoryPeer::MemoryPeer;

  int64_t BatchBudget() override { return budget; }
  base::Result<std::vector<ChunkBytes>> GetMany(const std::vector<ChunkKey>& keys) override {
    b_.get_many.push_back(keys.size());
    b_.fetched.insert(b_.fetched.end(), keys.begin(), keys.end());
    std::vector<ChunkBytes> out;
    for (const ChunkKey& key : keys) {
      // A short answer is a prefix of the request, so the chunks that are given still match their
      // keys by position.
      if (out.size() >= answer_at_most) break;
      auto it = b_.chunks.find(key);
      // An absent key yields an empty chunk instead of an error, which keeps later chunks at their
      // keys' positions.
      out.push_back(it == b_.chunks.end() ? ChunkBytes{} : it->second);
    }
    return out;
  }
  base::Result<BucketManifest> Manifest() override {
    ++b_.manifests;
    if (fail_manifest) return ErrPeerDown;
    BucketManifest out;
    for (const auto& [key, bytes] : b_.chunks) {
      out.keys[key.note].push_back(key);
      // An unreadable head gets a placeholder, so `heads` stays as long as `keys` for the note and
      // the two can be indexed together.
      out.heads[key.note].push_back(ReadChunkHead(bytes).value_or(ChunkHead{255, 65535, 65535}));
      // XOR makes the digest independent of order. Digest() folds the same keys the same way, so
      // both agree for the same bucket, and an empty bucket gives all zeros.
      XorInto(out.digest, KeyDigest(key));
    }
    return out;
  }
  base::Result<BucketManifest> ManifestHeaded() override { return Manifest(); }
  base::Result<void> PutMany(const std::vector<ChunkKey>& keys,
                             const std::vector<ChunkBytes>& chunks) override {
    b_.put_many.push_back(keys.size());
    // Refuses before anything is stored, so a caller that falls back to single puts finds the
    // bucket as it was.
    if (fail_put_many) return ErrPeerDown;
    for (size_t i = 0; i < keys.size(); ++i) b_.chunks[keys[i]] = chunks[i];
    // Runs once for the whole batch, while Put runs it once per chunk.
    if (after_write) after_write();
    return base::Ok();
  }
  base::Result<void> Drop(const NoteID& note) override {
    ++b_.drops;
    // Recorded even when the bucket holds no chunk of the note.
    b_.dropped.push_back(note);
    std::erase_if(b_.chunks, [&](const auto& entry) { return entry.first.note == note; });
    return base::Ok();
  }
  std::string BucketKey() const override { return "memory"; }
  base::Result<Hash32> Digest() override {
    ++b_.digests;
    Hash32 out{};
    for (const auto& [key, bytes] : b_.chunks) XorInto(out, KeyDigest(key));
    return out;
  }

  // At 0, PushBatch takes its default budget.
  int64_t budget = 0;
  size_t answer_at_most = SIZE_MAX;  // a short getmany
  bool fail_manifest = false, fail_put_many = false;
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_BUCKETSYNC_MEMORY_PEER_TEST_UTIL_H_
