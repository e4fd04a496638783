// Edits of an organisation's directory setup (kept in its people document) by an owner or an
// admin: releasing a set of held removals and admitting directory users the connector proposed.
//
//   TAVRY_RETURN_IF_ERROR(ApproveHeldRemovals(person, dir, "acme", shown.digest));
//   TAVRY_RETURN_IF_ERROR(AdmitDirectoryUsers(person, dir, "acme", {"u1", "u2"}));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_DIRECTORY_SETUP_H_
#define TAVRY_ORGS_DIRECTORY_SETUP_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kHeldRemovalsChanged[] =
    "the held removals changed since they were shown; look at them again";

// Changes `setup`, a copy of the document's setup (empty when it has none), deciding only from
// `doc`; answers whether it changed it, or why it refuses. May run more than once.
using SetupEdit =
    std::function<base::Result<bool>(const RealmDocument& doc, vsync::RealmDirectory& setup)>;

// A read-modify-write of the setup as the manager of `org`: the manager's error, the edit's
// refusal (nothing written), or the document's read and write errors. A changed setup is stored
// with its update stamp moved on; an unchanged one writes nothing.
base::Result<void> EditSetup(reconcile::PersonContext& person, const std::string& dir,
                             std::string_view org, const SetupEdit& edit);

// Releases exactly the held removals the manager was shown: `digest` must be the one the current
// directory run holds, else kHeldRemovalsChanged and the setup keeps its release.
base::Result<void> ApproveHeldRemovals(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::string& digest);

// Appends to the admitted directory ids every non-empty id of `ids` not admitted yet, in their
// order; nothing is written when none is new.
base::Result<void> AdmitDirectoryUsers(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::vector<std::string>& ids);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_SETUP_H_
