// An open vault seen from the organisation that claims it, on a device whose person owns or
// administers that organisation: the organisation's manager for the vault, who of the
// organisation is live in the vault, the organisation's groups offered to the vault, and the
// organisation's people as the vault sees them.
//
//   std::optional<VaultRealm> realm = VaultRealmManager(vault, person);   // none: not managed here
//   TAVRY_ASSIGN_OR_RETURN(auto offers, RealmGroupOffers(vault, person));
//
// Thread safety: any thread while the vault is open; managers are built afresh per call.
#ifndef TAVRY_TAVRY_HOST_REALM_VAULT_PEOPLE_H_
#define TAVRY_TAVRY_HOST_REALM_VAULT_PEOPLE_H_

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "base/unicode_class.h"
#include "membership/rights/records.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

inline constexpr char kNotManagedHere[] = "this vault is not one of a plan you manage";

// The organisation that claims a vault, as this person manages it.
struct VaultRealm {
  orgs::RealmManager manager;
  std::string org;  // the organisation's id at its hub
};

// The first current owner or admin membership of this person whose manager's organisation key is
// the vault's verified claim; none without a claim, a person folder or such a membership.
std::optional<VaultRealm> VaultRealmManager(reconcile::Coordinator& vault,
                                            reconcile::PersonContext& person);

// Whether the person id is on the vault's roster without having left, or is a current member of
// the home document in its own right (no origin).
bool PersonLiveHere(const membership::rights::Membership& home, const std::string& person);

// The highest rank the person holds in the vault among the counting members of the home
// document and the roster's entries of people who have not left; 0 when none.
int VaultRankOf(reconcile::Coordinator& vault, const std::string& person);

// The person ids of the group's people who are on the organisation, have synced and can be put
// in the vault's groups, sorted; empty when the home document does not load.
std::vector<std::string> RealmGroupPeopleHere(reconcile::Coordinator& vault,
                                              const vsync::RealmDoc& doc,
                                              const vsync::RealmGroup& group);

// JSON "id", "name", "realm", "used", "role".
struct RealmGroupOffer {
  std::string id, name, realm;
  bool used = false;  // the vault has a group of this id
  std::string role;   // the role the vault admits the group at; "" when not admitted
};
void WriteJson(base::JsonWriter& w, const RealmGroupOffer& o);

// The organisation's live groups by lower-cased name; empty when the vault is not managed here.
base::Result<std::vector<RealmGroupOffer>> RealmGroupOffers(reconcile::Coordinator& vault,
                                                            reconcile::PersonContext& person);

// JSON "invite", "name", "role", "inVault", "ready", "user" (left out when empty).
struct VaultRealmPerson {
  std::string invite, name, role;
  bool in_vault = false;
  bool ready = false;  // both the member key and the box key are known
  std::string user;
};
void WriteJson(base::JsonWriter& w, const VaultRealmPerson& p);

// The organisation's joined people not removed, by lower-cased name; empty when the vault is not
// managed here; the people document's and the home document's errors.
base::Result<std::vector<VaultRealmPerson>> VaultRealmPeople(reconcile::Coordinator& vault,
                                                             reconcile::PersonContext& person);

// Sorts rows by their `name` compared lower-cased, in byte order; equal ones keep their order.
template <typename T>
void ByLowerName(std::vector<T>& rows) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(base::ToLower(rows[i].name), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(rows.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// The vault folder's base name, as organisation log lines name a vault.
std::string VaultLabel(reconcile::Coordinator& vault);
// A person as organisation log lines name them: their name, else "somebody".
std::string PersonLabel(const std::string& name);
// A removal's failed places and its error as those lines write them: "[a, b]" and "<nil>".
std::string PlacesLabel(const base::Result<std::vector<std::string>>& removed);
std::string ErrorLabel(const base::Result<std::vector<std::string>>& removed);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULT_PEOPLE_H_
