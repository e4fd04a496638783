// The groups of an organisation's people, kept in its people document by its managers: each a
// name and the invitation ids of people on the organisation, sorted and without repeats.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string id, ApplyRealmGroup(person, dir, "acme", "", "Design",
//                                                          {"inv-1", "inv-2"}, false));
//   TAVRY_ASSIGN_OR_RETURN(auto groups, RealmGroups(person, dir, "acme"));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_REALM_GROUPS_H_
#define TAVRY_ORGS_REALM_GROUPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kNoSuchGroupText[] = "no such group in the plan";

// The groups not deleted, by id; the manager's refusal for anyone but an owner or admin.
base::Result<std::vector<vsync::RealmGroup>> RealmGroups(reconcile::PersonContext& person,
                                                         const std::string& dir,
                                                         std::string_view org);

// Creates (an empty `group`), renames and changes, or with `remove` deletes a group; `name` is
// trimmed and an empty one keeps the group's. Every member must be a person of the document who
// is not removed. The group's id; empty for a removal without an id, which does nothing.
base::Result<std::string> ApplyRealmGroup(reconcile::PersonContext& person, const std::string& dir,
                                          std::string_view org, std::string group,
                                          std::string_view name, std::vector<std::string> members,
                                          bool remove);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_GROUPS_H_
