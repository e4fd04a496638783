#include "orgs/directory_setup.h"

#include <algorithm>
#include <optional>

#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

base::Result<void> EditSetup(reconcile::PersonContext& person, const std::string& dir,
                             std::string_view org, const SetupEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  std::optional<base::Error> refused;
  auto written = m.EditDoc([&](RealmDocument& doc) {
    refused.reset();
    vsync::RealmDirectory setup = doc.doc.directory.value_or(vsync::RealmDirectory{});
    base::Result<bool> changed = edit(doc, setup);
    if (!changed.ok()) {
      refused = changed.error();
      return false;
    }
    if (!*changed) return false;
    setup.updated_at = reconcile::StampAfter(setup.updated_at);
    doc.doc.directory = std::move(setup);
    return true;
  });
  if (!written.ok()) return written.error();
  if (refused) return *refused;
  return base::Ok();
}

base::Result<void> ApproveHeldRemovals(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::string& digest) {
  return EditSetup(
      person, dir, org,
      [&](const RealmDocument& doc, vsync::RealmDirectory& setup) -> base::Result<bool> {
        const auto& run = doc.doc.directory_run;
        if (!run || !run->held || run->held->digest != digest) {
          return base::Error::New(kHeldRemovalsChanged);
        }
        if (setup.release_hold == digest) return false;
        setup.release_hold = digest;
        return true;
      });
}

base::Result<void> AdmitDirectoryUsers(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::vector<std::string>& ids) {
  return EditSetup(person, dir, org,
                   [&](const RealmDocument&, vsync::RealmDirectory& setup) -> base::Result<bool> {
                     bool added = false;
                     for (const std::string& id : ids) {
                       if (id.empty() || std::ranges::find(setup.admit, id) != setup.admit.end()) {
                         continue;
                       }
                       setup.admit.push_back(id);
                       added = true;
                     }
                     return added;
                   });
}

}  // namespace tavry::orgs
