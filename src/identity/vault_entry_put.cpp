#include "identity/vault_entry_put.h"

#include <algorithm>

#include "base/clock.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::identity {
namespace {

vsync::PersonSet Holding(const vsync::VaultEntry& entry) {
  vsync::PersonSet one;
  one.version = 1;
  one.vaults.push_back(entry);
  return one;
}

// The prior names after renaming from `old_name` to `new_name`, oldest first.
std::vector<std::string> PriorAfterRename(const std::vector<std::string>& prior,
                                          const std::string& old_name,
                                          const std::string& new_name) {
  std::vector<std::string> names;
  for (const std::string& n : prior) {
    if (n != old_name && n != new_name) names.push_back(n);
  }
  if (!old_name.empty() && old_name != new_name) names.push_back(old_name);
  if (names.size() > kMaxPriorNames) names.erase(names.begin(), names.end() - kMaxPriorNames);
  return names;
}

}  // namespace

bool SameVaultEntry(const vsync::VaultEntry& a, const vsync::VaultEntry& b) {
  vsync::VaultEntry x = a, y = b;
  x.added_at = x.updated_at = y.added_at = y.updated_at = 0;
  return Holding(x).Fingerprint() == Holding(y).Fingerprint();
}

bool PutVaultEntry(vsync::PersonSet& set, bool name_claim, vsync::VaultEntry e) {
  const int64_t now = base::NowUnixMillis();
  const vsync::VaultEntry* cur = set.Vault(e.vault_id);
  if (!cur) {
    e.added_at = e.updated_at = now;
    return set.Merge(Holding(e));
  }
  if (cur->Deleted()) return false;
  const bool rename = name_claim && !e.name.empty() && e.name != cur->name;
  const std::string new_name = e.name;
  e.name = cur->name;
  e.prior_names = cur->prior_names;
  e.watches = cur->watches;
  if (e.node.empty()) {
    e.node = cur->node;
    e.ws_port = cur->ws_port;
  }
  if (!rename && SameVaultEntry(*cur, e)) return false;

  vsync::VaultEntry keys = e;
  keys.added_at = keys.updated_at = 0;
  const bool merged = set.Merge(Holding(keys));

  const vsync::VaultEntry cur2 = *set.Vault(e.vault_id);
  if (e.node == cur2.node && e.ws_port == cur2.ws_port && cur2.forgotten_at == 0 && !rename) {
    return merged;
  }
  vsync::VaultEntry u = cur2;
  if (rename) {
    u.name = new_name;
    u.prior_names = PriorAfterRename(cur2.prior_names, cur2.name, new_name);
  }
  u.node = e.node;
  u.ws_port = e.ws_port;
  u.forgotten_at = 0;
  if (cur2.forgotten_at != 0) {
    u.master = e.master;
    u.scopes = e.scopes;
  }
  u.updated_at = reconcile::StampAfter(cur2.updated_at);
  return set.Merge(Holding(u)) || merged;
}

}  // namespace tavry::identity
