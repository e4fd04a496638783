// A bucket client across the bucket's segments: the union reads, where a chunk is read from and
// written to, discovery of segments beyond the known ones, and a full bucket moving on.
#include <algorithm>
#include <set>

#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::reconcile {

namespace {

// An exact match on the error text is what decides whether a write moves on; an error with any
// other text goes back to the caller.
bool Full(const base::Error& err) { return err.Text() == kBucketFull; }

bool KeyFirst(const std::pair<vsync::ChunkKey, CloudBlobPeer*>& a,
              const std::pair<vsync::ChunkKey, CloudBlobPeer*>& b) {
  return a.first < b.first;
}

}  // namespace

void CloudBlobPeer::SortHolders(Holders& holders) {
  std::sort(holders.begin(), holders.end(), KeyFirst);
}

// `segs` must hold segments 1, 2, 3 and so on in that order, since a segment's number is its index
// plus one. The kept probe is dropped because it came from the earlier maker.
void CloudBlobPeer::ArmSegments(std::vector<std::unique_ptr<CloudBlobPeer>> segs, SegmentMaker next,
                                std::function<void(int)> found) {
  base::MutexLock lock(segs_mu_);
  segs_ = std::move(segs);
  next_seg_ = std::move(next);
  found_ = std::move(found);
  probe_ = nullptr;
}

void CloudBlobPeer::SetQuiet(bool quiet) {
  quiet_ = quiet;
  base::MutexLock lock(segs_mu_);
  for (const std::unique_ptr<CloudBlobPeer>& seg : segs_) seg->SetQuiet(quiet);
}

int CloudBlobPeer::SegmentCount() const {
  base::MutexLock lock(segs_mu_);
  return static_cast<int>(segs_.size());
}

// The bucket itself comes first, then its segments by number. Callers rely on that order: the
// unions let the first member holding a key win, and PutMovingOn takes the last as the newest. The
// list is a snapshot, so segs_mu_ isn't held while members are asked.
std::vector<CloudBlobPeer*> CloudBlobPeer::Members() const {
  std::vector<CloudBlobPeer*> out{const_cast<CloudBlobPeer*>(this)};
  base::MutexLock lock(segs_mu_);
  for (const std::unique_ptr<CloudBlobPeer>& seg : segs_) out.push_back(seg.get());
  return out;
}

// where_ records only chunks found in segments, so a key the bucket holds and a key no listing has
// shown both give `*this`.
const CloudBlobPeer& CloudBlobPeer::HolderOf(const vsync::ChunkKey& key) const {
  base::MutexLock lock(where_mu_);
  // The search needs where_ sorted by SortHolders. The null pointer is a mere filler, as KeyFirst
  // compares keys alone.
  auto it = std::lower_bound(where_.begin(), where_.end(), std::pair{key, nullptr}, KeyFirst);
  return it == where_.end() || !(it->first == key) ? *this : *it->second;
}

// A chunk known to be in a segment is written there again; other keys go to the newest segment, or
// to the bucket when there is none.
CloudBlobPeer& CloudBlobPeer::WriteTo(const vsync::ChunkKey& key) {
  if (const CloudBlobPeer& held = HolderOf(key); &held != this) {
    return const_cast<CloudBlobPeer&>(held);
  }
  base::MutexLock lock(segs_mu_);
  return segs_.empty() ? *this : *segs_.back();
}

// Gives the client for the number after the last known segment, without adding it to segs_. A null
// client means no maker was armed. With two segments known, the number is 3.
CloudBlobPeer::NextSeg CloudBlobPeer::MakeNextSegment() {
  SegmentMaker next;
  NextSeg made;
  {
    base::MutexLock lock(segs_mu_);
    if (!next_seg_) return made;
    made.number = static_cast<int>(segs_.size()) + 1;
    // The client an empty probe made for this number already holds its derived key and the
    // proofs it signed, so a converged bucket costs each later probe one request only.
    if (probe_ != nullptr && probe_number_ == made.number) {
      made.client = std::move(probe_);
      return made;
    }
    // The maker is copied so that it runs after segs_mu_ is released.
    next = next_seg_;
  }
  made.client = next(made.number);
  return made;
}

void CloudBlobPeer::Found(NextSeg made) {
  std::function<void(int)> found;
  {
    base::MutexLock lock(segs_mu_);
    segs_.push_back(std::move(made.client));
    found = found_;
  }
  // Called outside the lock, so the callback may use methods that take segs_mu_, such as
  // SegmentCount.
  if (found) found(made.number);
}

CloudBlobPeer* CloudBlobPeer::AddNextSegment() {
  NextSeg made = MakeNextSegment();
  if (made.client == nullptr) return nullptr;
  CloudBlobPeer* added = made.client.get();
  Found(std::move(made));
  return added;
}

// Each segment found raises the count, so the next pass probes the number after it. One call adds
// at most kSegmentProbes segments, and a later call carries on from there.
void CloudBlobPeer::DiscoverSegments() {
  for (int probe = 0; probe < kSegmentProbes; ++probe) {
    NextSeg made = MakeNextSegment();
    if (made.client == nullptr) return;
    // A failed digest ends the search just as an empty one does, and isn't reported: the caller
    // goes on with the segments known so far.
    base::Result<vsync::Hash32> digest = made.client->OwnDigest();
    // A segment that holds nothing ends the search: the ones after it were never written.
    if (!digest.ok() || *digest == vsync::Hash32{}) {
      base::MutexLock lock(segs_mu_);
      probe_ = std::move(made.client);
      probe_number_ = made.number;
      return;
    }
    Found(std::move(made));
  }
}

// Discovery must come before the count, or a fresh client would answer from the bucket alone. With
// two segments filled, it sends three digest requests (1, 2 and the empty 3) and then three
// manifest requests.
base::Result<vsync::BucketManifest> CloudBlobPeer::ManifestHeaded() {
  DiscoverSegments();
  if (SegmentCount() == 0) return OwnManifest();
  return UnionManifest();
}

base::Result<vsync::Hash32> CloudBlobPeer::Digest() {
  DiscoverSegments();
  if (SegmentCount() == 0) return OwnDigest();
  return UnionDigest();
}

base::Result<vsync::BucketManifest> CloudBlobPeer::UnionManifest() {
  vsync::BucketManifest out;
  Holders holders;
  bool all_headed = true;
  // Heads pair with keys by index, so a note counts as headed only when both lists have the same
  // length.
  auto headed = [](const vsync::BucketManifest& m, const vsync::NoteID& note, size_t keys) {
    auto heads = m.heads.find(note);
    return heads != m.heads.end() && heads->second.size() == keys;
  };
  for (CloudBlobPeer* member : Members()) {
    base::Result<vsync::BucketManifest> listed = member->OwnManifest();
    if (!listed.ok()) return listed.error();
    for (size_t i = 0; i < out.digest.size(); ++i) out.digest[i] ^= listed->digest[i];
    if (member == this) {
      // The bucket's own listing is the start of the union as it came.
      for (const auto& [note, keys] : listed->keys)
        all_headed &= headed(*listed, note, keys.size());
      out.keys = std::move(listed->keys);
      out.heads = std::move(listed->heads);
      continue;
    }
    for (auto it = listed->keys.begin(); it != listed->keys.end();) {
      const vsync::NoteID note = it->first;
      const bool with_heads = headed(*listed, note, it->second.size());
      all_headed &= with_heads;
      // The iterator steps on before the extraction, which would invalidate it. `note` was copied
      // earlier because it is still needed afterwards.
      auto node = listed->keys.extract(it++);
      auto into = out.keys.find(note);
      if (into == out.keys.end()) {
        // A note this member alone holds: its keys and heads move over whole.
        for (const vsync::ChunkKey& key : node.mapped()) holders.emplace_back(key, member);
        out.keys.insert(std::move(node));
        if (with_heads) out.heads.insert(listed->heads.extract(note));
        continue;
      }
      // A copy taken before this member's keys are appended, so they are compared with earlier
      // members' keys only. If those hold A and this member lists A and B, A is skipped, and B is
      // added with the head at its own index, 1.
      const std::vector<vsync::ChunkKey> earlier = into->second;
      const std::vector<vsync::ChunkHead>* heads = with_heads ? &listed->heads[note] : nullptr;
      for (size_t i = 0; i < node.mapped().size(); ++i) {
        const vsync::ChunkKey& key = node.mapped()[i];
        if (std::find(earlier.begin(), earlier.end(), key) != earlier.end()) continue;
        holders.emplace_back(key, member);
        into->second.push_back(key);
        if (heads != nullptr) out.heads[note].push_back((*heads)[i]);
      }
    }
  }
  // One note without full heads in any member empties the heads for all notes, so a caller never
  // gets a partly headed manifest.
  if (!all_headed) out.heads.clear();
  SortHolders(holders);
  // Reached only once every member has answered; an error above leaves the previous where_ in
  // place.
  base::MutexLock lock(where_mu_);
  where_ = std::move(holders);
  return out;
}

base::Result<vsync::Hash32> CloudBlobPeer::UnionDigest() {
  vsync::Hash32 out{};
  for (CloudBlobPeer* member : Members()) {
    base::Result<vsync::Hash32> digest = member->OwnDigest();
    if (!digest.ok()) return digest.error();
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= (*digest)[i];
  }
  return out;
}

// Sends one request per holder and puts the answers back in the order asked. For keys 3, 9, 1, 4,
// 8 with 3 and 4 in segment 1, that segment is asked for positions 0 and 3, and the bucket for 1,
// 2 and 4.
base::Result<std::vector<vsync::ChunkBytes>> CloudBlobPeer::UnionGetMany(
    const std::vector<vsync::ChunkKey>& keys) {
  std::map<const CloudBlobPeer*, std::vector<size_t>> groups;
  for (size_t i = 0; i < keys.size(); ++i) groups[&HolderOf(keys[i])].push_back(i);
  std::vector<vsync::ChunkBytes> out(keys.size());
  for (const auto& [holder, at] : groups) {
    std::vector<vsync::ChunkKey> asked;
    for (size_t i : at) asked.push_back(keys[i]);
    base::Result<std::vector<vsync::ChunkBytes>> got =
        const_cast<CloudBlobPeer*>(holder)->OwnGetMany(asked);
    if (!got.ok()) return got.error();
    // Positions a short answer doesn't reach stay empty, which Get reads as not found.
    for (size_t j = 0; j < at.size() && j < got->size(); ++j) out[at[j]] = std::move((*got)[j]);
  }
  return out;
}

base::Result<vsync::ChunkBytes> CloudBlobPeer::Get(const vsync::ChunkKey& key) {
  if (SegmentCount() == 0) return OwnGet(key);
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::ChunkBytes> got, UnionGetMany({key}));
  if (got.empty() || got[0].empty()) return vsync::ErrChunkNotFound;
  return std::move(got[0]);
}

base::Result<std::vector<vsync::ChunkBytes>> CloudBlobPeer::GetMany(
    const std::vector<vsync::ChunkKey>& keys) {
  if (SegmentCount() == 0) return OwnGetMany(keys);
  return UnionGetMany(keys);
}

base::Result<void> CloudBlobPeer::PutMany(const std::vector<vsync::ChunkKey>& keys,
                                          const std::vector<vsync::ChunkBytes>& chunks) {
  if (SegmentCount() == 0) return PutMovingOn(*this, keys, chunks);
  return SegmentedPutMany(keys, chunks);
}

base::Result<void> CloudBlobPeer::SegmentedPutMany(const std::vector<vsync::ChunkKey>& keys,
                                                   const std::vector<vsync::ChunkBytes>& chunks) {
  std::map<CloudBlobPeer*, std::pair<std::vector<vsync::ChunkKey>, std::vector<vsync::ChunkBytes>>>
      groups;
  for (size_t i = 0; i < keys.size() && i < chunks.size(); ++i) {
    auto& [k, c] = groups[&WriteTo(keys[i])];
    k.push_back(keys[i]);
    c.push_back(chunks[i]);
  }
  // Groups are keyed by pointer, whose order means nothing, so the writes follow member order
  // instead. The first error stops the loop, with earlier groups already written.
  for (CloudBlobPeer* member : Members()) {
    auto group = groups.find(member);
    if (group == groups.end()) continue;
    TAVRY_RETURN_IF_ERROR(PutMovingOn(*member, group->second.first, group->second.second));
  }
  return base::Ok();
}

// Tries the target, then the newest segment, then a new one, sending the whole batch each time.
// With a cap of 1000 and single chunks of 400 bytes, the third chunk opens segment 1 and the fifth
// opens segment 2.
base::Result<void> CloudBlobPeer::PutMovingOn(CloudBlobPeer& target,
                                              const std::vector<vsync::ChunkKey>& keys,
                                              const std::vector<vsync::ChunkBytes>& chunks) {
  base::Result<void> put = target.OwnPutMany(keys, chunks);
  if (put.ok() || !Full(put.error())) return put;
  CloudBlobPeer* last = Members().back();
  if (last != &target) {
    put = last->OwnPutMany(keys, chunks);
    if (put.ok() || !Full(put.error())) return put;
  }
  // The newest segment is full too: the batch opens the next one, which is kept.
  CloudBlobPeer* next = AddNextSegment();
  // Without a maker there is nowhere to move on to, so the caller gets the full-bucket error
  // itself.
  if (next == nullptr) return put;
  return next->OwnPutMany(keys, chunks);
}

// Asks only the segments already known, as no discovery runs here.
base::Result<vsync::HeadedKeysPeer::Headed> CloudBlobPeer::KeysHeaded(const vsync::NoteID& note) {
  if (SegmentCount() == 0) return OwnKeysHeaded(note);
  Headed out;
  bool all_headed = true;
  std::set<vsync::ChunkKey> seen;
  Holders holders;
  for (CloudBlobPeer* member : Members()) {
    TAVRY_ASSIGN_OR_RETURN(Headed listed, member->OwnKeysHeaded(note));
    const bool headed = listed.heads.size() == listed.keys.size();
    all_headed &= headed;
    for (size_t i = 0; i < listed.keys.size(); ++i) {
      // The first member listing a key supplies both key and head; a later copy is skipped whole,
      // which keeps the two lists in step.
      if (!seen.insert(listed.keys[i]).second) continue;
      if (member != this) holders.emplace_back(listed.keys[i], member);
      out.keys.push_back(listed.keys[i]);
      if (headed) out.heads.push_back(listed.heads[i]);
    }
  }
  if (!all_headed) out.heads.clear();
  SortHolders(holders);
  base::MutexLock lock(where_mu_);
  where_ = std::move(holders);
  return out;
}

base::Result<std::vector<vsync::NoteID>> CloudBlobPeer::Notes() {
  if (SegmentCount() == 0) return OwnNotes();
  // The set drops notes listed by several members, and leaves the result sorted by ID.
  std::set<vsync::NoteID> all;
  for (CloudBlobPeer* member : Members()) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> listed, member->OwnNotes());
    all.insert(listed.begin(), listed.end());
  }
  return std::vector<vsync::NoteID>(all.begin(), all.end());
}

// Without segments this reaches the bucket alone. The first failure returns at once, leaving later
// members unasked.
base::Result<void> CloudBlobPeer::DropBecause(const std::string& reason,
                                              const vsync::NoteID& note) {
  for (CloudBlobPeer* member : Members()) {
    TAVRY_RETURN_IF_ERROR(member->OwnDropBecause(reason, note));
  }
  return base::Ok();
}

}  // namespace tavry::reconcile
