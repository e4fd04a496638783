/*
 * Brings an entry's two lists of destroy keys into line with its buckets. Both fills go through
 * Refill, which keeps or replaces the key of each bucket by the rule it is handed. Public keys
 * come from a process-wide memo, so a repeated fill usually costs a hash and a lookup rather than
 * a derivation.
 */
#include "vsync/realm/destroy_fill.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "base/mutex.h"
#include "vsync/keys/key_deletion.h"

namespace tavry::vsync {
namespace {

// 16384 keys; at that size the whole memo is emptied, which costs only fresh derivations.
constexpr size_t kMaxRemembered = 1 << 14;

struct Remembered {
  base::Mutex mu;
  std::map<Hash32, PubKey> pubs ABSL_GUARDED_BY(mu);
};

// The public half under `memo` (a hash naming the key), made by `derive` the first time.
PubKey RememberedPub(const Hash32& memo, const std::function<PubKey()>& derive) {
  static auto* remembered = new Remembered;  // lives for the process
  {
    base::MutexLock lock(remembered->mu);
    if (auto it = remembered->pubs.find(memo); it != remembered->pubs.end()) return it->second;
  }
  // Derived outside the lock, so that a slow derivation does not hold up other threads. Two
  // threads may derive the same key at once; emplace then keeps the first, and both are equal.
  const PubKey pub = derive();
  base::MutexLock lock(remembered->mu);
  if (remembered->pubs.size() >= kMaxRemembered) remembered->pubs.clear();
  remembered->pubs.emplace(memo, pub);
  return pub;
}

// Rebuilds `keys` in bucket order: `keep` decides whether the element found for a bucket stays,
// `pub_of` gives the replacement's public key. Whether anything differs from before.
bool Refill(std::vector<RealmDestroyKey>& keys, const std::vector<Hash32>& buckets,
            const std::function<bool(const RealmDestroyKey&)>& keep,
            const std::function<PubKey(const Hash32&)>& pub_of, uint32_t gen) {
  // Points into `keys`, which must therefore stay untouched until `out` is complete. Of two keys
  // for one bucket, the first is found.
  std::map<Hash32, const RealmDestroyKey*> by_bucket;
  for (const RealmDestroyKey& k : keys) by_bucket.emplace(k.bucket, &k);
  std::vector<RealmDestroyKey> out;
  out.reserve(buckets.size());
  // Catches a dropped bucket even when every remaining key is kept: two keys against one bucket is
  // a change.
  bool changed = keys.size() != buckets.size();
  for (const Hash32& bucket : buckets) {
    auto it = by_bucket.find(bucket);
    if (it != by_bucket.end() && keep(*it->second)) {
      out.push_back(*it->second);
      continue;
    }
    const PubKey pub = pub_of(bucket);
    out.push_back({.bucket = bucket,
                   .pub = std::vector<uint8_t>(pub.begin(), pub.end()),
                   .granted = false,
                   .cert = {},
                   .gen = gen});
    changed = true;
  }
  if (changed) keys = std::move(out);
  return changed;
}

}  // namespace

PubKey DestroyPub(const Realm& realm, const Hash32& bucket) {
  const auto gen = base::BigEndian32(realm.gen);
  // The generation and bucket are hashed in with the seed, and the label differs from the one in
  // ManagersPub, so the two kinds of key share one memo without mixing.
  const Hash32 memo =
      base::Sha256Parts({base::Bytes("tavry/realm/destroy-pub"), realm.seed, gen, bucket});
  return RememberedPub(memo, [&] { return realm.DestroyKey(bucket).pub; });
}

PubKey ManagersPub(const base::Key32& doc_key, const Hash32& bucket) {
  const Hash32 memo =
      base::Sha256Parts({base::Bytes("tavry/realm/managers-destroy-pub"), doc_key, bucket});
  return RememberedPub(memo, [&] { return ManagersDestroyKey(doc_key, bucket).pub; });
}

bool SamePub(const std::vector<uint8_t>& pub, const PubKey& key) {
  // The four-iterator form also compares lengths, so an empty or short `pub` simply does not
  // match.
  return std::equal(pub.begin(), pub.end(), key.begin(), key.end());
}

bool FillDestroyKeys(RealmVaultEntry& entry, const Realm& realm) {
  return Refill(
      entry.destroy, entry.buckets,
      [&](const RealmDestroyKey& had) { return SamePub(had.pub, DestroyPub(realm, had.bucket)); },
      [&](const Hash32& bucket) { return DestroyPub(realm, bucket); }, 0);
}

bool FillManagersKeys(uint32_t gen, RealmVaultEntry& entry, const base::Key32& doc_key) {
  return Refill(
      entry.managers, entry.buckets,
      [gen](const RealmDestroyKey& had) { return had.gen == gen || had.granted; },
      [&](const Hash32& bucket) { return ManagersPub(doc_key, bucket); }, gen);
}

}  // namespace tavry::vsync
