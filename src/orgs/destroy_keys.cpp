#include "orgs/destroy_keys.h"

#include "vsync/keys/key_deletion.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

std::map<vsync::Hash32, const vsync::RealmDestroyKey*> Granted(
    const std::vector<vsync::RealmDestroyKey>& keys) {
  std::map<vsync::Hash32, const vsync::RealmDestroyKey*> out;
  for (const vsync::RealmDestroyKey& k : keys) {
    if (k.granted) out.emplace(k.bucket, &k);
  }
  return out;
}

}  // namespace

std::optional<std::map<vsync::Hash32, RealmBucketKey>> DestroyKeysFor(
    uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry) {
  if (entry.node.addr.empty() || entry.buckets.empty()) return std::nullopt;
  const auto destroy = Granted(entry.destroy);
  const auto managers = Granted(entry.managers);
  const std::optional<base::Key32> doc_key = manager.DocKey(gen);
  std::map<vsync::Hash32, RealmBucketKey> out;
  for (const vsync::Hash32& bucket : entry.buckets) {
    if (auto d = destroy.find(bucket); d != destroy.end() && manager.realm()) {
      vsync::RendezvousKey key = manager.realm()->DestroyKey(bucket);
      if (vsync::SamePub(d->second->pub, key)) {
        out[bucket] = {std::move(key), d->second->cert};
        continue;
      }
    }
    auto m = managers.find(bucket);
    if (m == managers.end() || !doc_key || m->second->gen != gen) return std::nullopt;
    vsync::RendezvousKey key = vsync::ManagersDestroyKey(*doc_key, bucket);
    if (!vsync::SamePub(m->second->pub, key)) return std::nullopt;
    out[bucket] = {std::move(key), m->second->cert};
  }
  return out;
}

}  // namespace tavry::orgs
