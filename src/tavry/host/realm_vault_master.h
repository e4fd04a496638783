// Every vault of an organisation kept within its owners' reach, at the end of the vault's
// organisation upkeep: a device holding the vault master seals it to the owners' shared box key
// in the vault's register entry (rotating the master first when somebody the copy was made for
// is no longer a recipient), an owner's device without the master takes a current copy up, the
// organisation's owners become owners of the vault, and a newer claim the organisation signed on
// the vault reaches the keyring.
//
//   SettleRealmVaultMaster(vault, realm.manager, doc);   // doc: the upkeep's read
//   SettleRealmOwnersHere(vault, person, realm.manager, doc);
//   TakeRealmClaim(vault, doc);
//
// Owners are those the owners' part of the people document lists (the membership service's
// owners, recorded by an owner's device): admins can write the people document, so its
// "role": "owner" alone hands nobody the owner role here. Where that part cannot be opened (an
// admin's device) the people document's owners stand in only for the register's bookkeeping,
// which is never followed to rotate a master or hand one out.
//
// Thread safety: any thread while the vault is open; the keyring changes only under the
// vault's keys lock (its sync lock taken for writing).
#ifndef TAVRY_TAVRY_HOST_REALM_VAULT_MASTER_H_
#define TAVRY_TAVRY_HOST_REALM_VAULT_MASTER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "membership/rights/records.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/owner_envelope.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

inline constexpr int64_t kOwnerInviteEveryMs = 604'800'000;  // 7 days

// The owners' shared box public key and the organisation generation it belongs to.
struct OwnersBox {
  vsync::PubKey pub{};
  uint32_t gen = 0;
};
// From the organisation's keys on an owner's device, else from this device's pin of the
// organisation's chain; none without either.
std::optional<OwnersBox> RealmOwnersBox(const orgs::RealmManager& manager);

// The organisation's current owners by invite id. `listed`: they come from the owners' part; else
// from the people document's roles, on a device that cannot open that part.
struct PlanOwners {
  std::set<std::string> invites;
  bool listed = false;
};
PlanOwners OwnersOf(const orgs::RealmManager& manager, const vsync::RealmDoc& doc);

// The invite id of the person whose user id is that of the founder key of the home document;
// empty without a founder key or such a person.
std::string FounderInvite(const membership::rights::Membership& home,
                          const std::map<std::string, vsync::RealmPerson>& people);

// Whom a sealed master is kept for: the current owners, and the vault founder's person while on
// the plan; sorted, each once.
std::vector<std::string> MasterRecipients(const PlanOwners& owners, const vsync::RealmDoc& doc,
                                          const std::string& founder);
// Whether the entry's sealed master names somebody who is no longer a recipient, the founder
// being the one the entry records. The register shows this as keys owed, and a master-holding
// device rotates the master past them.
bool MasterOwed(const vsync::RealmVaultEntry& entry, const PlanOwners& owners,
                const vsync::RealmDoc& doc);

// The master in the entry, when an owner's device may take it up: sealed to the current owners'
// box generation for current recipients only, it opens with the organisation's owners' box pair
// for this vault, and the bucket-admin key it derives is `admin_pub`, the vault's current one
// (anyone holding the public box key can seal a master; adopting theirs would re-key the vault
// under a master of their choosing). The opening's error, or "not the vault's current master".
base::Result<vsync::VaultMaster> MasterToTakeUp(const vsync::RealmVaultEntry& entry,
                                                const vsync::Realm& realm,
                                                const std::vector<std::string>& recipients,
                                                const vsync::VaultID& vault,
                                                const std::vector<uint8_t>& admin_pub);

// Each step decides from `doc`, the people document as the vault's upkeep read it; a write
// recomputes from the document it edits.
//
// Seals the master into the register or takes a copy up; failures are logged.
void SettleRealmVaultMaster(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
                            const vsync::RealmDoc& doc);
// On a device holding the master and run for an owner: every other owner of the organisation
// who has synced is made an owner of the vault when live in it (each current member key set to
// "owner"), else invited at "owner", again at most once every 7 days. Failures are logged.
void SettleRealmOwnersHere(reconcile::Coordinator& vault,
                           const std::shared_ptr<reconcile::PersonContext>& person,
                           const orgs::RealmManager& manager, const vsync::RealmDoc& doc);
// Takes the register's newer claim into "keyring.json" and the keyring; failures are logged.
void TakeRealmClaim(reconcile::Coordinator& vault, const vsync::RealmDoc& doc);

// Rotates the vault master to a fresh one under the keys lock.
base::Result<void> RotateMasterForRealm(reconcile::Coordinator& vault);
// Makes this device an owner replica of the vault from `master` at key generation `epoch`.
base::Result<void> AdoptRealmMaster(reconcile::Coordinator& vault, uint16_t epoch,
                                    const base::Key32& master);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULT_MASTER_H_
