/*
 * Carries out a directory plan step by step, or only lists the steps when the context asks for the
 * plan alone. Changes to people's records and the rules go first, in one edit of the document;
 * invitations, groups and removals follow, each applied on its own. Every step is described in the
 * outcome before it is tried, and a failure is added to the outcome's problems without stopping
 * the later ones. Invitations must come before groups, because a group's new members are known by
 * the ids those invitations got.
 */
#include "orgs/directory_carry.h"

#include <fmt/format.h>

#include <map>

#include "base/clock.h"
#include "base/quote.h"
#include "hubaccount/members.h"
#include "orgs/directory_setup.h"
#include "orgs/invite_to_realm.h"
#include "orgs/realm_groups.h"
#include "orgs/realm_removal.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {
namespace {

constexpr char kWritingProblem[] = "Writing the bindings and the rules: ";

// Serves one run and holds only references to the context and the plan, so both must outlive it;
// results are written into the plan's own outcome.
class Carrier {
 public:
  Carrier(const CarryContext& c, DirectoryPlan& plan) : c_(c), plan_(plan) {}

  void Run(const std::optional<vsync::RealmDirectory>& rules) {
    const bool wrote = ListRecordSteps(rules);
    if (wrote && !c_.plan_only) WriteRecords(rules);
    for (const PlanInvite& invite : plan_.invites) Invite(invite);
    for (const PlanGroup& group : plan_.groups) Group(group);
    for (const PlanRemoval& removal : plan_.removals) Remove(removal);
  }

 private:
  DirectoryOutcome& out() { return plan_.outcome; }

  // Steps 1 to 3; whether there is anything to write.
  bool ListRecordSteps(const std::optional<vsync::RealmDirectory>& rules) {
    for (const DirPerson& p : plan_.exempt) {
      out().steps.push_back(fmt::format("Mark {} as not governed by the directory.", p.name));
    }
    for (const PlanUpdate& u : plan_.updates) {
      const std::string& name = u.person.name;
      if (!u.bind.empty()) out().steps.push_back(fmt::format("Bind {} to {}.", name, u.bind));
      if (!u.name.empty()) {
        out().steps.push_back(fmt::format("Call {} {}.", name, base::Quote(u.name)));
      }
      if (!u.email.empty()) {
        out().steps.push_back(fmt::format("Give {} the email {}.", name, u.email));
      }
    }
    if (rules) out().steps.push_back("Keep these rules for the next pass.");
    // Given rules count even when the document already holds the same ones; WriteRecords compares
    // them and may then leave the document as it is.
    return rules || !plan_.exempt.empty() || !plan_.updates.empty();
  }

  // `invite`'s record in `doc`, or a new one from the table; stored when `change` changed it.
  template <typename Change>
  static bool PutPerson(RealmDocument& doc, const DirPerson& p, int64_t now, Change change) {
    // Looked up by invitation id; a person without a record yet gets one filled from the plan's
    // table, with now as the time of joining.
    auto held = doc.doc.people.find(p.invite);
    vsync::RealmPerson rec;
    if (held != doc.doc.people.end()) {
      rec = held->second;
    } else {
      rec.invite = p.invite;
      rec.member = p.member;
      rec.name = p.name;
      rec.role = p.role;
      rec.added_at = now;
    }
    const vsync::RealmPerson before = rec;
    change(rec);
    // Only a record that was already held can be skipped as unchanged; a new one is stored
    // whatever the change did.
    if (held != doc.doc.people.end() && rec == before) return false;
    doc.Put(std::move(rec));
    return true;
  }

  void WriteRecords(const std::optional<vsync::RealmDirectory>& rules) {
    const int64_t now = base::NowUnixMillis();
    // Updates, exemptions and rules share one edit, so a failure here is one problem for all of
    // them.
    auto written = c_.manager.EditDoc([&](RealmDocument& doc) {
      bool changed = false;
      for (const PlanUpdate& u : plan_.updates) {
        // The |= runs PutPerson for each person; a short-circuiting || would skip everyone after
        // the first change.
        changed |= PutPerson(doc, u.person, now, [&](vsync::RealmPerson& r) {
          if (!u.bind.empty()) r.directory = u.bind;
          if (!u.name.empty()) r.name = u.name;
          if (!u.email.empty()) r.email = u.email;
        });
      }
      for (const DirPerson& p : plan_.exempt) {
        changed |= PutPerson(doc, p, now, [](vsync::RealmPerson& r) { r.exempt = true; });
      }
      const auto& stored = doc.doc.directory;
      // Equal rules keep their old stamp, so a pass that changes nothing does not make them look
      // newer.
      if (rules && !(stored && SameRules(*stored, *rules))) {
        vsync::RealmDirectory next = stored ? WithConnectorOf(*rules, *stored) : *rules;
        // The first rules ever stored have no earlier stamp to follow, hence the 0.
        next.updated_at = reconcile::StampAfter(stored ? stored->updated_at : 0);
        doc.doc.directory = std::move(next);
        changed = true;
      }
      return changed;
    });
    if (!written.ok()) out().problems.push_back(kWritingProblem + written.error().Text());
  }

  void Problem(const std::string& step, const base::Error& err) {
    out().problems.push_back(step + ": " + err.Text());
  }

  void Invite(const PlanInvite& invite) {
    std::string step = fmt::format("Invite {} to the plan.", invite.person.name);
    out().steps.push_back(step);
    // The step is already listed by now, so a run for the plan alone ends here without reaching
    // the hub.
    if (c_.plan_only) return;
    const hubaccount::HubClient hub(c_.manager.hub(), c_.manager.cred());
    base::Result<hubaccount::MemberInvite> made = hub.MemberInviteDefault();
    if (!made.ok()) {
      return Problem(step, base::Error::Wrap("making the invitation: ", made.error()));
    }
    base::Result<std::string> link =
        InvitationLink(c_.manager, made->id, made->secret, "member", "", 0);
    // Stays a success when the link fails and no edit is tried, so the check below looks at both
    // results and reports the one that failed.
    base::Result<void> recorded = base::Ok();
    if (link.ok()) {
      const int64_t now = base::NowUnixMillis();
      auto written = c_.manager.EditDoc([&](RealmDocument& doc) {
        vsync::RealmPerson p;
        p.invite = made->id;
        p.name = invite.person.name;
        p.email = invite.person.email;
        p.role = "member";
        p.link = *link;
        p.directory = invite.key;
        p.added_at = now;
        doc.Put(std::move(p));
        return true;
      });
      if (!written.ok()) recorded = written.error();
    }
    // The hub already holds the invitation, so one without a link or a record is withdrawn there;
    // the withdrawal's own result is ignored and the first error is the one reported.
    if (!link.ok() || !recorded.ok()) {
      (void)hub.InviteWithdraw(made->id);
      return Problem(step, link.ok() ? recorded.error() : link.error());
    }
    // Set only after the record is written, so Group never adds an invitation that was withdrawn
    // above.
    invited_[invite.key] = made->id;
    out().invited.push_back({invite.person.name, invite.person.email, *link});
  }

  void Group(const PlanGroup& group) {
    // Counted from the plan, before looking at which invitations succeeded: two kept and one
    // joining read as "3 people".
    const size_t n = group.keep.size() + group.join.size();
    const std::string people = n == 1 ? "1 person" : fmt::format("{} people", n);
    std::string step =
        group.id.empty()
            ? fmt::format("Make the group {} with {}.", base::Quote(group.name), people)
            : fmt::format("Set the group {} to its {} from the directory.", base::Quote(group.name),
                          people);
    out().steps.push_back(step);
    if (c_.plan_only) return;
    std::vector<std::string> members = group.keep;
    for (const std::string& key : group.join) {
      // A person whose invitation failed has no id here and is left out, while the group is still
      // applied with the others.
      if (auto it = invited_.find(key); it != invited_.end()) members.push_back(it->second);
    }
    // An empty id stands for a group still to be made, as in the step's wording above.
    auto applied =
        ApplyRealmGroup(c_.person, c_.dir, c_.org, group.id, group.name, std::move(members), false);
    if (!applied.ok()) Problem(step, applied.error());
  }

  void Remove(const PlanRemoval& r) {
    const DirPerson& p = r.person;
    std::string step =
        p.invited
            ? fmt::format("Withdraw the invitation to {}: {}.", p.name, r.reason)
            : fmt::format("Take {} off the plan, and out of its vaults: {}.", p.name, r.reason);
    out().steps.push_back(step);
    if (c_.plan_only) return;
    // Someone who is still only invited is known by the invitation's id, someone on the plan by
    // the member's id.
    base::Result<void> done = p.invited ? WithdrawRealmInvite(c_.person, c_.dir, c_.org, p.invite)
                                        : RemoveFromRealm(c_.person, c_.dir, c_.org, p.member);
    if (done.ok()) {
      // Counts withdrawn invitations and removed members alike, and only those that succeeded.
      ++out().removed;
    } else {
      Problem(step, done.error());
    }
  }

  const CarryContext& c_;
  DirectoryPlan& plan_;
  std::map<std::string, std::string> invited_;  // invitation ids by directory key
};

}  // namespace

// Returns nothing even on failure: the caller reads the steps, problems, new links and removal
// count from the plan's outcome.
void CarryDirectoryPlan(const CarryContext& c, DirectoryPlan& plan,
                        const std::optional<vsync::RealmDirectory>& rules) {
  Carrier(c, plan).Run(rules);
}

}  // namespace tavry::orgs
