/*
 * Runs whole directory passes through ApplyRealmDirectory against a test hub and checks the effect
 * on the people document, the groups, the stored rules and the hub's request log. Populate records
 * people bound to directory keys, Hold turns CSV text into a token, and Pass names the snapshot by
 * that token, either as a preview or for real. People have to be recorded and the text held before
 * Pass runs. Where a refusal is expected the tests call ApplyRealmDirectory directly, since Pass
 * itself expects success.
 */
#include "orgs/directory_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orgs/directory_setup.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_groups.h"

namespace tavry::orgs {
namespace {

DirectorySource Csv() { return {"csv", "", "", "", ""}; }

class DirectoryPassTest : public ::testing::Test {
 protected:
  // A record for `invite` in the people document.
  void Record(const std::string& invite, const std::string& name, const std::string& binding) {
    auto put = org_.manager.EditDoc([&](RealmDocument& doc) {
      // p is a copy of the record, so the changes count only once Put writes it back.
      vsync::RealmPerson p = doc.Person(invite);
      p.name = name;
      p.directory = binding;
      doc.Put(p);
      return true;
    });
    // A fatal assertion leaves only this helper; the calling test carries on with the record
    // unchanged.
    ASSERT_TRUE(put.ok()) << put.error().Text();
  }
  // "Bea" (bound to csv:b), "Cy" (bound to csv:c, gone from the directory) and the pending
  // invitation of "Dee" (bound to csv:d, gone too).
  void Populate() {
    bea_ = JoinSettled(org_, "member");
    cy_ = JoinSettled(org_, "member");
    Record(bea_.invite, "Bea", "csv:b");
    Record(cy_.invite, "Cy", "csv:c");
    auto dee = OwnerHub(org_).MemberInviteAs(0, "member");
    ASSERT_TRUE(dee.ok());
    dee_ = dee->id;
    Record(dee_, "Dee", "csv:d");
  }
  std::string Hold(std::string_view csv) {
    auto read = ReadRealmDirectory(base::Context{}, {"csv", std::string(csv), "", "", ""});
    // The text after << is evaluated only when the expectation fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(read.ok()) << read.error().Text();
    return read.ok() ? read->token : "";
  }
  DirectoryOutcome Pass(const std::string& token, const DirectoryRequest& req, bool plan_only) {
    auto out =
        ApplyRealmDirectory(*org_.acme.person, org_.acme.root(), "acme", token, req, plan_only);
    EXPECT_TRUE(out.ok()) << out.error().Text();
    return out.ok() ? *out : DirectoryOutcome{};
  }
  RealmDocument Doc() { return org_.manager.ReadDoc().value(); }
  // The hub's requests that change something.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const auto& seen : org_.hub.Requests()) {
      // Reads are left out because a preview may query the hub; what it must not do is lengthen
      // this list.
      if (seen.method != "GET") out.push_back(seen.method + " " + seen.target);
    }
    return out;
  }

  ManagedOrg org_;
  Joined bea_, cy_;
  std::string dee_;
};

// Against Populate's people: b has a new name and a first email, n1 and n2 are new, and c and d
// are absent, so Cy and Dee are due to go. Only b and n1 are in staff.
constexpr char kDirectory[] =
    "id,name,email,groups\n"
    "b,Bea Two,bea@x.org,staff\n"
    "n1,New One,n1@x.org,staff\n"
    "n2,New Two,,\n";

TEST_F(DirectoryPassTest, APreviewListsExactlyWhatThePassThenCarriesOut) {
  Populate();
  const std::string token = Hold(kDirectory);
  DirectoryRequest req{Csv(), {"", {{"staff", "Staff"}}, true}, {}, {}};
  // Taken before the preview, so that a document write or a changing hub request made by it shows
  // up as a difference.
  const uint64_t rev = Doc().rev;
  const size_t changes = Changes().size();

  DirectoryOutcome preview = Pass(token, req, true);
  EXPECT_EQ(Doc().rev, rev);
  EXPECT_EQ(Changes().size(), changes);
  // The order is part of the contract: record changes, rules, invitations, groups, then removals.
  // "2 people" counts Bea, who is kept, and New One, who can join only after being invited.
  const std::vector<std::string> steps = {
      "Call Bea \"Bea Two\".",
      "Give Bea the email bea@x.org.",
      "Keep these rules for the next pass.",
      "Invite New One to the plan.",
      "Invite New Two to the plan.",
      "Make the group \"Staff\" with 2 people.",
      "Take Cy off the plan, and out of its vaults: no longer in the directory.",
      "Withdraw the invitation to Dee: no longer in the directory.",
  };
  EXPECT_EQ(preview.steps, steps);
  EXPECT_TRUE(preview.problems.empty());

  // The same token serves again, so the preview must leave the held snapshot in place.
  DirectoryOutcome done = Pass(token, req, false);
  EXPECT_EQ(done.steps, steps);
  EXPECT_TRUE(done.problems.empty()) << done.problems.front();
  // One member taken off and one pending invitation withdrawn; the two go to different hub paths,
  // checked below.
  EXPECT_EQ(done.removed, 2);
  ASSERT_EQ(done.invited.size(), 2u);
  EXPECT_EQ(done.invited[0].name, "New One");
  EXPECT_EQ(done.invited[0].email, "n1@x.org");
  EXPECT_FALSE(done.invited[0].link.empty());
  std::vector<std::string> changed = Changes();
  EXPECT_NE(std::ranges::find(changed, "DELETE /v1/members/" + cy_.member), changed.end());
  EXPECT_NE(std::ranges::find(changed, "DELETE /v1/members/invites/" + dee_), changed.end());

  RealmDocument doc = Doc();
  EXPECT_EQ(doc.doc.people.at(bea_.invite).name, "Bea Two");
  EXPECT_EQ(doc.doc.people.at(bea_.invite).email, "bea@x.org");
  // The invitation id is made during the pass, so the new record is found by its directory key.
  std::string n1;
  for (const auto& [invite, p] : doc.doc.people) {
    if (p.directory == "csv:n1") n1 = invite;
  }
  ASSERT_FALSE(n1.empty());
  EXPECT_EQ(doc.doc.people.at(n1).role, "member");
  EXPECT_EQ(doc.doc.people.at(n1).link, done.invited[0].link);
  auto groups = RealmGroups(*org_.acme.person, org_.acme.root(), "acme").value();
  ASSERT_EQ(groups.size(), 1u);
  std::vector<std::string> staff = {bea_.invite, n1};
  // The group stores its people sorted by invitation id, and which of the two ids sorts first is
  // not known beforehand.
  std::sort(staff.begin(), staff.end());
  EXPECT_EQ(groups[0].people, staff);

  auto setup = RealmDirectorySetupOf(*org_.acme.person, org_.acme.root(), "acme");
  ASSERT_TRUE(setup.ok());
  EXPECT_TRUE(setup->known);
  EXPECT_EQ(setup->provider, "csv");
  EXPECT_EQ(setup->rules.groups, (std::map<std::string, std::string>{{"staff", "Staff"}}));
  EXPECT_TRUE(setup->rules.removals);

  // Again with nothing due, and group names that only differ in white space: nothing to do.
  req.rules.groups = {{"staff", "  Staff "}};
  const uint64_t after = Doc().rev;
  DirectoryOutcome again = Pass(token, req, false);
  EXPECT_TRUE(again.steps.empty()) << again.steps.front();
  EXPECT_EQ(Doc().rev, after);
  // People who are bound and unchanged give "keep"; a manager who is not bound gives "skip".
  for (const DirectoryRow& row : again.rows) {
    EXPECT_TRUE(row.kind == "keep" || row.kind == "skip") << row.kind << " " << row.name;
  }
  // Changing a rule is work in itself, even when no person or group has anything due.
  req.rules.removals = false;
  EXPECT_EQ(Pass(token, req, true).steps,
            std::vector<std::string>{"Keep these rules for the next pass."});
}

TEST_F(DirectoryPassTest, RefusedInvitationsAreProblemsAndTheLaterStepsStillRun) {
  Populate();
  const std::string token = Hold(kDirectory);
  org_.hub.SetFault(devhub::DevHub::Fault::kRefuseInvites);
  DirectoryOutcome done = Pass(token, {Csv(), {"", {{"staff", "Staff"}}, true}, {}, {}}, false);
  ASSERT_EQ(done.problems.size(), 2u);
  // A problem is the step's own text, full stop included, then a colon and the error.
  EXPECT_EQ(done.problems[0],
            "Invite New One to the plan.: making the invitation: the hub answered 409: no more "
            "invitations for this plan");
  EXPECT_TRUE(done.invited.empty());
  // Both removals come after the refused invitations and still happen.
  EXPECT_EQ(done.removed, 2);
  auto groups = RealmGroups(*org_.acme.person, org_.acme.root(), "acme").value();
  ASSERT_EQ(groups.size(), 1u);
  // New One never got an invitation id, so the group is made with Bea alone.
  EXPECT_EQ(groups[0].people, std::vector<std::string>{bea_.invite});
  // The steps name what was meant, not what was reached.
  EXPECT_NE(std::ranges::find(done.steps, "Make the group \"Staff\" with 2 people."),
            done.steps.end());
}

TEST_F(DirectoryPassTest, RefusalsBeforeThePlanLeaveEverythingAsItWas) {
  DirectoryRequest req{Csv(), {}, {}, {}};
  // Hold never gave out this token, so no snapshot answers to it.
  auto gone = ApplyRealmDirectory(*org_.acme.person, org_.acme.root(), "acme", "0123456789abcdef",
                                  req, true);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().Text(), kSnapshotGone);

  // A valid token gets the next calls past the snapshot check, so that they fail for the reason
  // under test.
  const std::string token = Hold("id\nu1\n");
  TestPerson stranger;
  auto refused = ApplyRealmDirectory(*stranger.person, stranger.root(), "acme", token, req, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), kNotManagerText);

  org_.hub.SetFault(devhub::DevHub::Fault::kUnavailable);
  auto down = ApplyRealmDirectory(*org_.acme.person, org_.acme.root(), "acme", token, req, false);
  ASSERT_FALSE(down.ok());
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(down.error().Text().rfind("the plan's members: ", 0), 0u) << down.error().Text();
  // Cleared first so that Doc() below does not read under the fault.
  org_.hub.SetFault(devhub::DevHub::Fault::kNone);
  // The failed call was a real pass, yet it must not have stored any directory settings.
  EXPECT_FALSE(Doc().doc.directory);
}

}  // namespace
}  // namespace tavry::orgs
