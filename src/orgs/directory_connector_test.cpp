/*
 * Tests the connector's life in one organisation: naming it, setting it, reviewing it, showing its
 * run, and approving the removals it holds back. The fixture's helpers act as the owner, and most
 * checks read the result back through `View()` or the document's revision. Runs are either written
 * straight into the document with `PublishRun`, which gives full control over their fields, or
 * produced by a `TestConnector` that really joins and carries out passes. The steps inside a test
 * build on each other, so their order matters.
 */
#include "orgs/directory_connector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orgs/directory_connector_test_util.h"
#include "orgs/directory_setup.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_groups.h"
#include "orgs/realm_role_names.h"

namespace tavry::orgs {
namespace {

class DirectoryConnectorTest : public ::testing::Test {
 protected:
  reconcile::PersonContext& me() { return *org_.acme.person; }
  const std::string& dir() { return org_.acme.root(); }
  // A failed read is reported here and then gives an empty view, so the caller's own checks fail
  // instead of reading a value that is not there.
  DirectoryConnectorView View() {
    auto v = DirectoryConnectorOf(me(), dir(), "acme");
    EXPECT_TRUE(v.ok()) << v.error().Text();
    return v.ok() ? *v : DirectoryConnectorView{};
  }
  std::string Add(std::string_view name = "") {
    auto link = AddDirectoryConnector(me(), dir(), "acme", name);
    EXPECT_TRUE(link.ok()) << link.error().Text();
    return link.ok() ? *link : "";
  }
  base::Result<void> Set(const std::string& run_by, ConnectorSettings s) {
    return SetDirectoryConnector(me(), dir(), "acme", run_by, s);
  }
  // The revision of the people document. Equal values before and after a call show that the call
  // wrote nothing.
  uint64_t Rev() { return org_.manager.ReadDoc().value().rev; }
  // ASSERT_TRUE returns only from this helper, so the calling test goes on even when publishing
  // fails.
  void PublishRun(vsync::RealmDirectoryRun run) {
    ASSERT_TRUE(org_.manager
                    .EditDoc([&](RealmDocument& doc) {
                      run.updated_at = reconcile::StampAfter(0);
                      doc.doc.directory_run = run;
                      return true;
                    })
                    .ok());
  }

  ManagedOrg org_;
};

TEST_F(DirectoryConnectorTest, SettingsAreCheckedAndShownWithTheirDefaults) {
  EXPECT_TRUE(View().invite.empty());  // none named yet
  // Blank space trims to an empty name, which gives the default one.
  const std::string link = Add("  ");
  DirectoryConnectorView v = View();
  ASSERT_FALSE(v.invite.empty());
  EXPECT_EQ(v.name, kDefaultConnectorName);
  EXPECT_FALSE(v.joined);
  EXPECT_EQ(v.link, link);
  EXPECT_EQ(v.settings, (ConnectorSettings{15, "proposed", 5, 10}));
  const vsync::RealmPerson service = org_.manager.ReadDoc().value().doc.people.at(v.invite);
  EXPECT_EQ(service.kind, "service");
  EXPECT_EQ(service.role, "admin");
  EXPECT_EQ(service.op, org_.acme.membership.invite);

  // The accepted and refused values sit on both sides of each limit: 1440 and 1441 for the
  // schedule, 100 and 101 for the percentage. Admissions are matched with their case, so
  // "Automatic" is refused.
  struct Case {
    ConnectorSettings settings;
    std::string error;  // empty: accepted
  } cases[] = {
      {{0, "", 0, 0}, ""},
      {{1440, "automatic", 3, 100}, ""},
      {{1441, "", 0, 0}, kBadSchedule},
      {{-1, "", 0, 0}, kBadSchedule},
      {{0, "", -1, 0}, kBadSchedule},
      {{0, "", 0, 101}, kBadSchedule},
      {{0, "Automatic", 0, 0}, "no such admissions \"Automatic\""},
  };
  for (const Case& c : cases) {
    auto set = Set(v.invite, c.settings);
    EXPECT_EQ(set.ok() ? "" : set.error().Text(), c.error) << c.settings.every;
  }
  // The second case was the last accepted one. Seeing its values here shows that the five refused
  // cases after it stored nothing.
  EXPECT_EQ(View().settings, (ConnectorSettings{1440, "automatic", 3, 100}));
  // Zeros replace the stored values instead of keeping them, so the defaults show again.
  ASSERT_TRUE(Set(v.invite, {0, "", 0, 0}).ok());
  EXPECT_EQ(View().settings, (ConnectorSettings{15, "proposed", 5, 10}));

  // Neither an ordinary member nor an id without a record can be named as the connector.
  const Joined somebody = JoinSettled(org_, "member");
  for (const std::string& id : {somebody.invite, std::string("nobody")}) {
    auto set = Set(id, {});
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().Text(), kNotAConnector);
  }
  // An empty id takes the connector away, and the view is empty as before the first one was named.
  ASSERT_TRUE(Set("", {}).ok());
  EXPECT_TRUE(View().invite.empty());
}

TEST_F(DirectoryConnectorTest, ReviewIsKeptForTheSameConnectorAndResetForAnother) {
  uint64_t rev = Rev();
  ASSERT_TRUE(MarkDirectoryReviewed(me(), dir(), "acme").ok());  // no connector: nothing
  EXPECT_EQ(Rev(), rev);

  Add("First");
  const std::string first = View().invite;
  ASSERT_TRUE(MarkDirectoryReviewed(me(), dir(), "acme").ok());
  const int64_t reviewed = View().reviewed;
  EXPECT_GT(reviewed, 0);
  // A second review succeeds but writes nothing, so the time of the first one stands.
  rev = Rev();
  ASSERT_TRUE(MarkDirectoryReviewed(me(), dir(), "acme").ok());
  EXPECT_EQ(Rev(), rev);
  // Changing only the settings keeps the review, because the connector's id is the same.
  ASSERT_TRUE(Set(first, {30, "", 0, 0}).ok());
  EXPECT_EQ(View().reviewed, reviewed);

  Add("Second");  // naming another one starts unreviewed
  EXPECT_NE(View().invite, first);
  EXPECT_EQ(View().reviewed, 0);
  // The second connector is marked so that the zero seen after switching back to the first comes
  // from the switch, not from the zero that `Add` left.
  ASSERT_TRUE(MarkDirectoryReviewed(me(), dir(), "acme").ok());
  ASSERT_TRUE(Set(first, {}).ok());
  EXPECT_EQ(View().invite, first);
  EXPECT_EQ(View().reviewed, 0);
}

TEST_F(DirectoryConnectorTest, TheViewShowsOnlyTheCurrentConnectorsRunAndWhomItProposes) {
  EXPECT_EQ(ReadPublishedDirectory(me(), dir(), "acme").error().Text(), kNothingPublished);
  Add();
  const std::string runner = View().invite;
  vsync::RealmDirectoryRun run;
  run.connector = runner;
  run.source = "csv";
  run.people = {{"a", "la", "a@x.org", "Ann", true}, {"b", "lb", "", "Bo", true}};
  run.groups = {{"g", "G", {"a"}}};
  // `csv:gone` has no person in the run, which covers a proposal that can no longer be shown.
  run.proposed = {"csv:a", "csv:b", "csv:gone"};
  PublishRun(run);
  // Without a digest the connector has not finished a reading.
  EXPECT_EQ(ReadPublishedDirectory(me(), dir(), "acme").error().Text(), kNothingPublished);

  run.digest = "d1";
  run.held = vsync::HeldRemovals{"h1", {"x"}, {"X"}, 1};
  PublishRun(run);
  uint64_t rev = Rev();
  ASSERT_TRUE(AdmitDirectoryUsers(me(), dir(), "acme", {"csv:b", ""}).ok());
  EXPECT_GT(Rev(), rev);
  // Admitting the same keys again must leave the revision alone.
  rev = Rev();
  ASSERT_TRUE(AdmitDirectoryUsers(me(), dir(), "acme", {"csv:b", ""}).ok());
  EXPECT_EQ(Rev(), rev);

  DirectoryConnectorView v = View();
  ASSERT_TRUE(v.run);
  EXPECT_TRUE(v.run->people.empty());
  EXPECT_TRUE(v.run->groups.empty());
  EXPECT_EQ(v.run->held->digest, "h1");
  // Of the three proposed keys, `csv:b` was admitted above and `csv:gone` has no person, so only
  // `csv:a` is left.
  ASSERT_EQ(v.proposed.size(), 1u);
  EXPECT_EQ(v.proposed[0].id, "csv:a");
  EXPECT_EQ(v.proposed[0].name, "Ann");

  // An approval must carry the digest of the removals the run holds now. An empty digest is
  // refused just like a stale one.
  struct Approval {
    std::string digest;
    bool ok;
  } approvals[] = {{"stale", false}, {"", false}, {"h1", true}};
  for (const Approval& a : approvals) {
    auto approved = ApproveHeldRemovals(me(), dir(), "acme", a.digest);
    EXPECT_EQ(approved.ok(), a.ok) << a.digest;
    if (!approved.ok()) {
      EXPECT_EQ(approved.error().Text(), kHeldRemovalsChanged);
    }
  }
  EXPECT_EQ(org_.manager.ReadDoc().value().doc.directory->release_hold, "h1");
  // Once the run holds nothing back, even the digest approved a moment ago is refused.
  run.held.reset();
  PublishRun(run);
  EXPECT_EQ(ApproveHeldRemovals(me(), dir(), "acme", "h1").error().Text(), kHeldRemovalsChanged);

  // Automatic admission covers `csv:a` too, so nobody is left to propose.
  ASSERT_TRUE(Set(runner, {0, "automatic", 0, 0}).ok());
  EXPECT_TRUE(View().proposed.empty());

  // Another connector's run is not shown, but its directory is handed out.
  run.connector = "somebody else";
  PublishRun(run);
  // Ends automatic admission, under which the proposals would be empty anyway. The run's other
  // connector id is now the reason.
  ASSERT_TRUE(Set(runner, {}).ok());
  EXPECT_FALSE(View().run);
  EXPECT_TRUE(View().proposed.empty());
  auto read = ReadPublishedDirectory(me(), dir(), "acme");
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->provider, "csv");
  EXPECT_EQ(read->people.size(), 2u);
  EXPECT_EQ(read->groups[0].members, std::vector<std::string>{"a"});

  // Validation happens on reading, so a group member missing from the run's people gets the whole
  // directory refused.
  run.groups = {{"g", "G", {"a", "nobody"}}};
  PublishRun(run);
  EXPECT_EQ(ReadPublishedDirectory(me(), dir(), "acme").error().Text(),
            "invalid directory snapshot: group \"g\" names unknown person \"nobody\"");
}

TEST_F(DirectoryConnectorTest, AnAdminSetsTheConnectorButCannotNameOne) {
  Add();
  const std::string runner = View().invite;
  TestPerson ann;
  MakeAdmin(org_, ann);
  auto added = AddDirectoryConnector(*ann.person, ann.root(), "acme", "Mine");
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().Text(), kOwnerOnlyText);
  ASSERT_TRUE(SetDirectoryConnector(*ann.person, ann.root(), "acme", runner, {60, "", 0, 0}).ok());
  // Read back as the owner, which shows that the admin's change reached the organisation's
  // document.
  EXPECT_EQ(View().settings.every, 60);
  EXPECT_TRUE(MarkDirectoryReviewed(*ann.person, ann.root(), "acme").ok());
  EXPECT_GT(View().reviewed, 0);
}

// The manager's pass has to come first: it stores the groups and the removals setting that
// `TestConnector::Pass` later takes from the document.
TEST_F(DirectoryConnectorTest, AManagersPassThenHeldDeparturesReleasedByTheOwner) {
  auto read = ReadRealmDirectory(base::Context{}, {"csv",
                                                   "id,name,groups\n"
                                                   "p1,P One,eng\n"
                                                   "p2,P Two,eng\n"
                                                   "p3,P Three,eng;ops\n"
                                                   "p4,P Four,ops\n"
                                                   "p5,P Five,ops\n"
                                                   "p6,P Six,\n",
                                                   "", "", ""});
  ASSERT_TRUE(read.ok()) << read.error().Text();
  DirectoryRequest req{
      {"csv", "", "", "", ""}, {"", {{"eng", "Engineering"}, {"ops", "Operations"}}, true}, {}, {}};
  // Only a plan, so the same token and request still find all six people to invite in the next
  // call.
  auto preview = ApplyRealmDirectory(me(), dir(), "acme", read->token, req, true);
  ASSERT_TRUE(preview.ok()) << preview.error().Text();
  ASSERT_EQ(preview->rows.size(), 6u);
  for (const DirectoryRow& row : preview->rows) EXPECT_EQ(row.kind, "add") << row.name;
  auto done = ApplyRealmDirectory(me(), dir(), "acme", read->token, req, false);
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_TRUE(done->problems.empty()) << done->problems.front();
  EXPECT_EQ(done->invited.size(), 6u);
  auto groups = RealmGroups(me(), dir(), "acme").value();
  ASSERT_EQ(groups.size(), 2u);
  // p1, p2 and p3 are in the first group and p3, p4 and p5 in the second, while p6 is in none.
  // They count although nobody has joined yet, because groups are handled after invitations in the
  // same pass.
  EXPECT_EQ(groups[0].people.size(), 3u);
  EXPECT_EQ(groups[1].people.size(), 3u);

  TestConnector connector(org_, Add());
  // Allows 2 removals, so the 3 departures below are held back.
  ASSERT_TRUE(Set(connector.invite(), {0, "", 2, 0}).ok());
  directory::Snapshot left = *HeldDirectoryRead(read->token);
  left.people.resize(3);  // p4, p5 and p6 leave
  // p4 and p5 also have to go from the `ops` group, since the snapshot no longer has people for
  // those ids.
  left.groups = {{"eng", "eng", {"p1", "p2", "p3"}}, {"ops", "ops", {"p3"}}};
  DirectoryOutcome held = connector.Pass(left);
  EXPECT_TRUE(held.problems.empty()) << held.problems.front();
  ASSERT_TRUE(held.held);
  std::vector<std::string> names = held.held->names;  // in the order of their invitation ids
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"P Five", "P Four", "P Six"}));
  // All three are held, not just the one above the limit.
  EXPECT_EQ(held.removed, 0);

  DirectoryConnectorView v = View();
  EXPECT_TRUE(v.joined);
  ASSERT_TRUE(v.service);
  ASSERT_TRUE(v.run && v.run->held);
  // The digest comes from the run that the pass published, as a manager would see it.
  ASSERT_TRUE(ApproveHeldRemovals(me(), dir(), "acme", v.run->held->digest).ok());
  // The same snapshot leads to the same three departures, which the approval now lets through.
  DirectoryOutcome released = connector.Pass(left);
  EXPECT_TRUE(released.problems.empty()) << released.problems.front();
  EXPECT_FALSE(released.held);
  EXPECT_EQ(released.removed, 3);
  int live = 0;
  const RealmDocument after = org_.manager.ReadDoc().value();
  for (const auto& [invite, p] : after.doc.people) {
    // Removed people keep their record, so they are skipped here: six people bound to the
    // directory less three leaves three.
    if (!p.directory.empty() && !p.Removed()) ++live;
  }
  EXPECT_EQ(live, 3);
}

}  // namespace
}  // namespace tavry::orgs
