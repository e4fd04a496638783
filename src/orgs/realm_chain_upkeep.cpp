/*
 * Keeps one membership in step with its organisation's chain. An owner first publishes, takes over
 * and rotates generations as needed; then, whatever the role, the chain is read from the home
 * node, verified and pinned. Owner steps come first so that the read can already see what they
 * published. Failures are logged and end only their own step, and the caller gets back either the
 * membership unchanged or a copy with the new pin.
 */
#include "orgs/realm_chain_upkeep.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "identity/person_lock.h"
#include "orgs/chain_pins.h"
#include "orgs/chain_publish.h"
#include "orgs/owner_envelope_take.h"
#include "orgs/person_cache.h"
#include "orgs/realm_rotation.h"
#include "orgs/rotation_finish.h"
#include "orgs/verified_chain.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {
namespace {

// Whether this person's entry of `org` holds a generation made but not committed: a rotation
// that failed after storing it, which the person set keeps across restarts.
bool PendingHeld(reconcile::PersonContext& person, const std::string& dir, const std::string& org) {
  auto set = identity::PeekPersonSetLocked(person, dir);
  // A person set that cannot be read counts as holding nothing pending, so by itself it starts no
  // rotation.
  if (!set.ok()) return false;
  return std::any_of((*set)->realms.begin(), (*set)->realms.end(), [&](const vsync::RealmEntry& e) {
    return e.org == org && e.pending_gen != 0;
  });
}

// The steps run in order, each whether or not the one before it succeeded.
void OwnerSteps(reconcile::PersonContext& person, const std::string& dir,
                const vsync::Membership& m) {
  const std::string& name = m.owner_name;
  if (auto published = PublishRealmChain(person, dir, m); !published.ok()) {
    base::Logf("[sync] realm: {}'s plan's chain: {}", name, published.error().Text());
  }
  // Without a readable root only the envelope step is passed over.
  if (std::optional<base::Key32> root = RootSecret(dir)) {
    if (auto taken = TakeOwnerEnvelope(person, dir, *root, m); !taken.ok()) {
      base::Logf("[sync] realm: {}'s plan's generation for this owner: {}", name,
                 taken.error().Text());
    }
  }
  // A stored pending generation is reason enough to rotate, so an attempt cut short is taken up
  // again even when no rotation is owed. ErrAnotherOwner is left out of the log.
  if (RotationOwed(dir, m.org) || PendingHeld(person, dir, m.org)) {
    if (auto moved = RotateRealm(person, dir, m.org);
        !moved.ok() && !base::Is(moved.error(), ErrAnotherOwner)) {
      base::Logf("[sync] realm: moving {}'s plan to its next generation: {}", name,
                 moved.error().Text());
    }
  }
  if (auto finished = FinishRotation(person, dir, m.org); !finished.ok()) {
    base::Logf("[sync] realm: carrying {}'s plan's generation through: {}", name,
               finished.error().Text());
  }
}

vsync::Membership PinStep(const vsync::Membership& m, const vsync::PubKey& realm) {
  // Remembered before the look-up, so a pin known only from the membership can still be the one
  // the chain is checked against.
  if (m.chain) RememberPin(realm, *m.chain);
  const std::optional<vsync::RealmChainPin> held = PinOf(realm);
  base::Result<VerifiedRead> read =
      VerifiedChain(m.home, held ? held->gen : 0, held ? &*held : nullptr, m.list);
  if (!read.ok()) {
    base::Logf("[sync] realm: {}'s plan's chain: {}", m.owner_name, read.error().Text());
    return m;
  }
  const vsync::RealmChainPin pin = vsync::PinOf(read->chain);
  RememberPin(realm, pin);
  // Generation and head must both match for the membership to stay as it is, `updated_at`
  // included; the same generation with another head yields a new copy.
  if (m.chain && m.chain->gen == pin.gen && m.chain->head == pin.head) return m;
  vsync::Membership next = m;
  next.chain = pin;
  next.tag_key = pin.tag;
  next.updated_at = reconcile::StampAfter(m.updated_at);
  base::Logf("[sync] realm: {}'s plan is at generation {}", m.owner_name, pin.gen);
  return next;
}

}  // namespace

vsync::Membership SettleRealmChain(reconcile::PersonContext& person, const std::string& dir,
                                   const vsync::Membership& membership) {
  // The length check also guards the copy below, which writes into a fixed-size key.
  if (membership.Ended() || membership.realm_pub.size() != 32 || membership.home.addr.empty()) {
    return membership;
  }
  vsync::PubKey realm;
  std::copy(membership.realm_pub.begin(), membership.realm_pub.end(), realm.begin());
  if (membership.role == "owner") OwnerSteps(person, dir, membership);
  return PinStep(membership, realm);
}

}  // namespace tavry::orgs
