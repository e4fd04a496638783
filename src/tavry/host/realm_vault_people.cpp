/*
 * Joins an organization's people document with a vault's own membership, to tell which
 * organization a person manages the vault for, who of its people is in the vault and at what rank,
 * and which groups can be offered there. VaultRealmPeople and RealmGroupOffers both start from
 * VaultRealmManager and return an empty list, not an error, when it finds no organization. User
 * ids link the two sides; invite ids identify people only within the document. The label helpers
 * at the end turn names and results into text.
 */
#include "tavry/host/realm_vault_people.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "base/unicode_class.h"
#include "membership/rights/roles.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "orgs/front_entries.h"
#include "orgs/own_realm.h"
#include "orgs/person_cache.h"
#include "people/roster.h"
#include "tavry/host/realm_access.h"

namespace tavry {
namespace {

namespace rights = membership::rights;

base::Result<membership::HomeRights::Reading> HomeReadingOf(reconcile::Coordinator& vault) {
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  // Absent HomeRights becomes an error, so callers handle it like a failed read.
  if (home == nullptr) return base::Error::New("this vault's membership is not read here");
  return home->HomeReading();
}

bool Known(const vsync::PubKey& key) { return !orgs::Unknown(key); }

}  // namespace

std::optional<VaultRealm> VaultRealmManager(reconcile::Coordinator& vault,
                                            reconcile::PersonContext& person) {
  std::optional<vsync::PubKey> claim = orgs::RealmClaim(vault);
  const std::string dir = orgs::PersonDir(person);
  if (!claim || dir.empty()) return std::nullopt;
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = orgs::PersonSnapshot(person, dir);
  if (!set.ok() || *set == nullptr) return std::nullopt;
  for (const vsync::Membership& m : (*set)->memberships) {
    // Only a current owner or admin membership can yield a manager; any other role is passed over,
    // even in the organization that claimed the vault.
    if (m.Ended() || (m.role != "owner" && m.role != "admin")) continue;
    base::Result<orgs::RealmManager> manager = orgs::RealmManager::Of(person, dir, m.org);
    // A membership whose manager cannot be built is skipped, so that one failing organization does
    // not hide the matching one.
    if (!manager.ok()) continue;
    std::optional<vsync::PubKey> pub = manager->RealmPub();
    // The match is on the organization key in the vault's claim, not on a name or id, and the
    // first match ends the search.
    if (pub && *pub == *claim) return VaultRealm{*std::move(manager), m.org};
  }
  return std::nullopt;
}

bool PersonLiveHere(const rights::Membership& home, const std::string& person) {
  // VaultRealmPeople passes the document's user id unchecked, and it can be empty; such a person
  // is not live.
  if (person.empty()) return false;
  // A roster row marked as left does not settle the answer: the member records below are still
  // searched, and one active record with an empty origin is enough.
  if (auto it = home.roster.find(person); it != home.roster.end() && it->second.left_at == 0) {
    return true;
  }
  return std::any_of(home.members.begin(), home.members.end(), [&](const auto& entry) {
    const rights::Member& m = entry.second;
    return m.origin.empty() && m.Active() && rights::PersonKeyOf(m) == person;
  });
}

int VaultRankOf(reconcile::Coordinator& vault, const std::string& person) {
  if (person.empty()) return 0;
  // The highest rank found wins, and 0 means none was found. Member records ranking 1 and 3 with a
  // roster row ranking 2 give 3.
  int rank = 0;
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  // Without home rights or a rule table this part is skipped and the roster alone decides.
  if (std::shared_ptr<const rights::RuleTable> table = home ? home->HomeRules() : nullptr) {
    for (const auto& [id, m] : table->members) {
      if (rights::PersonKeyOf(m) != person || table->Counting(id) == nullptr) continue;
      rank = std::max(rank, rights::Rank(m.role));
    }
  }
  // Somebody the vault expects at a role holds no member record yet.
  if (auto roster = membership::Roster(vault).VaultRoster(); roster.ok()) {
    for (const membership::RosterEntry& e : *roster) {
      // Roster rows can only raise the rank, and rows of people who left are ignored. If the
      // roster cannot be read, the rank from the member records stands.
      if (e.id == person && e.left_at == 0) rank = std::max(rank, rights::Rank(e.role));
    }
  }
  return rank;
}

std::vector<std::string> RealmGroupPeopleHere(reconcile::Coordinator& vault,
                                              const vsync::RealmDoc& doc,
                                              const vsync::RealmGroup& group) {
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr) return {};
  base::Result<membership::HomeRights::Reading> reading = home->HomeReading();
  // An unreadable home gives the same empty list as a group with nobody here, so callers cannot
  // tell the two apart.
  if (!reading.ok()) return {};
  membership::VaultPermissions permissions(vault, *home, home->Identity());
  std::set<std::string> candidates;
  for (const membership::GroupPerson& p :
       membership::VaultGroups(permissions).GroupCandidates(*reading->doc)) {
    candidates.insert(p.id);
  }
  std::set<std::string> here;
  for (const std::string& invite : group.people) {
    auto it = doc.people.find(invite);
    if (it == doc.people.end() || it->second.Removed() || it->second.user.empty()) continue;
    // The result holds user ids, not invite ids, sorted and each once. If invites i1 and i2 both
    // belong to candidate u and i3 is removed, a group of all three gives {u}.
    if (candidates.contains(it->second.user)) here.insert(it->second.user);
  }
  return {here.begin(), here.end()};
}

void WriteJson(base::JsonWriter& w, const RealmGroupOffer& o) {
  w.BeginObject();
  w.Field("id", o.id).Field("name", o.name).Field("realm", o.realm);
  w.Field("used", o.used).Field("role", o.role);
  w.EndObject();
}

base::Result<std::vector<RealmGroupOffer>> RealmGroupOffers(reconcile::Coordinator& vault,
                                                            reconcile::PersonContext& person) {
  std::vector<RealmGroupOffer> offers;
  std::optional<VaultRealm> realm = VaultRealmManager(vault, person);
  if (!realm) return offers;
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, realm->manager.ReadDoc());
  std::set<std::string> used;
  // The membership is optional here: if it cannot be read, the groups are still offered, with
  // `used` false for each.
  if (auto reading = HomeReadingOf(vault); reading.ok() && reading->table != nullptr) {
    for (const auto& [id, group] : reading->table->groups) used.insert(id);
  }
  const RealmAccess access = RealmAccessNow(vault);
  for (const auto& [id, group] : doc.doc.groups) {
    // Deleted groups stay in the document under a flag, so they have to be filtered out.
    if (group.deleted) continue;
    auto role = access.groups.find(id);
    // The role is the one this vault's access record holds for the group, and empty when it holds
    // none.
    offers.push_back({id, group.name, realm->manager.mine().owner_name, used.contains(id),
                      role == access.groups.end() ? "" : role->second});
  }
  ByLowerName(offers);
  return offers;
}

void WriteJson(base::JsonWriter& w, const VaultRealmPerson& p) {
  w.BeginObject();
  w.Field("invite", p.invite).Field("name", p.name).Field("role", p.role);
  w.Field("inVault", p.in_vault).Field("ready", p.ready);
  // The field is missing for a person without a user id, so readers of the JSON must allow for
  // that.
  w.FieldUnlessEmpty("user", p.user);
  w.EndObject();
}

base::Result<std::vector<VaultRealmPerson>> VaultRealmPeople(reconcile::Coordinator& vault,
                                                             reconcile::PersonContext& person) {
  std::vector<VaultRealmPerson> people;
  std::optional<VaultRealm> realm = VaultRealmManager(vault, person);
  if (!realm) return people;
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, realm->manager.ReadDoc());
  // Unlike in RealmGroupOffers, an unreadable home is an error here: without it everybody would be
  // listed as not in the vault.
  TAVRY_ASSIGN_OR_RETURN(membership::HomeRights::Reading home, HomeReadingOf(vault));
  for (const auto& [invite, p] : doc.doc.people) {
    if (p.Removed() || p.member.empty()) continue;
    people.push_back({invite, p.name, p.role, PersonLiveHere(*home.doc, p.user),
                      Known(p.member_key) && Known(p.box), p.user});
  }
  ByLowerName(people);
  return people;
}

std::string VaultLabel(reconcile::Coordinator& vault) {
  // A root of "/data/Notes" gives "Notes". The root must not end in a slash, for which filename()
  // is empty.
  return std::filesystem::path(vault.Root()).filename().string();
}

std::string PersonLabel(const std::string& name) { return name.empty() ? "somebody" : name; }

std::string PlacesLabel(const base::Result<std::vector<std::string>>& removed) {
  std::string out;
  if (removed.ok()) {
    // The places a and b print as "[a, b]". An empty list and an error both print as "[]", and
    // ErrorLabel tells them apart: "<nil>" for success, the error's text otherwise.
    for (const std::string& p : *removed) out += (out.empty() ? "" : ", ") + p;
  }
  return "[" + out + "]";
}

std::string ErrorLabel(const base::Result<std::vector<std::string>>& removed) {
  return removed.ok() ? "<nil>" : removed.error().Text();
}

}  // namespace tavry
