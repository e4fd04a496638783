// The people view of an organisation for its owner or an admin: one row per person, merged from
// the three places that know about people and may disagree for a while: the membership
// service's member list, the sealed people document at the home node and the list of member
// tags there.
//
//   TAVRY_ASSIGN_OR_RETURN(RealmPeopleView view, RealmPeople(person, dir, "acme"));
//   for (const RealmPersonView& row : view.people) ...
//
// Thread safety: any thread; no lock is held across the three reads.
#ifndef TAVRY_ORGS_REALM_PEOPLE_H_
#define TAVRY_ORGS_REALM_PEOPLE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "hubaccount/members.h"
#include "orgs/managed_realms.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

// One row. JSON, in this order: "member" (left out when empty), "invite" (left out when empty),
// "name", "role", "state", "listed", "nodes" (left out when 0), "pending" (left out when 0),
// "you" (left out when false), "since", "expiresAt" (left out when 0), "link", "email",
// "directory" (each left out when empty), "vaults" (always an object), "unknown", "service"
// (left out when false), "operator" (left out when empty).
struct RealmPersonView {
  std::string member, invite, name;
  std::string role = "member";
  std::string state;  // "active", "invited" or "removing"
  bool listed = false;
  int64_t nodes = 0, pending = 0;
  bool you = false;
  int64_t since = 0, expires_at = 0;
  std::string link, email, directory;
  std::map<std::string, std::string> vaults;  // vault id to role
  bool unknown = false, service = false;
  std::string op;  // a service's operator, by name

  friend bool operator==(const RealmPersonView&, const RealmPersonView&) = default;
};
void WriteJson(base::JsonWriter& w, const RealmPersonView& p);

// JSON, in this order: "realm", "people" (a list, never null), "nodes", "generation",
// "rotating" (left out when false).
struct RealmPeopleView {
  ManagedRealm realm;
  std::vector<RealmPersonView> people;
  int64_t nodes = 0;        // distinct relay nodes holding the organisation's list
  uint32_t generation = 0;  // the key generation this manager knows
  bool rotating = false;    // a move to the next generation is under way
};
// "realm" is {"customer", "hub", "name", "role"}.
void WriteJson(base::JsonWriter& w, const RealmPeopleView& v);

// Who is looking: their own row is marked and their own open invitation hidden.
struct PeopleViewer {
  std::string member, invite, role;
};

// The rows: the service's members, then its open invitations, then removals still being
// carried to nodes, sorted stably with the viewer first, then "active", "invited", "removing",
// each state earliest first. `listed` holds the member ids the home node's tags name.
std::vector<RealmPersonView> MergePeople(const hubaccount::MemberList& members,
                                         const vsync::RealmDoc& doc,
                                         const std::set<std::string>& listed,
                                         const PeopleViewer& viewer);

// The view of `org` for its owner or an admin: the manager's error, "the plan's members: %w",
// or the people document's error. A list that cannot be read only leaves every row unlisted.
base::Result<RealmPeopleView> RealmPeople(reconcile::PersonContext& person, const std::string& dir,
                                          const std::string& org);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_PEOPLE_H_
