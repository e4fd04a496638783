/*
 * Looks up and merges the records of a person set and brings the set into a fixed order. PutPhrase
 * and PutRealm find an entry by its identity, merge the incoming one into it and return whether
 * that changed something. PutRealm weighs generation first, then seed and age, and Normalize
 * reuses it to fold realms that share a key. The single-entry lookups return pointers into the
 * set's own vectors, so they must not be kept across a change to that vector.
 */
#include "vsync/person/person_set.h"

#include <algorithm>
#include <utility>

#include "vsync/person/internal/person_set_internal.h"

namespace tavry::vsync {

namespace {

// Of two homes the lowest non-empty address wins; for one address the target keeps its port.
bool HomeRule(const RealmEntry& source, RealmEntry& target) {
  if (source.home.addr.empty() || source.home == target.home) return false;
  // With target "b.example", source "a.example" wins and brings its port along; the reverse leaves
  // the target alone. An empty target takes any non-empty source.
  if (!target.home.addr.empty() && target.home.addr <= source.home.addr) return false;
  target.home = source.home;
  return true;
}

void TakeGeneration(const RealmEntry& e, RealmEntry& x) {
  x.seed = e.seed;
  x.gen = e.gen;
  x.names = e.names;
  x.prev_seed = e.prev_seed;
  x.prev_gen = e.prev_gen;
  x.gen_at = e.gen_at;
  // An entry that does not hold the root must not wipe out one that is held.
  if (!e.root.IsZero()) x.root = e.root;
  // A pending generation now reached or passed is dropped: with 3 pending, taking generation 3
  // clears it and taking 2 keeps it.
  if (x.gen >= x.pending_gen) {
    x.pending_seed = base::Key32();
    x.pending_gen = 0;
    x.pending_record.clear();
  }
}

// Same generation and seed: a later pending generation, a later previous seed, a lower home.
bool MergeSameGeneration(const RealmEntry& e, RealmEntry& x) {
  bool changed = false;
  // At generation 4 with 5 pending, an incoming 6 is taken and another 5 is not.
  if (e.pending_gen > x.pending_gen && e.pending_gen > x.gen) {
    x.pending_seed = e.pending_seed;
    x.pending_gen = e.pending_gen;
    x.pending_record = e.pending_record;
    changed = true;
  }
  if (x.gen_at < e.gen_at && !(x.prev_seed == e.prev_seed)) {
    x.prev_seed = e.prev_seed;
    x.prev_gen = e.prev_gen;
    x.gen_at = e.gen_at;
    changed = true;
  }
  // HomeRule stands first so that it runs even when `changed` is already true; the other way
  // round, || would skip it.
  return HomeRule(e, x) || changed;
}

}  // namespace

std::optional<vsync::Realm> RealmEntry::Previous() const {
  if (prev_seed.IsZero()) return std::nullopt;
  vsync::Realm previous{prev_seed, prev_gen, {}, {}};
  if (prev_gen > 0) {
    previous.names = names;
    previous.root = root;
  }
  return previous;
}

bool RealmEntry::SameKey(const RealmEntry& other) const {
  // As soon as either side has an org, org alone decides and hub is not compared: ("h1", "o") and
  // ("h2", "o") match. The hub counts only between two entries without an org.
  if (!org.empty() || !other.org.empty()) return org == other.org;
  return hub == other.hub;
}

const PersonDevice* PersonSet::Device(const std::array<uint8_t, 16>& id) const {
  auto it = std::find_if(devices.begin(), devices.end(),
                         [&](const PersonDevice& d) { return d.id == id; });
  return it == devices.end() ? nullptr : &*it;
}

const VaultEntry* PersonSet::Vault(const VaultID& id) const {
  auto it = std::find_if(vaults.begin(), vaults.end(),
                         [&](const VaultEntry& v) { return v.vault_id == id; });
  return it == vaults.end() ? nullptr : &*it;
}

bool PersonSet::Excludes(const std::array<uint8_t, 16>& device, const VaultID& vault) const {
  const PersonDevice* d = Device(device);
  return d != nullptr &&
         std::find(d->excluded.begin(), d->excluded.end(), vault) != d->excluded.end();
}

const RealmEntry* PersonSet::Realm(std::string_view hub, std::string_view org) const {
  RealmEntry key;
  key.hub = hub;
  key.org = org;
  auto it = std::find_if(realms.begin(), realms.end(),
                         [&](const RealmEntry& r) { return key.SameKey(r); });
  return it == realms.end() ? nullptr : &*it;
}

std::vector<RecoveryPhrase> PersonSet::LivePhrases() const {
  std::vector<RecoveryPhrase> live;
  std::copy_if(phrases.begin(), phrases.end(), std::back_inserter(live),
               [](const RecoveryPhrase& p) { return p.Live(); });
  return live;
}

bool PersonSet::PutPhrase(const RecoveryPhrase& phrase) {
  auto it = std::find_if(phrases.begin(), phrases.end(),
                         [&](const RecoveryPhrase& p) { return p.address == phrase.address; });
  if (it == phrases.end()) {
    RecoveryPhrase added = phrase;
    internal::MergePhrase(added, phrase);
    phrases.push_back(std::move(added));
    return true;
  }
  // The merge works in place, so the old values are copied first. A change is reported when one of
  // the six fields compared below differs.
  const RecoveryPhrase before = *it;
  internal::MergePhrase(*it, phrase);
  return !(it->writer == before.writer) || it->writer_gen != before.writer_gen ||
         it->retired_at != before.retired_at || it->created_at != before.created_at ||
         it->box_pub != before.box_pub || it->sign_pub != before.sign_pub;
}

bool PersonSet::PutRealm(const RealmEntry& e) {
  auto it =
      std::find_if(realms.begin(), realms.end(), [&](const RealmEntry& r) { return r.SameKey(e); });
  if (it == realms.end()) {
    realms.push_back(e);
    return true;
  }
  RealmEntry& x = *it;
  bool same_seed = e.seed == x.seed;
  // Rival seeds at one generation above 0 go by gen_at: at generation 3, 200 takes over from 100.
  // At generation 0 this does not apply and created_at decides further down.
  if (e.gen > x.gen || (e.gen == x.gen && e.gen > 0 && !same_seed && x.gen_at < e.gen_at)) {
    TakeGeneration(e, x);
    HomeRule(e, x);
    return true;
  }
  if (e.gen < x.gen) return HomeRule(e, x);
  if (same_seed) return MergeSameGeneration(e, x);
  // From here on the generations are equal and the seeds differ. At generation 0, an entry created
  // at 500 displaces one created at 900.
  if (!internal::OlderRealm(e, x)) return false;  // a losing rival hands over nothing
  RealmEntry displaced = std::exchange(x, e);
  // The swap replaced the home too, so the displaced one is offered again and the lower address
  // survives.
  HomeRule(displaced, x);
  return true;
}

namespace internal {

bool OlderRealm(const RealmEntry& a, const RealmEntry& b) {
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  // Equal ages fall to the seed bytes, so the choice does not depend on which entry came first.
  return LessBytes(a.seed, b.seed);
}

void FoldRealms(PersonSet& set) {
  if (set.realms.size() < 2) return;
  // PutRealm appends to set.realms, so the old entries are read from a separate vector. They go
  // back in list order, and those that share a key merge.
  std::vector<RealmEntry> former = std::move(set.realms);
  set.realms.clear();
  for (const RealmEntry& e : former) set.PutRealm(e);
}

// Entries with equal sort keys keep their relative order; only realms are merged here.
void Normalize(PersonSet& set) {
  set.version = 1;
  std::stable_sort(set.roots.begin(), set.roots.end(), [](const RootEntry& a, const RootEntry& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return LessBytes(a.root, b.root);
  });
  std::stable_sort(set.devices.begin(), set.devices.end(),
                   [](const PersonDevice& a, const PersonDevice& b) { return a.id < b.id; });
  for (PersonDevice& d : set.devices) {
    std::sort(d.excluded.begin(), d.excluded.end());
    std::stable_sort(d.in_vaults.begin(), d.in_vaults.end(),
                     [](const VaultDevice& a, const VaultDevice& b) { return a.vault < b.vault; });
  }
  std::stable_sort(
      set.vaults.begin(), set.vaults.end(),
      [](const VaultEntry& a, const VaultEntry& b) { return a.vault_id < b.vault_id; });
  std::stable_sort(
      set.phrases.begin(), set.phrases.end(),
      [](const RecoveryPhrase& a, const RecoveryPhrase& b) { return a.address < b.address; });
  // Folding has to come before the realms are sorted: it can replace an entry by one with the same
  // org but another hub, which changes its place.
  FoldRealms(set);
  std::stable_sort(set.memberships.begin(), set.memberships.end(),
                   [](const Membership& a, const Membership& b) { return a.org < b.org; });
  std::stable_sort(set.realms.begin(), set.realms.end(),
                   [](const RealmEntry& a, const RealmEntry& b) {
                     if (a.hub != b.hub) return a.hub < b.hub;
                     return a.org < b.org;
                   });
  for (VaultEntry& v : set.vaults) {
    std::stable_sort(
        v.scopes.begin(), v.scopes.end(),
        [](const ScopeKeysWire& a, const ScopeKeysWire& b) { return a.scope < b.scope; });
    std::stable_sort(v.watches.begin(), v.watches.end(),
                     [](const Watch& a, const Watch& b) { return a.id < b.id; });
  }
}

}  // namespace internal
}  // namespace tavry::vsync
