#include "orgs/chain_carry.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/log.h"
#include "base/path.h"
#include "orgs/chain_pins.h"
#include "orgs/chain_publish.h"
#include "orgs/claim_admission.h"
#include "orgs/front_entries.h"
#include "orgs/node_chain.h"
#include "orgs/org_node.h"
#include "orgs/own_realm.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "orgs/verified_chain.h"
#include "reconcile/coordinator/ring_door.h"
#include "vsync/realm/realm_link.h"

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

void LogCarry(const CarriedVault& vault, const base::Error& error) {
  base::Logf("[sync] realm: the plan's chain at {}'s node: {}", vault.name, error.Text());
}

// The person's own organisation has no membership service, so no upkeep publishes its chain,
// yet every vault this person makes carries its claim: without a chain at the vault's node no
// joiner could check that claim, and no link to the vault could be taken. Generation 0 is minted
// from the own organisation's keys and kept there, once.
void CarryOwnChain(reconcile::PersonContext& person, const std::string& dir,
                   const vsync::PubKey& realm, const CarriedVault& vault) {
  const std::optional<vsync::Realm> own = PeekOwnRealm(person, dir);
  if (!own || !own->Generation0() || own->ID32() != realm || vault.node.addr.empty()) return;
  base::Result<std::vector<vsync::RealmRecord>> held = NodeChain(vault.node, realm);
  if (!held.ok()) return LogCarry(vault, held.error());
  if (!held->empty()) return;
  std::vector<vsync::Hash32> set = RegisterSet(realm, vsync::RealmDoc{}, own->seed);
  const vsync::RealmLink link = vsync::LinkFor(*own, nullptr, set, 0, false);
  const std::vector<vsync::RealmRecord> first = {RecordOf(link, *own, std::move(set))};
  if (auto put = PutNodeChain(vault.node, first, link.list); !put.ok()) {
    LogCarry(vault, put.error());
  }
}

}  // namespace

void CarryRealmChain(reconcile::PersonContext& person, const std::string& dir,
                     const CarriedVault& vault) {
  std::optional<ClaimForm> form = ReadClaimForm(vault.claim);
  if (!form || dir.empty()) return;
  std::optional<vsync::Membership> m = MembershipOfRealm(person, dir, form->realm);
  if (!m) return CarryOwnChain(person, dir, form->realm, vault);
  if (m->home.addr.empty() || Unknown(m->list)) return;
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
  if (!put.ok()) LogCarry(vault, put.error());
}

void CarryRealmChain(reconcile::Coordinator& vault, reconcile::PersonContext& person) {
  vsync::KeyringPtr ring = reconcile::RingDoor::Current(vault);
  if (ring == nullptr) return;
  CarriedVault carried{ring->RealmClaim(), NodeRefOf(vault, person), base::BasePath(vault.Root())};
  CarryRealmChain(person, PersonDir(person), carried);
}

}  // namespace tavry::orgs
