// Merge of two whole person sets, field by field.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>

#include "vsync/person/internal/person_set_internal.h"
#include "vsync/person/person_set.h"
#include "vsync/realm/internal/membership_merge.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::vsync {

namespace {

// Only grows, and one conflict adds one. Merging the same rival keys again counts them again,
// because the held key stays and still differs.
std::atomic<uint64_t> scope_key_conflicts{0};

// The earlier of two set stamps; an arriving 0 changes nothing, a stored 0 takes the arriving.
void TakeEarlier(int64_t& stored, int64_t arriving) {
  // Without the zero tests an unset stamp would count as the earliest. Stored 5 and arriving 3
  // give 3; stored 0 and arriving 3 also give 3.
  if (arriving != 0 && (stored == 0 || arriving < stored)) stored = arriving;
}

void MergeRoots(std::vector<RootEntry>& roots, const std::vector<RootEntry>& arriving) {
  for (const RootEntry& r : arriving) {
    // DecodePersonSet refuses a set with a root of another length, so letting one in would make
    // the encoded set unreadable.
    if (r.root.size() != 32) continue;
    bool held = std::any_of(roots.begin(), roots.end(),
                            [&](const RootEntry& s) { return s.root == r.root; });
    if (!held) roots.push_back(r);
  }
}

void MergeDevice(PersonDevice& s, const PersonDevice& a) {
  TakeEarlier(s.added_at, a.added_at);
  // A later record that carries 0 here cannot undo a revocation.
  s.revoked_at = std::max(s.revoked_at, a.revoked_at);
  if (a.updated_at > s.updated_at) {
    s.updated_at = a.updated_at;
    s.name = a.name;
    s.platform = a.platform;
    s.excluded = a.excluded;
    s.in_vaults = a.in_vaults;
  } else if (s.updated_at == 0 && s.in_vaults.empty()) {
    // Neither record is later here, so the stored list gives way only because it is empty.
    s.in_vaults = a.in_vaults;
  }
  // The two public keys move as a pair and without regard to updated_at, so an older record can
  // still supply them.
  if (s.box_pub == std::array<uint8_t, 32>{}) {
    s.box_pub = a.box_pub;
    s.sign_pub = a.sign_pub;
  }
}

void MergeDevices(std::vector<PersonDevice>& devices, const std::vector<PersonDevice>& arriving) {
  for (const PersonDevice& a : arriving) {
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const PersonDevice& d) { return d.id == a.id; });
    if (it == devices.end()) {
      devices.push_back(a);
    } else {
      MergeDevice(*it, a);
    }
  }
}

// The key ring decides the keys wholesale by its key generation.
void MergeKeys(VaultEntry& s, const VaultEntry& a) {
  // A higher generation replaces even what it lacks: ring 2 without a master over ring 1 with one
  // leaves no master.
  if (a.keyring.key_gen > s.keyring.key_gen) {
    s.keyring = a.keyring;
    s.master = a.master;
    s.scopes = a.scopes;
  } else if (a.keyring.key_gen == s.keyring.key_gen) {
    if (!s.master.has_value() && a.master.has_value()) s.master = a.master;
    s.scopes = internal::MergeScopeChains(s.scopes, a.scopes);
    // Within one generation the flag goes only from false to true, and bucket_admin_from comes
    // from the same side so that the two match.
    if (!s.keyring.buckets_bound && a.keyring.buckets_bound) {
      s.keyring.buckets_bound = true;
      s.keyring.bucket_admin_from = a.keyring.bucket_admin_from;
    }
  }
  // Stands outside the branches so that a claim can move even when a lower key generation brings
  // no keys.
  if (LaterClaim(s.keyring.realm_claim, a.keyring.realm_claim, s.vault_id)) {
    s.keyring.realm_claim = a.keyring.realm_claim;
  }
}

// Founders a wholesale replacement of the scope list would drop come back from the list before.
void KeepScopeFounders(std::vector<ScopeKeysWire>& scopes,
                       const std::vector<ScopeKeysWire>& before) {
  for (ScopeKeysWire& scope : scopes) {
    if (!scope.founder.empty()) continue;
    auto it = std::find_if(before.begin(), before.end(), [&](const ScopeKeysWire& b) {
      return b.scope == scope.scope && !b.founder.empty();
    });
    if (it != before.end()) scope.founder = it->founder;
  }
}

void MergeVault(VaultEntry& s, const VaultEntry& a) {
  // Taken before MergeKeys, which may replace the list that KeepScopeFounders needs to look back
  // into.
  const std::vector<ScopeKeysWire> scopes_before = s.scopes;
  TakeEarlier(s.added_at, a.added_at);
  if (a.updated_at > s.updated_at) {
    s.updated_at = a.updated_at;
    s.node = a.node;
    s.ws_port = a.ws_port;
    s.name = a.name;
    s.forgotten_at = a.forgotten_at;
    s.prior_names = a.prior_names;
  }
  // The earliest deletion wins together with its deleted_files: 100 against 200 stays 100. An
  // arriving 0 is no deletion and cannot clear one.
  if (a.deleted_at != 0 && (s.deleted_at == 0 || s.deleted_at > a.deleted_at)) {
    s.deleted_at = a.deleted_at;
    s.deleted_files = a.deleted_files;
  }
  s.watches = internal::MergeWatches(s.watches, a.watches);
  // A personal key has no stamp to compare, so byte order decides and both directions settle on
  // the same key.
  if (a.personal_key.has_value() &&
      (!s.personal_key.has_value() || internal::LessBytes(*a.personal_key, *s.personal_key))) {
    s.personal_key = a.personal_key;
  }
  MergeKeys(s, a);
  if (s.founder.empty()) s.founder = a.founder;
  KeepScopeFounders(s.scopes, scopes_before);
}

void MergeVaults(std::vector<VaultEntry>& vaults, const std::vector<VaultEntry>& arriving) {
  for (const VaultEntry& a : arriving) {
    auto it = std::find_if(vaults.begin(), vaults.end(),
                           [&](const VaultEntry& v) { return v.vault_id == a.vault_id; });
    if (it == vaults.end()) {
      vaults.push_back(a);
    } else {
      MergeVault(*it, a);
    }
  }
}

void MergeScope(ScopeKeysWire& p, const ScopeKeysWire& a) {
  for (const auto& [gen, key] : a.keys) {
    // emplace leaves a held generation as it is, so a different arriving key is counted and not
    // stored.
    auto [held, added] = p.keys.emplace(gen, key);
    if (!added && !(held->second == key)) scope_key_conflicts.fetch_add(1);
  }
  p.gen = std::max(p.gen, a.gen);
  if (p.bucket_admin.empty() && !a.bucket_admin.empty()) {
    p.bucket_admin = a.bucket_admin;
    p.bucket_admin_from = a.bucket_admin_from;
  }
  if (LaterClaim(p.realm_claim, a.realm_claim, p.vault)) p.realm_claim = a.realm_claim;
  if (p.founder.empty()) p.founder = a.founder;
}

}  // namespace

uint64_t ScopeKeyConflicts() { return scope_key_conflicts.load(); }

bool PersonSet::Merge(const PersonSet& other) {
  const Hash32 before = Fingerprint();
  MergeFrom(other);
  return Fingerprint() != before;
}

void PersonSet::MergeFrom(const PersonSet& other) {
  MergeRoots(roots, other.roots);
  MergeDevices(devices, other.devices);
  MergeVaults(vaults, other.vaults);
  if (other.recovery.has_value() &&
      (!recovery.has_value() || recovery->enabled_at < other.recovery->enabled_at)) {
    recovery = other.recovery;
  }
  for (const RecoveryPhrase& p : other.phrases) PutPhrase(p);
  for (const RealmEntry& e : other.realms) PutRealm(e);
  for (const Membership& m : other.memberships) internal::MergeMembership(memberships, m);
  // Must come after the folds, since MergeVault can fill in keys from a copy that was not
  // forgotten. It covers vaults that `other` lacks too, so a merge can report a change even with
  // an equal set.
  for (VaultEntry& v : vaults) {
    if (!v.Forgotten()) continue;
    v.master.reset();
    v.personal_key.reset();
    v.scopes.clear();
  }
}

bool PersonSet::PutMembership(const Membership& membership) {
  const Hash32 before = Fingerprint();
  internal::MergeMembership(memberships, membership);
  return Fingerprint() != before;
}

namespace internal {

std::vector<Watch> MergeWatches(const std::vector<Watch>& stored,
                                const std::vector<Watch>& arriving) {
  if (arriving.empty()) return stored;
  std::vector<Watch> result = stored;
  for (const Watch& a : arriving) {
    // Searches from the end, so of several watches with one id the last is compared and replaced;
    // equal times keep the stored one.
    auto it =
        std::find_if(result.rbegin(), result.rend(), [&](const Watch& w) { return w.id == a.id; });
    if (it == result.rend()) {
      result.push_back(a);
    } else if (a.updated_at > it->updated_at) {
      *it = a;
    }
  }
  return result;
}

std::vector<ScopeKeysWire> MergeScopeChains(const std::vector<ScopeKeysWire>& stored,
                                            const std::vector<ScopeKeysWire>& arriving) {
  // Held scopes keep their place and new ones are appended, so a new scope listed twice in
  // `arriving` folds into one.
  std::vector<ScopeKeysWire> result = stored;
  for (const ScopeKeysWire& a : arriving) {
    auto it = std::find_if(result.begin(), result.end(),
                           [&](const ScopeKeysWire& p) { return p.scope == a.scope; });
    if (it == result.end()) {
      result.push_back(a);
    } else {
      MergeScope(*it, a);
    }
  }
  return result;
}

}  // namespace internal
}  // namespace tavry::vsync
