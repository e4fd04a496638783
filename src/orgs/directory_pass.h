// A directory pass over one organisation: its people (from the membership service and the people
// document) matched against a held directory snapshot into a plan (directory_plan.h), whose
// steps are then listed in words and, unless the pass is plan-only, carried out one by one.
//
//   TAVRY_ASSIGN_OR_RETURN(DirectoryOutcome shown,
//                          ApplyRealmDirectory(person, dir, "acme", token, req, true));
//   TAVRY_ASSIGN_OR_RETURN(DirectoryOutcome done,
//                          ApplyRealmDirectory(person, dir, "acme", token, req, false));
//
// The steps run in this order: exemptions, bindings, names and e-mails, and the rules for the
// next pass in one edit of the people document; then invitations; then groups (so that new
// people join them in the same pass); removals last. A step that fails becomes a problem of the
// outcome and the next step runs; what was carried out before it stays.
//
// Thread safety: any thread; the steps run one after another on the caller's thread.
#ifndef TAVRY_ORGS_DIRECTORY_PASS_H_
#define TAVRY_ORGS_DIRECTORY_PASS_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "directory/snapshot.h"
#include "hubaccount/members.h"
#include "orgs/directory_plan.h"
#include "orgs/directory_reads.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kSnapshotGone[] =
    "this directory snapshot is no longer held; read the directory again";

// What a manager asks of a pass over a held snapshot.
struct DirectoryRequest {
  DirectorySource source;  // where the snapshot came from; its password is not used
  DirectoryRules rules;
  std::vector<DirectoryBinding> bindings;
  std::vector<std::string> exempt;  // invitation ids
};

// One pass. With connector settings it is a connector's pass: it proposes the people the settings
// do not admit and holds back more removals than they allow; a manager's pass keeps its rules
// for the next one instead.
struct DirectoryPass {
  std::shared_ptr<const directory::Snapshot> snap;
  DirectoryRequest req;
  bool plan_only = false;
  std::optional<vsync::RealmDirectory> connector;
};

// The manager's pass over the snapshot held under `token`: kSnapshotGone, or as RunDirectoryPass.
base::Result<DirectoryOutcome> ApplyRealmDirectory(reconcile::PersonContext& person,
                                                   const std::string& dir, const std::string& org,
                                                   const std::string& token,
                                                   const DirectoryRequest& req, bool plan_only);

// Refusals before anything changes: the manager's error, "the plan's members: %w", the people
// document's error. Then the outcome, whose problems say what failed while carrying it out.
base::Result<DirectoryOutcome> RunDirectoryPass(reconcile::PersonContext& person,
                                                const std::string& dir, const std::string& org,
                                                const DirectoryPass& pass);

// The people table of a pass: every member with an invitation id and every pending invitation
// except the caller's own, each completed from its record in `doc`. A member is a "member" unless
// the record, the service (for an owner or admin) or, for the caller, `mine` says otherwise.
std::vector<DirPerson> DirectoryTable(const hubaccount::MemberList& members,
                                      const vsync::RealmDoc& doc, const vsync::Membership& mine);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_PASS_H_
