#include "orgs/own_realm.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "reconcile/coordinator/ring_door.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::orgs {
namespace {

base::Key32 NewSeed() {
  base::Key32 seed;
  base::RandomBytes(std::span<uint8_t>(seed.data(), 32));
  return seed;
}

// Puts `entry` into the set and finds the entry `pick` chooses afterwards; publishes a change.
std::optional<vsync::RealmEntry> Put(
    reconcile::PersonContext& person, const std::string& dir, const vsync::RealmEntry& entry,
    const std::function<const vsync::RealmEntry*(const vsync::PersonSet&)>& pick) {
  auto updated = identity::UpdatePersonSet(
      person, dir, [&](vsync::PersonSet& set) { return set.PutRealm(entry); });
  if (!updated.ok()) return std::nullopt;
  if (updated->saved) identity::PublishPersonEverywhere(person, dir);
  const vsync::RealmEntry* kept = pick(updated->set);
  if (kept == nullptr) return std::nullopt;
  return *kept;
}

}  // namespace

const vsync::RealmEntry* OwnEntryOf(const vsync::PersonSet& set) {
  for (const vsync::RealmEntry& r : set.realms) {
    if (r.hub.empty() && r.org.empty()) return &r;
  }
  return nullptr;
}

const vsync::RealmEntry* EntryOfOrg(const vsync::PersonSet& set, std::string_view org) {
  for (const vsync::RealmEntry& r : set.realms) {
    if (r.org == org) return &r;
  }
  return nullptr;
}

std::optional<vsync::Realm> PeekOwnRealm(reconcile::PersonContext& person, const std::string& dir) {
  if (dir.empty()) return std::nullopt;
  auto set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return std::nullopt;
  const vsync::RealmEntry* own = OwnEntryOf(*set);
  if (own == nullptr) return std::nullopt;
  return own->Realm();
}

std::optional<vsync::Realm> OwnRealmIn(reconcile::PersonContext& person, const std::string& dir) {
  if (dir.empty()) return std::nullopt;
  if (auto own = PeekOwnRealm(person, dir)) return own;
  vsync::RealmEntry entry;
  entry.seed = NewSeed();
  entry.created_at = base::NowUnixMillis();
  auto kept = Put(person, dir, entry, OwnEntryOf);
  if (!kept) return std::nullopt;
  return kept->Realm();
}

std::optional<vsync::PubKey> RealmClaimOf(const vsync::Keyring& ring) {
  return vsync::VerifyRealmClaim(ring.RealmClaim(), ring.vault_id());
}

std::optional<vsync::PubKey> RealmClaim(reconcile::Coordinator& vault) {
  vsync::KeyringPtr ring = reconcile::RingDoor::Current(vault);
  if (ring == nullptr) return std::nullopt;
  return RealmClaimOf(*ring);
}

std::optional<vsync::RealmEntry> SettleRealm(reconcile::PersonContext& person,
                                             const std::string& dir, std::string_view hub,
                                             std::string_view org, bool own,
                                             const vsync::RealmEntry* owners) {
  if (org.empty() || dir.empty()) return std::nullopt;
  auto set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return std::nullopt;
  auto pick = [&](const vsync::PersonSet& s) { return own ? OwnEntryOf(s) : EntryOfOrg(s, org); };
  vsync::RealmEntry entry;
  if (const vsync::RealmEntry* held = pick(*set)) {
    entry = *held;
  } else if (!own && owners != nullptr && owners->org == org) {
    if (owners->gen > 0 || owners->seed.IsZero()) return std::nullopt;
    entry = *owners;
  } else {
    entry.seed = NewSeed();
    if (!own) {
      entry.hub = hubaccount::TrimHub(hub);
      entry.org = std::string(org);
    }
    entry.created_at = base::NowUnixMillis();
  }
  return Put(person, dir, entry, pick);
}

}  // namespace tavry::orgs
