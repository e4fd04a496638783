// One bucket of the dev node: the sealed chunks a vault's home scope or a shared scope keeps
// there, by note, with the digest the devices compare against.
//
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Bucket> bucket, Bucket::Open(dir));  // "" in memory
//   TAVRY_RETURN_IF_ERROR(bucket->Put(key, bytes));
//   std::array<uint8_t, 32> digest = bucket->Digest();
//
// On disk a chunk is the file <dir>/<note hex>/<hash hex>, written beside its place and renamed
// over it, so a node killed mid-write leaves every chunk whole or absent, never torn; keys
// forgotten for good are appended to <dir>/tombstones. Nothing is synced to the disk: the node
// survives being killed, not the machine losing power.
//
// The digest is the XOR over every key held of SHA-256 (note bytes, then hash bytes), all zero
// for an empty bucket. A head is read from the chunk's first bytes ("VLT3"/"VLT4", kind, scope
// generation and note generation big-endian); a chunk without one lists kind 255 and both
// generations 65535.
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_BUCKET_H_
#define TAVRY_DEVNODE_BUCKET_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "devnode/bucket_rights.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

// Pieces of a chunk too large to travel in one message.
inline constexpr int64_t kPieceSize = 4194304;
// The largest chunk a bucket takes.
inline constexpr int64_t kMaxChunk = 67108864;

class Bucket {
 public:
  using Digest = std::array<uint8_t, 32>;
  using NoteKey = std::array<uint8_t, 16>;
  using HashKey = std::array<uint8_t, 32>;

  // `dir` empty: in memory. Otherwise the folder is made when missing and what it holds is
  // listed; leftovers of writes cut short are removed. Fails when the folder cannot be made or
  // read.
  static base::Result<std::unique_ptr<Bucket>> Open(std::string dir);
  Bucket(const Bucket&) = delete;
  Bucket& operator=(const Bucket&) = delete;

  // Stores the bytes under the key, over any held before. A key forgotten for good is not
  // stored again and is no error. Fails for a chunk over kMaxChunk or when the file cannot be
  // written (the bucket is as it was).
  base::Result<void> Put(const cp::ChunkKey& key, const gob::Bytes& chunk);
  // The bytes; nothing when the key is not held; the read error of a file gone bad.
  base::Result<std::optional<gob::Bytes>> Get(const cp::ChunkKey& key) const;
  // The size of the chunk held under the key.
  std::optional<int64_t> SizeOf(const cp::ChunkKey& key) const;

  std::vector<cp::NoteID> Notes() const;
  // The note's keys in hash order, each with its head in `heads` when given.
  std::vector<cp::ChunkKey> Keys(const cp::NoteID& note,
                                 std::vector<cp::ChunkHead>* heads = nullptr) const;
  struct Listing {
    std::map<cp::NoteID, std::vector<cp::ChunkKey>> keys;
    std::map<cp::NoteID, std::vector<cp::ChunkHead>> heads;
    Digest digest{};
  };
  Listing List() const;
  Digest digest() const;
  int64_t Bytes() const;

  // Removes the keys (absent ones are no error); `for_good` keeps them from coming back.
  base::Result<void> Forget(const std::vector<cp::ChunkKey>& keys, bool for_good);
  // Removes every key of the note.
  base::Result<void> Drop(const cp::NoteID& note);
  // Lets every chunk go, its folder with them, for good: every later Put is refused with
  // kBucketDeletedText.
  void Retire();

 private:
  struct Held {
    int64_t size = 0;
    cp::ChunkHead head;
    std::shared_ptr<const gob::Bytes> bytes;  // in memory only
  };
  explicit Bucket(std::string dir) : dir_(std::move(dir)) {}
  base::Result<void> Load();
  std::string NoteDir(const NoteKey& note) const;
  std::string PathOf(const NoteKey& note, const HashKey& hash) const;
  // The caller holds mu_.
  base::Result<void> RemoveLocked(const NoteKey& note, const HashKey& hash);
  void Added(const NoteKey& note, const HashKey& hash, Held held);

  const std::string dir_;
  mutable std::mutex mu_;
  std::map<NoteKey, std::map<HashKey, Held>> notes_;  // guarded by mu_; no note without keys
  std::set<std::pair<NoteKey, HashKey>> tombstones_;  // guarded by mu_
  Digest digest_{};                                   // guarded by mu_
  int64_t bytes_ = 0;                                 // guarded by mu_
  bool retired_ = false;                              // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_BUCKET_H_
