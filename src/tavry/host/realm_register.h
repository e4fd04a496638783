// The organisation's register of its vaults, kept in its people document: each vault an
// organisation claims writes its own entry at the upkeep of a device of an owner or admin who
// holds it (name, node, buckets, how far it settled the organisation's changes, who of the
// organisation is in it), and owners and admins list the register from any device.
//
//   RegisterVault(vault, person, realm.manager, doc, settled_to);   // none when a step failed
//   TAVRY_ASSIGN_OR_RETURN(auto rows, RealmVaults(person, dir, org));
//
// An unchanged entry is written again only once a day, so that many vaults' upkeeps write the
// document about daily rather than at every run. A deleted vault is never registered again; a
// struck one comes back from a device that still holds it.
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_TAVRY_HOST_REALM_REGISTER_H_
#define TAVRY_TAVRY_HOST_REALM_REGISTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "membership/rights/records.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_role_names.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_vault_master.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

inline constexpr int64_t kRegisterDayMs = 86'400'000;

// The role the person id holds among the home document's current members of their own (no
// origin): the highest; none when there is no such member.
std::optional<std::string> PersonRoleHere(const membership::rights::Membership& home,
                                          const std::string& person);

// Who of `people` (the people document's) is in the vault or invited to it, from the home
// document and the vault's sent invitations; people removed from the plan are left out.
std::map<std::string, vsync::RealmVaultMember> VaultPeopleReport(
    const membership::rights::Membership& home, const std::map<std::string, RealmSent>& sent,
    const std::map<std::string, vsync::RealmPerson>& people);

// What a vault registers of itself.
struct VaultFacts {
  std::string vault;  // 32 lower-case hex digits
  std::string name;   // the folder's base name
  vsync::NodeRef node;
  std::vector<vsync::Hash32> buckets;  // the home bucket first
  std::map<std::string, vsync::RealmVaultMember> people;
  // How far this upkeep settled the organisation's changes (0 when there were none); none when
  // it did not settle everything.
  std::optional<int64_t> settled_to;
  int64_t bytes = 0;
  int64_t measured_at = 0;  // 0: not measured
};

// Writes `facts` into the register of `doc` at `now`; whether the document needs writing. A
// deleted entry is left alone; an unchanged one is rewritten only a day after the later of its
// settling and measuring times.
bool RegisterIn(vsync::RealmDoc& doc, const VaultFacts& facts, int64_t now);

// Registers the open vault through `manager`, its people reported from the document each edit
// reads; nothing is asked of the node when `read`, the document as this upkeep read it, needs
// no write. The document as written, when this call wrote it; a failure is logged.
std::optional<orgs::RealmDocument> RegisterVault(reconcile::Coordinator& vault,
                                                 reconcile::PersonContext& person,
                                                 const orgs::RealmManager& manager,
                                                 const vsync::RealmDoc& read,
                                                 std::optional<int64_t> settled_to);

// One register row as the page shows it. JSON keys in the order of the fields; "keysOwed" left
// out when false.
struct RealmVaultView {
  std::string vault, name;
  int64_t bytes = 0, measured_at = 0, settled_at = 0;
  bool behind = false;     // the organisation changed something for the vault since it settled
  bool here = false;       // this person's vault list holds it
  bool deletable = false;  // this manager holds the destroy keys of its buckets
  bool keys_owed = false;  // its sealed master names somebody no longer a recipient
  std::map<std::string, vsync::RealmVaultMember> people;
};
void WriteJson(base::JsonWriter& w, const RealmVaultView& v);

// Whether the manager reading the register could delete the entry's vault.
using DeletableTest = std::function<bool(const vsync::RealmVaultEntry&)>;

// The live register rows of `doc`, `here` naming the vaults this person holds, keys owed as
// `owners` stand, sorted by lower-cased name.
std::vector<RealmVaultView> RegisterRows(const vsync::RealmDoc& doc,
                                         const std::vector<std::string>& here,
                                         const PlanOwners& owners, const DeletableTest& deletable);

// The organisation `org`'s live vaults for the person of `dir`; the manager's and the people
// document's errors unchanged.
base::Result<std::vector<RealmVaultView>> RealmVaults(reconcile::PersonContext& person,
                                                      const std::string& dir,
                                                      const std::string& org);

// Strikes `vault` (its register key) from the register: orgs::kOwnerOnlyText for an admin; a vault
// the register lacks or already struck changes nothing. The manager's and the edit's errors.
base::Result<void> StrikeRealmVault(reconcile::PersonContext& person, const std::string& dir,
                                    const std::string& org, const std::string& vault);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_REGISTER_H_
