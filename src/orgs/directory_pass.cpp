/*
 * Matches an organisation's members and pending invitations against a directory snapshot and
 * passes the plan on to be listed or carried out. `ApplyRealmDirectory` trades a token for its
 * held snapshot and continues in `RunDirectoryPass`. That reads the members and then the people
 * document, joins both in `DirectoryTable`, and plans from the result. Changes begin only with
 * `CarryDirectoryPlan`, whose failures end up in the outcome instead of being returned as an
 * error.
 */
#include "orgs/directory_pass.h"

#include <utility>

#include "orgs/directory_carry.h"
#include "orgs/directory_setup.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_role_names.h"

namespace tavry::orgs {
namespace {

// Without a record `p` stays as the caller filled it. A role in the record wins over the
// service's, but an empty one does not erase it.
void Complete(DirPerson& p, const vsync::RealmDoc& doc) {
  auto rec = doc.people.find(p.invite);
  if (rec == doc.people.end()) return;
  p.name = rec->second.name;
  p.email = rec->second.email;
  p.binding = rec->second.directory;
  p.exempt = rec->second.exempt;
  if (!rec->second.role.empty()) p.role = rec->second.role;
}

}  // namespace

std::vector<DirPerson> DirectoryTable(const hubaccount::MemberList& members,
                                      const vsync::RealmDoc& doc, const vsync::Membership& mine) {
  std::vector<DirPerson> table;
  table.reserve(members.members.size() + members.invites.size());
  for (const hubaccount::MemberEntry& m : members.members) {
    // The invitation id is the key to the people document, so a member without one is left out of
    // the plan.
    if (m.invite.empty()) continue;
    DirPerson p;
    p.invite = m.invite;
    p.member = m.id;
    // A manager the document does not know yet is still one: the directory never removes them.
    if (Manages(m.role)) p.role = m.role;
    Complete(p, doc);
    // Comes after `Complete` so that the caller's own membership has the last word on their role.
    if (m.id == mine.member) {
      p.you = true;
      p.role = mine.role;
    }
    table.push_back(std::move(p));
  }
  for (const hubaccount::MemberInviteState& i : members.invites) {
    // Listed here, the caller would be an invited person without the `you` mark.
    if (i.id == mine.invite) continue;
    DirPerson p;
    p.invite = i.id;
    p.invited = true;
    Complete(p, doc);
    table.push_back(std::move(p));
  }
  return table;
}

base::Result<DirectoryOutcome> ApplyRealmDirectory(reconcile::PersonContext& person,
                                                   const std::string& dir, const std::string& org,
                                                   const std::string& token,
                                                   const DirectoryRequest& req, bool plan_only) {
  std::shared_ptr<const directory::Snapshot> snap = HeldDirectoryRead(token);
  if (!snap) return base::Error::New(kSnapshotGone);
  // No connector settings makes this a manager's pass, which may store its rules.
  return RunDirectoryPass(person, dir, org, {std::move(snap), req, plan_only, std::nullopt});
}

base::Result<DirectoryOutcome> RunDirectoryPass(reconcile::PersonContext& person,
                                                const std::string& dir, const std::string& org,
                                                const DirectoryPass& pass) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  base::Result<hubaccount::MemberList> members = hubaccount::HubClient(m.hub(), m.cred()).Members();
  if (!members.ok()) return base::Error::Wrap("the plan's members: ", members.error());
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m.ReadDoc());
  const DirectoryRequest& req = pass.req;
  const vsync::RealmDirectory* connector = pass.connector ? &*pass.connector : nullptr;
  DirectoryPlan plan =
      PlanDirectory(DirectoryTable(*members, doc.doc, m.mine()), {.snap = *pass.snap,
                                                                  .rules = req.rules,
                                                                  .bindings = req.bindings,
                                                                  .exempt = req.exempt,
                                                                  .connector = connector,
                                                                  .groups = &doc.doc.groups});
  std::optional<vsync::RealmDirectory> rules;
  // Rules equal to the stored ones leave `rules` empty, so repeating a pass gives nothing new to
  // keep.
  if (!connector) {
    vsync::RealmDirectory next = RulesRecordOf(pass.snap->provider, req.source, req.rules);
    const auto& stored = doc.doc.directory;
    if (!stored || !SameRules(*stored, next)) rules = std::move(next);
  }
  const auto& stored = doc.doc.directory;
  // Due while a connector is named and its `reviewed` is still 0, in a plan-only pass as well.
  plan.outcome.review_due = stored && !stored->run_by.empty() && stored->reviewed == 0;
  CarryDirectoryPlan({person, dir, org, m, pass.plan_only}, plan, rules);
  // A member of a local variable is not moved on return by itself; without std::move the outcome
  // would be copied.
  return std::move(plan.outcome);
}

}  // namespace tavry::orgs
