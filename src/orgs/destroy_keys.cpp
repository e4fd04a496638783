#include "orgs/destroy_keys.h"

#include "vsync/keys/key_deletion.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

// The granted element each bucket is deleted with, and whether it is a managers' key.
struct Choice {
  const vsync::RealmDestroyKey* element = nullptr;
  bool managers = false;
};

std::map<vsync::Hash32, const vsync::RealmDestroyKey*> Granted(
    const std::vector<vsync::RealmDestroyKey>& keys) {
  std::map<vsync::Hash32, const vsync::RealmDestroyKey*> out;
  for (const vsync::RealmDestroyKey& k : keys) {
    if (k.granted) out.emplace(k.bucket, &k);
  }
  return out;
}

// One choice per bucket of `entry`, in its order; none when a bucket has no key of the manager.
std::optional<std::vector<Choice>> Choose(uint32_t gen, const RealmManager& manager,
                                          const vsync::RealmVaultEntry& entry,
                                          const std::optional<base::Key32>& doc_key) {
  if (entry.node.addr.empty() || entry.buckets.empty()) return std::nullopt;
  const auto destroy = Granted(entry.destroy);
  const auto managers = Granted(entry.managers);
  std::vector<Choice> out;
  for (const vsync::Hash32& bucket : entry.buckets) {
    if (auto d = destroy.find(bucket);
        d != destroy.end() && manager.realm() &&
        vsync::SamePub(d->second->pub, vsync::DestroyPub(*manager.realm(), bucket))) {
      out.push_back({d->second, false});
      continue;
    }
    auto m = managers.find(bucket);
    if (m == managers.end() || !doc_key || m->second->gen != gen ||
        !vsync::SamePub(m->second->pub, vsync::ManagersPub(*doc_key, bucket))) {
      return std::nullopt;
    }
    out.push_back({m->second, true});
  }
  return out;
}

}  // namespace

std::optional<std::map<vsync::Hash32, RealmBucketKey>> DestroyKeysFor(
    uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry) {
  const std::optional<base::Key32> doc_key = manager.DocKey(gen);
  const std::optional<std::vector<Choice>> chosen = Choose(gen, manager, entry, doc_key);
  if (!chosen) return std::nullopt;
  std::map<vsync::Hash32, RealmBucketKey> out;
  for (const Choice& c : *chosen) {
    const vsync::Hash32& bucket = c.element->bucket;
    out[bucket] = {c.managers ? vsync::ManagersDestroyKey(*doc_key, bucket)
                              : manager.realm()->DestroyKey(bucket),
                   c.element->cert};
  }
  return out;
}

bool CanDestroy(uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry) {
  return Choose(gen, manager, entry, manager.DocKey(gen)).has_value();
}

}  // namespace tavry::orgs
