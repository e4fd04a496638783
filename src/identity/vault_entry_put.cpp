/*
 * Edits a person set in memory: a vault's entry is added, renamed, pointed at another node or
 * brought back after being forgotten, and a device's record follows the vaults it uses. Entries go
 * in through the set's Merge as one-entry sets, while device records are changed in place. Nothing
 * here saves the set; the bool results tell the caller whether it changed.
 */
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

vsync::PersonDevice* DeviceIn(vsync::PersonSet& set, const cloudproto::DeviceID& id) {
  for (vsync::PersonDevice& d : set.devices) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// The prior names after renaming from `old_name` to `new_name`, oldest first.
std::vector<std::string> PriorAfterRename(const std::vector<std::string>& prior,
                                          const std::string& old_name,
                                          const std::string& new_name) {
  // Prior {A, B} with C renamed to A gives {B, C}: the name now in use leaves the list and the one
  // given up goes last, so the cap drops the oldest.
  std::vector<std::string> names;
  for (const std::string& n : prior) {
    if (n != old_name && n != new_name) names.push_back(n);
  }
  if (!old_name.empty() && old_name != new_name) names.push_back(old_name);
  if (names.size() > kMaxPriorNames) names.erase(names.begin(), names.end() - kMaxPriorNames);
  return names;
}

}  // namespace

// Stamps are cleared on copies, so entries differing only in their times count as the same.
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
  // Decided before `e` takes over the held name, prior names and watches, which keeps a caller's
  // differing values from counting as a change below.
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

  // The keys go in first with zero stamps, so they claim no newer time than the held entry.
  vsync::VaultEntry keys = e;
  keys.added_at = keys.updated_at = 0;
  const bool merged = set.Merge(Holding(keys));

  // Read again as a copy, since the merge may have changed the entry and another follows.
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
  // An entry coming back from forgotten takes the caller's keys outright.
  if (cur2.forgotten_at != 0) {
    u.master = e.master;
    u.scopes = e.scopes;
  }
  u.updated_at = reconcile::StampAfter(cur2.updated_at);
  return set.Merge(Holding(u)) || merged;
}

bool DropForgottenFromSelf(vsync::PersonSet& set, const cloudproto::DeviceID& self) {
  vsync::PersonDevice* rec = DeviceIn(set, self);
  if (!rec) return false;
  std::vector<vsync::VaultDevice> kept;
  for (const vsync::VaultDevice& in : rec->in_vaults) {
    const vsync::VaultEntry* entry = set.Vault(in.vault);
    // A vault the set has no entry for is kept.
    if (!entry || !entry->Forgotten()) kept.push_back(in);
  }
  if (kept.size() == rec->in_vaults.size()) return false;
  rec->in_vaults = std::move(kept);
  rec->updated_at = reconcile::StampAfter(rec->updated_at);
  return true;
}

bool PutSelfInVault(vsync::PersonSet& set, const vsync::PersonDevice& self,
                    const vsync::VaultDevice& here, int64_t now) {
  vsync::PersonDevice* rec = DeviceIn(set, self.id);
  bool changed = false;
  if (!rec) {
    set.devices.push_back(self);
    rec = &set.devices.back();
    rec->added_at = rec->updated_at = now;
    changed = true;
  }
  bool edited = false;
  if (rec->name != self.name || rec->platform != self.platform) {
    rec->name = self.name;
    rec->platform = self.platform;
    edited = true;
  }
  bool listed = false;
  for (vsync::VaultDevice& in : rec->in_vaults) {
    if (in.vault != here.vault) continue;
    listed = true;
    if (in != here) {
      in = here;
      edited = true;
    }
  }
  if (!listed) {
    rec->in_vaults.push_back(here);
    edited = true;
  }
  // A record that already matches keeps its stamp.
  if (edited) rec->updated_at = reconcile::StampAfter(rec->updated_at);
  return changed || edited;
}

}  // namespace tavry::identity
