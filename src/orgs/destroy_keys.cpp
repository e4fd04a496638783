#include "orgs/destroy_keys.h"

#include <functional>

#include "vsync/keys/key_deletion.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

// Whether a granted element is the manager's own key for its bucket; `managers` for an element of
// the managers' list.
using Fits = std::function<bool(const vsync::RealmDestroyKey& element, bool managers)>;

std::map<vsync::Hash32, const vsync::RealmDestroyKey*> Granted(
    const std::vector<vsync::RealmDestroyKey>& keys) {
  std::map<vsync::Hash32, const vsync::RealmDestroyKey*> out;
  for (const vsync::RealmDestroyKey& k : keys) {
    if (k.granted) out.emplace(k.bucket, &k);
  }
  return out;
}

// Whether every bucket of `entry` has a granted element that fits: the destroy key for an owner
// first, else the managers' key of document generation `gen`, held as `doc_key`.
bool Choose(uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry,
            const std::optional<base::Key32>& doc_key, const Fits& fits) {
  if (entry.node.addr.empty() || entry.buckets.empty()) return false;
  const auto destroy = Granted(entry.destroy);
  const auto managers = Granted(entry.managers);
  for (const vsync::Hash32& bucket : entry.buckets) {
    if (auto d = destroy.find(bucket);
        d != destroy.end() && manager.realm() && fits(*d->second, false)) {
      continue;
    }
    auto m = managers.find(bucket);
    if (m == managers.end() || !doc_key || m->second->gen != gen || !fits(*m->second, true)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::map<vsync::Hash32, RealmBucketKey>> DestroyKeysFor(
    uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry) {
  const std::optional<base::Key32> doc_key = manager.DocKey(gen);
  std::map<vsync::Hash32, RealmBucketKey> out;
  // Each pair is derived once, and its public half tells whether the element is the manager's.
  const bool all =
      Choose(gen, manager, entry, doc_key, [&](const vsync::RealmDestroyKey& k, bool managers) {
        vsync::RendezvousKey key = managers ? vsync::ManagersDestroyKey(*doc_key, k.bucket)
                                            : manager.realm()->DestroyKey(k.bucket);
        if (!vsync::SamePub(k.pub, key.pub)) return false;
        out[k.bucket] = {std::move(key), k.cert};
        return true;
      });
  if (!all) return std::nullopt;
  return out;
}

bool CanDestroy(uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry) {
  const std::optional<base::Key32> doc_key = manager.DocKey(gen);
  return Choose(gen, manager, entry, doc_key, [&](const vsync::RealmDestroyKey& k, bool managers) {
    return vsync::SamePub(k.pub, managers ? vsync::ManagersPub(*doc_key, k.bucket)
                                          : vsync::DestroyPub(*manager.realm(), k.bucket));
  });
}

}  // namespace tavry::orgs
