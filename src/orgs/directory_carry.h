// The steps of a directory plan in words, each carried out at once unless the pass is plan-only.
// A step that fails is a problem of the outcome ("<step>: <error>") and the next step runs.
//
//   CarryDirectoryPlan({person, dir, org, manager, plan_only}, plan, rules);
//
// Thread safety: any thread; the steps run one after another on the caller's thread.
#ifndef TAVRY_ORGS_DIRECTORY_CARRY_H_
#define TAVRY_ORGS_DIRECTORY_CARRY_H_

#include <optional>
#include <string>

#include "orgs/directory_plan.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

struct CarryContext {
  reconcile::PersonContext& person;
  const std::string& dir;
  const std::string& org;
  const RealmManager& manager;
  bool plan_only = false;
};

// Lists (and carries out) the plan into `plan.outcome`. `rules`, when given, is the rules
// record to keep for the next pass: kept when the document's record holds other rules.
void CarryDirectoryPlan(const CarryContext& c, DirectoryPlan& plan,
                        const std::optional<vsync::RealmDirectory>& rules);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_CARRY_H_
