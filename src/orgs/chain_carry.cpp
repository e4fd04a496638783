#include "orgs/chain_carry.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/log.h"
#include "base/path.h"
#include "orgs/chain_pins.h"
#include "orgs/claim_admission.h"
#include "orgs/front_entries.h"
#include "orgs/node_chain.h"
#include "orgs/org_node.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "orgs/verified_chain.h"
#include "reconcile/coordinator/ring_door.h"

namespace tavry::orgs {

namespace {

// The membership of `dir` whose organisation key is `realm`, a live one before an ended one.
std::optional<vsync::Membership> MembershipOfRealm(reconcile::PersonContext& person,
                                                   const std::string& dir,
                                                   const vsync::PubKey& realm) {
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = PersonSnapshot(person, dir);
  if (!set.ok()) return std::nullopt;
  std::optional<vsync::Membership> found;
  for (const vsync::Membership& m : (*set)->memberships) {
    if (!std::equal(m.realm_pub.begin(), m.realm_pub.end(), realm.begin(), realm.end())) continue;
    if (!found || (found->Ended() && !m.Ended())) found = m;
  }
  return found;
}

}  // namespace

void CarryRealmChain(reconcile::PersonContext& person, const std::string& dir,
                     const CarriedVault& vault) {
  std::optional<ClaimForm> form = ReadClaimForm(vault.claim);
  if (!form || dir.empty()) return;
  std::optional<vsync::Membership> m = MembershipOfRealm(person, dir, form->realm);
  if (!m || m->home.addr.empty() || Unknown(m->list)) return;
  if (vault.node.addr.empty() || vault.node.addr == m->home.addr) return;
  base::Result<std::vector<vsync::RealmRecord>> chain = NodeChain(m->home, m->list);
  if (!chain.ok() || chain->empty()) return;
  const std::optional<vsync::RealmChainPin> pin = PinOf(form->realm);
  base::Result<VerifiedRead> read =
      CheckChain(m->home.addr, std::move(chain).value(), pin ? pin->gen : 0, pin ? &*pin : nullptr,
                 form->realm);
  base::Result<void> put = read.ok() ? PutNodeChain(vault.node, read->records, m->list)
                                     : base::Result<void>(read.error());
  if (read.ok()) RememberPin(form->realm, vsync::PinOf(read->chain));
  if (!put.ok()) {
    base::Logf("[sync] realm: the plan's chain at {}'s node: {}", vault.name, put.error().Text());
  }
}

void CarryRealmChain(reconcile::Coordinator& vault, reconcile::PersonContext& person) {
  vsync::KeyringPtr ring = reconcile::RingDoor::Current(vault);
  if (ring == nullptr) return;
  CarriedVault carried{ring->RealmClaim(), NodeRefOf(vault, person), base::BasePath(vault.Root())};
  CarryRealmChain(person, PersonDir(person), carried);
}

}  // namespace tavry::orgs
