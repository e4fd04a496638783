// What the organisation tab shows a manager of each person's access to each vault of the plan:
// the access given from the plan (read, write or none) per live register vault, and whether this
// manager is an owner (who alone strikes vaults).
//
//   TAVRY_ASSIGN_OR_RETURN(RealmAccessView view, RealmVaultAccess(person, dir, org));
//
// Thread safety: any thread; it only reads the people document.
#ifndef TAVRY_TAVRY_HOST_REALM_ACCESS_VIEW_H_
#define TAVRY_TAVRY_HOST_REALM_ACCESS_VIEW_H_

#include <map>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

// JSON "invite", "name", "access" (vault id -> "read", "write" or "none").
struct RealmPersonAccess {
  std::string invite, name;
  std::map<std::string, std::string> access;
};
void WriteJson(base::JsonWriter& w, const RealmPersonAccess& p);

// JSON "owner", "people".
struct RealmAccessView {
  bool owner = false;
  std::vector<RealmPersonAccess> people;
};
void WriteJson(base::JsonWriter& w, const RealmAccessView& v);

// The people of `doc` not removed (services left out), by lower-cased name, each with their
// access to every live vault of the register.
std::vector<RealmPersonAccess> AccessRows(const vsync::RealmDoc& doc);

// For the person of `dir` managing `org`: the manager's and the people document's errors.
base::Result<RealmAccessView> RealmVaultAccess(reconcile::PersonContext& person,
                                               const std::string& dir, const std::string& org);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_ACCESS_VIEW_H_
