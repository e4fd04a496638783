#include "vsync/realm/destroy_fill.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "vsync/keys/key_deletion.h"

namespace tavry::vsync {
namespace {

// Rebuilds `keys` in bucket order: `keep` decides whether the element found for a bucket stays,
// `derive` makes the replacement's key pair. Whether anything differs from before.
bool Refill(std::vector<RealmDestroyKey>& keys, const std::vector<Hash32>& buckets,
            const std::function<bool(const RealmDestroyKey&)>& keep,
            const std::function<RendezvousKey(const Hash32&)>& derive, uint32_t gen) {
  std::map<Hash32, const RealmDestroyKey*> by_bucket;
  for (const RealmDestroyKey& k : keys) by_bucket.emplace(k.bucket, &k);
  std::vector<RealmDestroyKey> out;
  out.reserve(buckets.size());
  bool changed = keys.size() != buckets.size();
  for (const Hash32& bucket : buckets) {
    auto it = by_bucket.find(bucket);
    if (it != by_bucket.end() && keep(*it->second)) {
      out.push_back(*it->second);
      continue;
    }
    const RendezvousKey key = derive(bucket);
    out.push_back({.bucket = bucket,
                   .pub = std::vector<uint8_t>(key.pub.begin(), key.pub.end()),
                   .granted = false,
                   .cert = {},
                   .gen = gen});
    changed = true;
  }
  if (changed) keys = std::move(out);
  return changed;
}

}  // namespace

bool SamePub(const std::vector<uint8_t>& pub, const RendezvousKey& key) {
  return std::equal(pub.begin(), pub.end(), key.pub.begin(), key.pub.end());
}

bool FillDestroyKeys(RealmVaultEntry& entry, const Realm& realm) {
  return Refill(
      entry.destroy, entry.buckets,
      [&](const RealmDestroyKey& had) { return SamePub(had.pub, realm.DestroyKey(had.bucket)); },
      [&](const Hash32& bucket) { return realm.DestroyKey(bucket); }, 0);
}

bool FillManagersKeys(uint32_t gen, RealmVaultEntry& entry, const base::Key32& doc_key) {
  return Refill(
      entry.managers, entry.buckets,
      [gen](const RealmDestroyKey& had) { return had.gen == gen || had.granted; },
      [&](const Hash32& bucket) { return ManagersDestroyKey(doc_key, bucket); }, gen);
}

}  // namespace tavry::vsync
