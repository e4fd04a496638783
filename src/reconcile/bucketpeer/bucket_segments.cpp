// A bucket client across the bucket's segments: the union reads, where a chunk is read from and
// written to, discovery of segments beyond the known ones, and a full bucket moving on.
#include <algorithm>
#include <set>

#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::reconcile {

namespace {

bool Full(const base::Error& err) { return err.Text() == kBucketFull; }

}  // namespace

void CloudBlobPeer::ArmSegments(std::vector<std::unique_ptr<CloudBlobPeer>> segs, SegmentMaker next,
                                std::function<void(int)> found) {
  base::MutexLock lock(segs_mu_);
  segs_ = std::move(segs);
  next_seg_ = std::move(next);
  found_ = std::move(found);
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

std::vector<CloudBlobPeer*> CloudBlobPeer::Members() const {
  std::vector<CloudBlobPeer*> out{const_cast<CloudBlobPeer*>(this)};
  base::MutexLock lock(segs_mu_);
  for (const std::unique_ptr<CloudBlobPeer>& seg : segs_) out.push_back(seg.get());
  return out;
}

const CloudBlobPeer& CloudBlobPeer::HolderOf(const vsync::ChunkKey& key) const {
  base::MutexLock lock(where_mu_);
  auto it = where_.find(key);
  return it == where_.end() ? *this : *it->second;
}

CloudBlobPeer& CloudBlobPeer::WriteTo(const vsync::ChunkKey& key) {
  {
    base::MutexLock lock(where_mu_);
    if (auto it = where_.find(key); it != where_.end()) return *it->second;
  }
  base::MutexLock lock(segs_mu_);
  return segs_.empty() ? *this : *segs_.back();
}

CloudBlobPeer* CloudBlobPeer::AddNextSegment() {
  SegmentMaker next;
  int number = 0;
  {
    base::MutexLock lock(segs_mu_);
    if (!next_seg_) return nullptr;
    next = next_seg_;
    number = static_cast<int>(segs_.size()) + 1;
  }
  std::unique_ptr<CloudBlobPeer> seg = next(number);
  if (seg == nullptr) return nullptr;
  CloudBlobPeer* added = seg.get();
  std::function<void(int)> found;
  {
    base::MutexLock lock(segs_mu_);
    segs_.push_back(std::move(seg));
    found = found_;
  }
  if (found) found(number);
  return added;
}

void CloudBlobPeer::DiscoverSegments() {
  for (int probe = 0; probe < kSegmentProbes; ++probe) {
    SegmentMaker next;
    int number = 0;
    {
      base::MutexLock lock(segs_mu_);
      if (!next_seg_) return;
      next = next_seg_;
      number = static_cast<int>(segs_.size()) + 1;
    }
    std::unique_ptr<CloudBlobPeer> seg = next(number);
    if (seg == nullptr) return;
    base::Result<vsync::Hash32> digest = seg->OwnDigest();
    // A segment that holds nothing ends the search: the ones after it were never written.
    if (!digest.ok() || *digest == vsync::Hash32{}) return;
    std::function<void(int)> found;
    {
      base::MutexLock lock(segs_mu_);
      segs_.push_back(std::move(seg));
      found = found_;
    }
    if (found) found(number);
  }
}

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
  std::map<vsync::ChunkKey, CloudBlobPeer*> holders;
  bool all_headed = true;
  for (CloudBlobPeer* member : Members()) {
    base::Result<vsync::BucketManifest> listed = member->OwnManifest();
    if (!listed.ok()) return listed.error();
    for (size_t i = 0; i < out.digest.size(); ++i) out.digest[i] ^= listed->digest[i];
    for (auto& [note, keys] : listed->keys) {
      auto heads = listed->heads.find(note);
      const bool headed = heads != listed->heads.end() && heads->second.size() == keys.size();
      all_headed &= headed;
      for (size_t i = 0; i < keys.size(); ++i) {
        if (!holders.emplace(keys[i], member).second) continue;
        out.keys[note].push_back(keys[i]);
        if (headed) out.heads[note].push_back(heads->second[i]);
      }
    }
  }
  if (!all_headed) out.heads.clear();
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
  for (CloudBlobPeer* member : Members()) {
    auto group = groups.find(member);
    if (group == groups.end()) continue;
    TAVRY_RETURN_IF_ERROR(PutMovingOn(*member, group->second.first, group->second.second));
  }
  return base::Ok();
}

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
  if (next == nullptr) return put;
  return next->OwnPutMany(keys, chunks);
}

base::Result<vsync::HeadedKeysPeer::Headed> CloudBlobPeer::KeysHeaded(const vsync::NoteID& note) {
  if (SegmentCount() == 0) return OwnKeysHeaded(note);
  Headed out;
  bool all_headed = true;
  std::set<vsync::ChunkKey> seen;
  std::map<vsync::ChunkKey, CloudBlobPeer*> holders;
  for (CloudBlobPeer* member : Members()) {
    TAVRY_ASSIGN_OR_RETURN(Headed listed, member->OwnKeysHeaded(note));
    const bool headed = listed.heads.size() == listed.keys.size();
    all_headed &= headed;
    for (size_t i = 0; i < listed.keys.size(); ++i) {
      if (!seen.insert(listed.keys[i]).second) continue;
      holders.emplace(listed.keys[i], member);
      out.keys.push_back(listed.keys[i]);
      if (headed) out.heads.push_back(listed.heads[i]);
    }
  }
  if (!all_headed) out.heads.clear();
  base::MutexLock lock(where_mu_);
  where_ = std::move(holders);
  return out;
}

base::Result<std::vector<vsync::NoteID>> CloudBlobPeer::Notes() {
  if (SegmentCount() == 0) return OwnNotes();
  std::set<vsync::NoteID> all;
  for (CloudBlobPeer* member : Members()) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> listed, member->OwnNotes());
    all.insert(listed.begin(), listed.end());
  }
  return std::vector<vsync::NoteID>(all.begin(), all.end());
}

base::Result<void> CloudBlobPeer::DropBecause(const std::string& reason,
                                              const vsync::NoteID& note) {
  for (CloudBlobPeer* member : Members()) {
    TAVRY_RETURN_IF_ERROR(member->OwnDropBecause(reason, note));
  }
  return base::Ok();
}

}  // namespace tavry::reconcile
