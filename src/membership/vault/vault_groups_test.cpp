// Groups in a real vault: the view, previews that write nothing, changes signed and recorded,
// and the statements members with too little standing leave behind.
#include "membership/vault/vault_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "membership/members_list.h"
#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/vault/permissions_test_util.h"

namespace tavry::membership {
namespace {

using rights::LabPerson;

// The fixture's group and a second id that is absent until a test creates it, both in the form
// ApplyGroup draws for new groups: 32 characters.
constexpr char kTeam[] = "7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e";
constexpr char kRealm[] = "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f";

// An ok status becomes "", so a single string comparison covers success and the exact failure
// text.
std::string ErrorOf(const GroupApplied& a) { return a.status.ok() ? "" : a.status.error().Text(); }

// A vault with the owner's group "Team" holding the reader, with an allow at A and a keep-out
// at B/C.
struct GroupsVault : PermissionsVault {
  // The statements are first put into the lab document and then recorded in one go; a test that
  // edits `v.lab` afterwards has to call Record() again before it reads or changes the vault.
  GroupsVault() {
    Folder("A");
    Folder("B");
    Folder("B/C");
    lab.Group(lab.owner, kTeam, "Team");
    lab.GroupMember(lab.owner, kTeam, lab.reader.id);
    lab.GroupRule(lab.owner, "A", kTeam, true, "writer");
    // A keep-out has `allow` false and an empty role. It is set on B/C alone, so B itself has no
    // rule naming the group.
    lab.GroupRule(lab.owner, "B/C", kTeam, false, "");
    Record();
  }
  // VaultGroups holds a reference to its VaultPermissions, so `p` is a named local that lives
  // through the call. No FolderSettling is passed, so affected folders are only counted. `preview`
  // defaults to false: a call without it records the change.
  GroupApplied Apply(const LabPerson& as, const GroupChange& c, bool preview = false) {
    VaultPermissions p = As(as);
    return VaultGroups(p).ApplyGroup(c, preview);
  }
  GroupsView View(const LabPerson& as) {
    VaultPermissions p = As(as);
    return VaultGroups(p).Groups().value();
  }
  // A group that is not in the rules gives an empty map and does not throw, so a deleted group and
  // one that was only previewed can be asked about in the same way.
  std::map<std::string, int> PeopleOf(const std::string& group) {
    auto g = rights->HomeRules()->groups.find(group);
    return g == rights->HomeRules()->groups.end() ? std::map<std::string, int>{} : g->second.people;
  }
};

TEST(VaultGroupsTest, TheView) {
  GroupsVault v;
  // A member by another's signature of a person no member record or roster names.
  v.lab.GroupMember(v.lab.owner, kTeam, v.lab.outsider.id);
  v.Record();
  const GroupsView view = v.View(v.lab.admin);
  EXPECT_TRUE(view.may_manage);
  // The forger is a plain writer in this vault. They still get the view; only `may_manage`
  // differs.
  EXPECT_FALSE(v.View(v.lab.forger).may_manage);
  ASSERT_EQ(view.groups.size(), 1u);
  const GroupInfo& team = view.groups[0];
  EXPECT_EQ(team.name, "Team");
  ASSERT_EQ(team.folders.size(), 2u);
  EXPECT_EQ(team.folders[0].path, "A");
  EXPECT_TRUE(team.folders[0].allow);
  EXPECT_EQ(team.folders[0].role, "writer");
  EXPECT_EQ(team.folders[1].path, "B/C");
  EXPECT_FALSE(team.folders[1].allow);
  ASSERT_EQ(team.people.size(), 2u);
  // Sought by id, so the check doesn't depend on where the list's order puts somebody without a
  // name.
  auto outsider = std::find_if(team.people.begin(), team.people.end(),
                               [&](const GroupPerson& p) { return p.id == v.lab.outsider.id; });
  ASSERT_NE(outsider, team.people.end());
  EXPECT_EQ(outsider->fingerprint, Fingerprint(v.lab.outsider.id));
  // With neither a member record nor a roster entry there is no name to show; the empty name makes
  // GroupPersonLabel fall back to the fingerprint.
  EXPECT_EQ(outsider->name, "");

  std::vector<std::string> candidates;
  for (const GroupPerson& c : view.candidates) {
    candidates.push_back(c.id);
    // `self` follows the person asking, here the admin, and must be false for the other
    // candidates.
    EXPECT_EQ(c.self, c.id == v.lab.admin.id);
  }
  EXPECT_EQ(candidates.size(), 5u);  // the four people and the maintainer
  // Being in a group doesn't make somebody a candidate: the outsider is listed among Team's people
  // above, yet can't be chosen.
  EXPECT_FALSE(std::count(candidates.begin(), candidates.end(), v.lab.outsider.id));
  // Not kept in a new request: nobody this vault knows.
  EXPECT_EQ(ErrorOf(v.Apply(v.lab.admin, {kTeam, "", {v.lab.reader.id, v.lab.outsider.id}})),
            Fingerprint(v.lab.outsider.id) + " is not somebody this vault knows");

  base::JsonWriter w;
  w.Value(GroupsView{});
  // The exact text pins the key order and the spelling "mayManage", which differs from the field's
  // name in C++.
  EXPECT_EQ(w.Finish().value(), R"({"groups":[],"candidates":[],"mayManage":false})");
}

TEST(VaultGroupsTest, ChangesTable) {
  GroupsVault v;
  // Taken before the previews and compared after the loop, so a write by one of the cases shows up
  // there.
  const std::string heads = v.Heads();
  struct Case {
    const char* name;
    GroupChange change;
    std::string error;
    std::vector<std::string> steps;
  };
  const std::string reader = Fingerprint(v.lab.reader.id);
  // The change's values stand in the order id, name, people, del, realm. Names are trimmed: "  "
  // keeps an existing group's name but is refused for a new one, and " Crew " becomes Crew.
  // Deleting an unknown id succeeds with no steps when `realm` is set, and fails when it isn't. In
  // the last case the forger is listed twice but joins once. Only C is mentioned for them, because
  // they can already write in A, so Team's writer rule there changes nothing.
  const std::vector<Case> cases = {
      {"DeleteNothing", {"", "", {}, true, false}, "", {}},
      {"DeleteUnknownOfARealm", {kRealm, "", {}, true, true}, "", {}},
      {"DeleteUnknown", {kRealm, "", {}, true, false}, "this vault has no such group", {}},
      {"NewWithoutName", {"", "   ", {}, false, false}, "a group needs a name", {}},
      {"RealmWithoutName", {kRealm, "", {}, false, true}, "a group needs a name", {}},
      {"UnknownPerson",
       {"", "Crew", {v.lab.outsider.id}, false, false},
       Fingerprint(v.lab.outsider.id) + " is not somebody this vault knows",
       {}},
      {"Unchanged", {kTeam, "  ", {v.lab.reader.id}, false, false}, "", {}},
      {"Preview",
       {kTeam, " Crew ", {v.lab.reader.id, v.lab.forger.id, v.lab.forger.id}, false, false},
       "",
       {"Rename Team to Crew.",
        Fingerprint(v.lab.forger.id) + " joins Crew: they no longer read C.",
        "C get new keys; anybody kept out keeps what they have already read."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroupApplied a = v.Apply(v.lab.admin, c.change, true);
    EXPECT_EQ(ErrorOf(a), c.error);
    // Compared for the failing cases too: a refused change has collected no steps.
    EXPECT_EQ(a.outcome.steps, c.steps);
    // A new group's id is drawn before its people are checked.
    if (!c.change.id.empty()) {
      // The id asked for comes back even when the change is refused.
      EXPECT_EQ(a.outcome.id, c.change.id);
    }
  }
  EXPECT_EQ(v.Heads(), heads);

  // Previews of a new group each draw an id and write nothing.
  const GroupApplied first = v.Apply(v.lab.admin, {"", "Crew", {v.lab.forger.id}}, true);
  // This one passes false and is recorded, unlike `first`.
  const GroupApplied second = v.Apply(v.lab.admin, {"", "Crew", {v.lab.forger.id}}, false);
  ASSERT_TRUE(second.status.ok());
  EXPECT_EQ(first.outcome.steps[0], "Create the group Crew with 1 person.");
  EXPECT_EQ(first.outcome.id.size(), 32u);
  // The id in a preview is not the one the group gets later, so a caller has to take the id from
  // the call that records.
  EXPECT_NE(first.outcome.id, second.outcome.id);
  EXPECT_TRUE(v.PeopleOf(first.outcome.id).empty());
  EXPECT_EQ(v.PeopleOf(second.outcome.id).size(), 1u);

  // A change of nothing writes nothing and counts no folder.
  const std::string before = v.Heads();
  const GroupApplied same = v.Apply(v.lab.admin, {kTeam, "", {v.lab.reader.id}});
  EXPECT_TRUE(same.status.ok());
  EXPECT_TRUE(same.outcome.steps.empty());
  EXPECT_EQ(same.outcome.settled, 0);
  EXPECT_EQ(v.Heads(), before);

  // An organisation's group is created under its own id.
  ASSERT_TRUE(v.Apply(v.lab.admin, {kRealm, "Org", {v.lab.reader.id}, false, true}).status.ok());
  EXPECT_EQ(v.rights->HomeRules()->groups.at(kRealm).name, "Org");
  EXPECT_EQ(ErrorOf(v.Apply(v.lab.forger, {kTeam, "", {}})),
            "only an owner or an admin of this vault can make or change its groups");
}

TEST(VaultGroupsTest, ApplyRecordsSignedStatementsAndCountsFoldersParentsFirst) {
  GroupsVault v;
  v.Folder("A/D");
  // A narrower rule below A: Team may write in A but only read in A/D.
  v.lab.GroupRule(v.lab.owner, "A/D", kTeam, true, "reader");
  v.Record();
  // The forger joins: A, A/D and B/C change for them.
  const GroupApplied joined = v.Apply(v.lab.admin, {kTeam, "", {v.lab.reader.id, v.lab.forger.id}});
  ASSERT_TRUE(joined.status.ok());
  // The forger is a writer by their own role, so Team's writer rule on A leaves them as they were
  // and A isn't counted. A/D takes them from writer to reader and B/C from writer to nothing,
  // which makes 2.
  EXPECT_EQ(joined.outcome.settled, 2);  // A/D narrows them to reading, B/C keeps them out
  EXPECT_EQ(v.PeopleOf(kTeam).count(v.lab.forger.id), 1u);
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "A/D"), "reader");
  // An empty role means no access at all.
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "B/C"), "");

  // Leaving retires the membership, signed; the rights follow.
  ASSERT_TRUE(v.Apply(v.lab.admin, {kTeam, "", {v.lab.reader.id}}).status.ok());
  // With the membership gone the keep-out no longer reaches them, and their own role of writer
  // applies again.
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "B/C"), "writer");
  const rights::Membership m = v.Reading();
  // Leaving doesn't erase the membership: the statement stays in the document, and a nonzero
  // `removed.at` marks it as retired.
  auto left = std::find_if(m.group_members.begin(), m.group_members.end(),
                           [&](const rights::GroupMember& g) {
                             return g.person == v.lab.forger.id && g.removed.at != 0;
                           });
  ASSERT_NE(left, m.group_members.end());
  // The signature is checked over the scope, the map's name, the membership's key, its time and
  // the retirement itself, with the admin's public key, as the admin made the change.
  EXPECT_TRUE(rights::VerifyRetirement(m.scope_hex, rights::kGroupMembersMap,
                                       rights::GroupMemberKey(*left), left->at, left->removed,
                                       m.members.at(v.lab.admin.id).sign_pub));
}

TEST(VaultGroupsTest, AffectedFoldersAreSettledParentsFirstAndFailuresNamed) {
  GroupsVault v;
  v.Folder("A/D");
  v.lab.GroupRule(v.lab.owner, "A/D", kTeam, true, "reader");
  v.Record();
  // Both callbacks write to one list, so the order between shares and plans can be checked as well
  // as the order of folders.
  std::vector<std::string> calls;
  FolderSettling settling{.reconcile_shares = [&](const std::string& path) -> base::Result<void> {
                            calls.push_back("shares " + path);
                            // Only B/C fails, which leaves A/D to show that a folder settled
                            // earlier is unaffected.
                            if (path == "B/C") return base::Error::New("no node");
                            return base::Ok();
                          },
                          .apply_plan = [&](const std::string& path) -> base::Result<void> {
                            calls.push_back("plan " + path);
                            return base::Ok();
                          }};
  VaultPermissions p = v.As(v.lab.admin);
  const GroupApplied joined =
      VaultGroups(p, settling).ApplyGroup({kTeam, "", {v.lab.reader.id, v.lab.forger.id}}, false);
  // The message names the folder by its last part, C, though the callback was given the full path
  // B/C.
  EXPECT_EQ(ErrorOf(joined),
            "the group is recorded, but these folders could not be changed to match: C: no node");
  EXPECT_EQ(joined.outcome.settled, 2) << "a folder that failed is counted too";
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "shares A/D");
  // Had the plan run in spite of the failure, "plan B/C" would be the last call.
  EXPECT_EQ(calls.back(), "shares B/C") << "a folder whose shares failed applies no plan";
  // Recording comes before settling and isn't rolled back, so the caller gets an error for a
  // change that is in force.
  EXPECT_EQ(v.PeopleOf(kTeam).count(v.lab.forger.id), 1u) << "the change stays recorded";
}

TEST(VaultGroupsTest, DeleteRetiresEveryRuleIncludingKeepOuts) {
  GroupsVault v;
  const GroupApplied preview = v.Apply(v.lab.admin, {kTeam, "", {}, true}, true);
  const std::string reader = Fingerprint(v.lab.reader.id);
  // The reader's own role is reader. Losing Team's rules takes them from writer to reader in A and
  // from nothing to reader in B/C, so both folders appear as ones they can read.
  EXPECT_EQ(preview.outcome.steps,
            (std::vector<std::string>{"Delete the group Team. Its rules on A and C go with it.",
                                      reader + " leaves Team and now can read A and C.",
                                      reader + " now can read A and C."}));
  ASSERT_TRUE(v.Apply(v.lab.admin, {kTeam, "", {}, true}).status.ok());
  EXPECT_FALSE(v.rights->HomeRules()->groups.count(kTeam));
  // Retiring only the allow rules would leave this empty; the own role shows through because the
  // keep-out is retired too.
  EXPECT_EQ(v.RoleAt(v.lab.reader.id, "B/C"), "reader");
  const rights::Membership m = v.Reading();
  for (const char* path : {"A", "B/C"}) {
    for (const rights::FolderRule& r : m.group_rules.at(v.lab.FolderID(path))) {
      // The owner signed these rules, but the retirement carries the admin who deleted the group.
      // The rules themselves stay in the document.
      EXPECT_EQ(r.removed.by, v.lab.admin.id) << path;
      EXPECT_TRUE(rights::VerifyRetirement(m.scope_hex, rights::kGroupRulesMap, rights::RuleKey(r),
                                           r.at, r.removed, m.members.at(v.lab.admin.id).sign_pub));
    }
  }
}

// Somebody invited but holding no key yet is only on the roster: the form names them as the
// people panel does, and so do the sentences.
TEST(VaultGroupsTest, RosterOnlyPeopleKeepTheirRosterName) {
  GroupsVault v;
  const rights::LabPerson rosa = rights::NewLabPerson();
  // Rosa gets a roster entry and no member record, so the name can only come from the roster.
  v.ListOnRoster({.id = rosa.id, .name = "Rosa", .role = "writer"}, v.lab.owner);
  const GroupsView view = v.View(v.lab.admin);
  auto c = std::find_if(view.candidates.begin(), view.candidates.end(),
                        [&](const GroupPerson& p) { return p.id == rosa.id; });
  ASSERT_NE(c, view.candidates.end());
  EXPECT_EQ(c->name, "Rosa");
  EXPECT_EQ(c->fingerprint, Fingerprint(rosa.id));
  EXPECT_EQ(GroupPersonLabel(*c), "rosa");
  VaultPermissions p = v.As(v.lab.admin);
  // The sentences take their names from the same candidates as the form, so both call her Rosa.
  EXPECT_EQ(VaultGroups(p).PeopleNames(v.Reading())(rosa.id), "Rosa");
}

TEST(VaultGroupsTest, InheritedPeopleAreNotCandidatesAndLeaversLeaveEveryGroup) {
  GroupsVault v;
  // A copy of the forger's record under a new id with `origin` filled in, which makes it a member
  // carried in from elsewhere and not one of the home's own.
  rights::Member carried = v.lab.doc.members.at(v.lab.forger.id);
  carried.id = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
  carried.origin = "abababababababababababababababab";
  v.lab.ForceMember(carried);
  // A second group holding the reader, so that ending the membership in Team alone would not be
  // enough.
  v.lab.Group(v.lab.owner, kRealm, "Other");
  v.lab.GroupMember(v.lab.owner, kRealm, v.lab.reader.id);
  v.Record();
  EXPECT_EQ(ErrorOf(v.Apply(v.lab.admin, {kTeam, "", {carried.id}})),
            Fingerprint(carried.id) + " is not somebody this vault knows");

  VaultPermissions p = v.As(v.lab.admin);
  ASSERT_TRUE(VaultGroups(p).RetireGroupMemberships(v.lab.reader.id).ok());
  EXPECT_FALSE(v.PeopleOf(kTeam).count(v.lab.reader.id));
  EXPECT_FALSE(v.PeopleOf(kRealm).count(v.lab.reader.id));
  // Running it again finds no live membership left, succeeds and writes nothing, so it can be
  // repeated.
  const std::string heads = v.Heads();
  ASSERT_TRUE(VaultGroups(p).RetireGroupMemberships(v.lab.reader.id).ok());
  EXPECT_EQ(v.Heads(), heads);
}

// A writer signs a retirement of the owner's group: readers pass over it.
TEST(VaultGroupsAdversaryTest, WriterRetiresGroup) {
  GroupsVault v;
  for (rights::Group& g : v.lab.doc.groups) {
    // The time and the signer are set before signing, because the signed binding covers them. The
    // signature itself is genuine, so the signer's standing is what makes readers pass over the
    // retirement.
    g.removed = {g.at + 1, v.lab.forger.id, {}};
    g.removed.sig = rights::SignBinding(
        v.lab.forger.keys.priv.span(),
        rights::RetirementBinding(v.lab.doc.scope_hex, rights::kGroupsMap, g.id, g.at, g.removed));
  }
  v.Record();
  EXPECT_TRUE(v.rights->HomeRules()->groups.count(kTeam));
  // The group's rules keep working too: the reader still has writer in A through Team.
  EXPECT_EQ(v.RoleAt(v.lab.reader.id, "A"), "writer");
  EXPECT_EQ(ErrorOf(v.Apply(v.lab.forger, {kTeam, "", {}, true})),
            "only an owner or an admin of this vault can make or change its groups");
}

// An admin puts somebody into the owner's group, whose rule gives "owner": they get admin at
// most, and the preview says so.
TEST(VaultGroupsAdversaryTest, AdminFillsOwnersGroup) {
  GroupsVault v;
  v.Folder("Vault");
  v.lab.GroupRule(v.lab.owner, "Vault", kTeam, true, "owner");
  v.Record();
  const std::string forger = Fingerprint(v.lab.forger.id);
  const GroupChange add{kTeam, "", {v.lab.reader.id, v.lab.forger.id}};
  const GroupApplied preview = v.Apply(v.lab.admin, add, true);
  ASSERT_TRUE(preview.status.ok());
  // The rule gives "owner", but the sentence says "can manage", the role after capping at the
  // admin's own rank. A isn't mentioned because the forger can already write there.
  EXPECT_EQ(preview.outcome.steps,
            (std::vector<std::string>{
                forger + " joins Team: they can manage Vault; they no longer read C.",
                "C get new keys; anybody kept out keeps what they have already read."}));
  ASSERT_TRUE(v.Apply(v.lab.admin, add).status.ok());
  // The same group and the same rule give two people different roles: the cap comes from whoever
  // signed the membership, not from who signed the rule.
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "Vault"), "admin");
  EXPECT_EQ(v.RoleAt(v.lab.reader.id, "Vault"), "owner");  // signed in by the owner
}

}  // namespace
}  // namespace tavry::membership
