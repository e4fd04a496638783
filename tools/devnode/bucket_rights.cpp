/*
 * Keeps, for each bucket, the keys granted on it and whether it was deleted, with the notice left
 * behind. Rights are read from a bucket's file on first use and served from memory afterwards.
 * Changes are built as a whole new value and go through SaveLocked, under the same mutex as the
 * lookups.
 */
#include "devnode/bucket_rights.h"

#include <algorithm>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "gob/bind.h"

namespace tavry::devnode {

namespace {

// A bucket's rights as its file holds them.
struct StoredRights {
  std::vector<gob::Bytes> granted{};
  bool deleted = false;
  gob::Bytes notice{};

  static const gob::Record<StoredRights>& Gob() {
    static const gob::Record<StoredRights> record(
        "StoredRights", "devnode.StoredRights", gob::Bind("Granted", &StoredRights::granted),
        gob::Bind("Deleted", &StoredRights::deleted), gob::Bind("Notice", &StoredRights::notice));
    return record;
  }
};

base::Error Refuse(const std::string& why) { return base::Error::New("devnode: " + why); }

}  // namespace

// An empty `data` leaves dir_ empty, and rights then live in memory only.
BucketRights::BucketRights(const std::string& data)
    : dir_(data.empty() ? "" : data + "/bucket-rights") {}

// The caller holds mu_ and must keep it while using the reference, since SaveLocked overwrites the
// same entry. try_emplace reports a bucket as fresh once, so its file is looked for once; a bucket
// without a file has the default rights.
BucketRights::Rights& BucketRights::RightsLocked(const cloudproto::Rendezvous& bucket) {
  auto [it, fresh] = held_.try_emplace(bucket);
  if (!fresh || dir_.empty()) return it->second;
  base::Result<std::string> bytes = base::ReadFile(dir_ + "/" + base::Hex(bucket));
  if (!bytes.ok()) return it->second;
  base::Result<StoredRights> stored = gob::DecodeRecord<StoredRights>(*bytes);
  if (stored.ok()) {
    it->second = Rights{std::move(stored->granted), stored->deleted, std::move(stored->notice)};
  }
  return it->second;
}

// The file is written before memory changes, so a failed write leaves the rights in force as they
// were.
base::Result<void> BucketRights::SaveLocked(const cloudproto::Rendezvous& bucket, Rights changed) {
  if (!dir_.empty()) {
    StoredRights stored{changed.granted, changed.deleted, changed.notice};
    TAVRY_ASSIGN_OR_RETURN(std::string bytes, gob::EncodeRecord(stored));
    TAVRY_RETURN_IF_ERROR(
        atomicfile::WriteFileUnsynced(dir_ + "/" + base::Hex(bucket), bytes, 0600));
  }
  held_[bucket] = std::move(changed);
  return base::Ok();
}

bool BucketRights::Granted(const cloudproto::Rendezvous& bucket, const gob::Bytes& pub) {
  std::lock_guard lock(mu_);
  const std::vector<gob::Bytes>& granted = RightsLocked(bucket).granted;
  return !pub.empty() && std::find(granted.begin(), granted.end(), pub) != granted.end();
}

base::Result<void> BucketRights::Grant(const cloudproto::Rendezvous& bucket, const gob::Bytes& pub,
                                       const gob::Bytes& replaces) {
  if (pub.size() != 32) return Refuse("a granted key of " + std::to_string(pub.size()) + " bytes");
  std::lock_guard lock(mu_);
  // Works on a copy, so a refusal below also undoes the erase.
  Rights changed = RightsLocked(bucket);
  // The replaced key goes before the limit is checked, so a bucket already at kMaxGrantedKeys can
  // still swap one key for another. A key already granted is not added twice.
  std::erase(changed.granted, replaces);
  if (std::find(changed.granted.begin(), changed.granted.end(), pub) == changed.granted.end()) {
    if (changed.granted.size() >= kMaxGrantedKeys) {
      return Refuse("a bucket keeps at most " + std::to_string(kMaxGrantedKeys) + " granted keys");
    }
    changed.granted.push_back(pub);
  }
  return SaveLocked(bucket, std::move(changed));
}

base::Result<void> BucketRights::Delete(const cloudproto::Rendezvous& bucket,
                                        const gob::Bytes& notice) {
  if (notice.size() > kMaxNotice) {
    return Refuse("a notice of " + std::to_string(notice.size()) + " bytes is past the " +
                  std::to_string(kMaxNotice) + " this node keeps");
  }
  std::lock_guard lock(mu_);
  // Deleting also clears the granted keys, so Granted answers false for each of them afterwards.
  return SaveLocked(bucket, Rights{{}, true, notice});
}

std::optional<gob::Bytes> BucketRights::DeletedWith(const cloudproto::Rendezvous& bucket) {
  std::lock_guard lock(mu_);
  const Rights& rights = RightsLocked(bucket);
  if (!rights.deleted) return std::nullopt;
  // An empty notice is still returned as a value; nullopt means the bucket was not deleted.
  return rights.notice;
}

}  // namespace tavry::devnode
