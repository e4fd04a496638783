/*
 * Checks PlanDirectory on small hand-built tables and snapshots, with no hub or stored document
 * involved. Each test fills a Fixture, calls Plan and looks rows up with RowOf, then compares them
 * with the work lists, since a row and its list entry have to agree. Several tests change the
 * Fixture and plan again, which works because Plan leaves it unchanged.
 */
#include "orgs/directory_plan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto.h"

namespace tavry::orgs {
namespace {

// Makes a settled member with the default role; without a key the person is unbound. The member id
// is derived after the invitation id has been moved into place.
DirPerson Member(std::string invite, std::string name, std::string email = "",
                 std::string binding = "") {
  DirPerson p;
  p.invite = std::move(invite);
  p.member = "m-" + p.invite;
  p.name = std::move(name);
  p.email = std::move(email);
  p.binding = std::move(binding);
  return p;
}

directory::Person Dir(std::string id, std::string name, std::string email = "",
                      bool active = true) {
  // The id is used twice here, so it is copied while the name and email are moved. The name comes
  // before the email in the parameters but after it in the struct.
  return {id, "login-" + id, std::move(email), std::move(name), active};
}

// Starts with removals on, no scope and no connector, so a test sets only what it is about.
struct Fixture {
  directory::Snapshot snap{"csv", {}, {}};
  DirectoryRules rules{.scope = "", .groups = {}, .removals = true};
  std::vector<DirPerson> table;
  std::vector<DirectoryBinding> bindings;
  std::vector<std::string> exempt;
  std::optional<vsync::RealmDirectory> connector;
  std::map<std::string, vsync::RealmGroup> groups;

  // The request points into the Fixture, which outlives the call; an unset connector becomes a
  // null pointer, as in a pass run by hand.
  DirectoryPlan Plan() const {
    return PlanDirectory(table, {.snap = snap,
                                 .rules = rules,
                                 .bindings = bindings,
                                 .exempt = exempt,
                                 .connector = connector ? &*connector : nullptr,
                                 .groups = &groups});
  }
};

// A directory person who is not on the plan has a row with no person, so those are looked up with
// "" and a key. The pointer is valid only as long as the plan.
const DirectoryRow* RowOf(const DirectoryPlan& plan, std::string_view person,
                          std::string_view key = "") {
  for (const DirectoryRow& row : plan.outcome.rows) {
    if (row.person == person && (key.empty() || row.directory == key)) return &row;
  }
  return nullptr;
}

TEST(DirectoryPlan, UnboundPeopleAreSuggestedOneFreeMatchAndBlockEveryRemoval) {
  Fixture f;
  // d3 and d4 share an email, so it identifies nobody, while "cy" and "cyd" are distinct names. d5
  // is disabled.
  f.snap.people = {Dir("d1", "Ann Lee", "ann@x.org"), Dir("d2", "Bob"), Dir("d3", "Cy", "c@x.org"),
                   Dir("d4", "Cyd", "c@x.org"), Dir("d5", "Old", "", false)};
  f.table = {Member("i-ann", "Someone", "ANN@x.org "), Member("i-bob2", "bob "),
             Member("i-bob1", " Bob"), Member("i-cy", "cy", "c@x.org"),
             Member("i-old", "Old", "", "csv:d5")};
  // i-bob1 and i-bob2 fold to the same name: table order breaks the tie.
  std::swap(f.table[1], f.table[2]);
  DirectoryPlan plan = f.Plan();

  struct Want {
    const char* person;
    const char* kind;
    const char* key;
  } wants[] = {
      {"i-ann", "suggest", "csv:d1"},  // by e-mail, whatever the name
      {"i-bob1", "suggest", "csv:d2"},
      {"i-bob2", "unbound", ""},      // the key was offered to the first already
      {"i-cy", "suggest", "csv:d3"},  // the e-mail names two; the name names one
  };
  for (const Want& w : wants) {
    // Null when the person has no row, so it is asserted before use.
    const DirectoryRow* row = RowOf(plan, w.person);
    ASSERT_NE(row, nullptr) << w.person;
    EXPECT_EQ(row->kind, w.kind) << w.person;
    EXPECT_EQ(row->directory, w.key) << w.person;
    EXPECT_TRUE(row->groups.empty());
  }
  EXPECT_EQ(RowOf(plan, "i-ann")->why, "the same name or email; confirm to bind");
  EXPECT_EQ(RowOf(plan, "i-ann")->login, "login-d1");
  // Ann, Cy and both Bobs; suggested people are counted, while i-old has a binding and is not.
  EXPECT_EQ(plan.outcome.unbound, 4);
  EXPECT_EQ(plan.outcome.blocked,
            "4 people on the plan are not bound to the directory, so nobody will be removed until "
            "everybody is bound or marked exempt");
  // A suggested key is not added; the directory person nobody matched is.
  EXPECT_EQ(RowOf(plan, "", "csv:d1"), nullptr);
  ASSERT_NE(RowOf(plan, "", "csv:d4"), nullptr);
  EXPECT_EQ(RowOf(plan, "", "csv:d4")->kind, "add");
  const DirectoryRow* old = RowOf(plan, "i-old");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->kind, "skip");
  // The reason for the removal stays visible in front of what prevents it.
  EXPECT_EQ(old->why, "disabled in the directory; removals wait until everybody is bound");
  EXPECT_TRUE(plan.removals.empty());

  // One unbound person switches the message to its singular form.
  f.table = {Member("i-one", "Nobody"), Member("i-old", "Old", "", "csv:d5")};
  EXPECT_EQ(f.Plan().outcome.blocked,
            "1 person on the plan is not bound to the directory, so nobody will be removed until "
            "everybody is bound or marked exempt");
}

TEST(DirectoryPlan, ReasonsForRemovalAndWhoIsNeverRemoved) {
  Fixture f;
  f.snap.people = {Dir("in", "In"), Dir("off", "Off", "", false), Dir("out", "Out")};
  // "off" is in the scope group but disabled, and "out" is active but not in the group, so each
  // meets a different reason.
  f.snap.groups = {{"g", "G", {"in", "off"}}};
  f.rules.scope = "g";
  // Both keys are missing from the snapshot, so these two would be removed were it not for the
  // role and the exemption.
  DirPerson admin = Member("i-admin", "Admin", "", "csv:gone2");
  admin.role = "admin";
  DirPerson ex = Member("i-ex", "Ex", "", "csv:gone3");
  ex.exempt = true;
  f.table = {Member("i-in", "In", "", "csv:in"),
             Member("i-off", "Off", "", "csv:off"),
             Member("i-out", "Out", "", "csv:out"),
             Member("i-gone", "Gone", "", "csv:gone"),
             Member("i-nc", "Nc", "", "nextcloud:x"),
             admin,
             ex};
  DirectoryPlan plan = f.Plan();

  struct Want {
    const char* person;
    const char* kind;
    const char* why;
  } wants[] = {
      {"i-in", "keep", ""},
      {"i-off", "remove", "disabled in the directory"},
      {"i-out", "remove", "no longer in scope in the directory"},
      {"i-gone", "remove", "no longer in the directory"},
      {"i-admin", "skip", "an owner, an admin, or you: not removed by the directory"},
      {"i-ex", "exempt", ""},
  };
  for (const Want& w : wants) {
    const DirectoryRow* row = RowOf(plan, w.person);
    ASSERT_NE(row, nullptr) << w.person;
    EXPECT_EQ(row->kind, w.kind) << w.person;
    EXPECT_EQ(row->why, w.why) << w.person;
  }
  EXPECT_EQ(RowOf(plan, "i-nc"), nullptr);  // another provider's key is not this pass's
  // Removals follow the order of discovery: first the directory people by name, Off before Out,
  // then those who have departed.
  ASSERT_EQ(plan.removals.size(), 3u);
  EXPECT_EQ(plan.removals[0].person.invite, "i-off");
  EXPECT_EQ(plan.removals[1].person.invite, "i-out");
  EXPECT_EQ(plan.removals[2].person.invite, "i-gone");

  f.rules.removals = false;
  // The temporary plan lives until the end of the full expression, so the row pointer is still
  // valid here.
  EXPECT_EQ(RowOf(f.Plan(), "i-off")->why, "disabled in the directory; removals are off");
  EXPECT_TRUE(f.Plan().removals.empty());

  // A scope no group of the snapshot has governs nobody.
  f.rules = {.scope = "nosuch", .groups = {}, .removals = true};
  plan = f.Plan();
  // The very person kept under scope "g" is now due for removal, though still active in the
  // directory.
  EXPECT_EQ(RowOf(plan, "i-in")->kind, "remove");
  EXPECT_EQ(RowOf(plan, "i-in")->why, "no longer in scope in the directory");
  // i-in has a row with this key; what must not exist is a second row offering to add the same
  // directory person.
  EXPECT_EQ(RowOf(plan, "", "csv:in"), nullptr);
}

TEST(DirectoryPlan, BindingsExemptionsAndUpdates) {
  Fixture f;
  f.snap.people = {Dir("a", "Ann"), Dir("b", "BEA", "b@x.org"), Dir("c", "Cy", "NEW@x.org"),
                   Dir("y", "You")};
  DirPerson you = Member("i-you", "You");
  you.you = true;
  DirPerson owner = Member("i-own", "Own");
  owner.role = "owner";
  f.table = {Member("i-ann", "Ann"),
             Member("i-bea", "Bea", "B@x.org", "csv:b"),
             Member("i-cy", "Cy", "old@x.org", "csv:c"),
             you,
             owner,
             Member("i-z", "Zed")};
  // Only the first binding takes effect. The others name the caller, an owner, an empty key and a
  // person who is not in the table.
  f.bindings = {
      {"i-ann", "csv:a"}, {"i-you", "csv:y"}, {"i-own", "csv:y"}, {"i-z", ""}, {"nobody", "csv:a"}};
  // A repeated id and an unknown one, which together must yield a single exemption.
  f.exempt = {"i-z", "i-z", "nobody"};
  DirectoryPlan plan = f.Plan();

  EXPECT_EQ(RowOf(plan, "i-ann")->kind, "bind");
  EXPECT_EQ(RowOf(plan, "i-bea")->kind, "update");  // the name's case changed, the e-mail's only
  EXPECT_EQ(RowOf(plan, "i-bea")->name, "BEA");
  EXPECT_EQ(RowOf(plan, "i-cy")->kind, "update");
  EXPECT_EQ(RowOf(plan, "i-you")->kind, "skip");
  EXPECT_EQ(RowOf(plan, "i-own")->kind, "skip");
  EXPECT_EQ(RowOf(plan, "i-z")->kind, "exempt");
  // Ann is bound by the request, Zed is exempt, and managers are not counted.
  EXPECT_EQ(plan.outcome.unbound, 0);
  ASSERT_EQ(plan.exempt.size(), 1u);
  EXPECT_EQ(plan.exempt[0].invite, "i-z");

  // Updates come in the order of the directory names: Ann, BEA, Cy.
  ASSERT_EQ(plan.updates.size(), 3u);
  EXPECT_EQ(plan.updates[0].person.invite, "i-ann");
  EXPECT_EQ(plan.updates[0].bind, "csv:a");
  EXPECT_EQ(plan.updates[1].person.invite, "i-bea");
  EXPECT_EQ(plan.updates[1].name, "BEA");
  EXPECT_EQ(plan.updates[1].email, "");
  EXPECT_EQ(plan.updates[2].email, "NEW@x.org");
  // The key bound to nobody (the caller's and the owner's bindings were ignored) is added.
  EXPECT_EQ(RowOf(plan, "", "csv:y")->kind, "add");
}

TEST(DirectoryPlan, ConnectorPassesHoldTooManyRemovalsUntilReleased) {
  struct Case {
    int64_t hold_people, hold_percent;
    int removals;
    // Cases come in pairs on either side of a limit. Of 100 people, limits of 20 people and 10%
    // let 10 go and hold 11; both {5, 0} and {0, 100} let 5 go and hold 6.
    bool held;
  } cases[] = {
      {20, 10, 10, false}, {20, 10, 11, true}, {5, 0, 5, false},
      {5, 0, 6, true},     {0, 100, 6, true},  {0, 100, 5, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (int i = 0; i < 100; ++i) {
      // Padding to three digits makes the ids sort as text in numeric order, so i000 is the first
      // one removed whenever there are removals.
      std::string id = fmt::format("{:03}", i);
      f.table.push_back(Member("i" + id, "P" + id, "", "csv:" + id));
      // The first c.removals people are missing from the snapshot and so count as departed; the
      // rest are kept.
      if (i >= c.removals) f.snap.people.push_back(Dir(id, "P" + id));
    }
    f.connector = vsync::RealmDirectory{};
    f.connector->admissions = "automatic";
    f.connector->hold_people = c.hold_people;
    f.connector->hold_percent = c.hold_percent;
    DirectoryPlan plan = f.Plan();
    // Names the case in a failure message, since all cases share the assertions below.
    SCOPED_TRACE(
        fmt::format("{} of 100 over {} people, {}%", c.removals, c.hold_people, c.hold_percent));
    ASSERT_EQ(plan.outcome.held.has_value(), c.held);
    // A hold empties the list completely: with 11 removals none go ahead, not 10.
    EXPECT_EQ(plan.removals.size(), c.held ? 0u : size_t(c.removals));
    const DirectoryRow* first = RowOf(plan, "i000");
    EXPECT_EQ(first->kind, c.held ? "held" : "remove");
    if (!c.held) continue;
    EXPECT_EQ(first->why,
              "no longer in the directory; held for a manager: more removals than the plan "
              "allows at once");
    EXPECT_EQ(plan.outcome.held->people.size(), size_t(c.removals));
    // Planning again finds the same people, so the digest matches and the whole set is let
    // through.
    f.connector->release_hold = plan.outcome.held->digest;
    EXPECT_EQ(f.Plan().removals.size(), size_t(c.removals));
    EXPECT_FALSE(f.Plan().outcome.held);
  }
}

TEST(DirectoryPlan, HeldDigestIsOverTheSortedIds) {
  // Given out of order on purpose; names must move along with their ids.
  vsync::HeldRemovals held = HeldRemovalsOf({Member("b", "Bee"), Member("a", "Ay")});
  EXPECT_EQ(held.people, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(held.names, (std::vector<std::string>{"Ay", "Bee"}));
  // Built by hand from the sorted ids, one per line, so a change to the format would show here.
  // Stored releases are compared with this digest, so such a change would stop them from matching.
  EXPECT_EQ(held.digest, base::Hex(base::Sha256Parts({base::Bytes("a\nb\n")})).substr(0, 24));
  EXPECT_EQ(HeldRemovalsOf({Member("a", "Ay"), Member("b", "Bee")}).digest, held.digest);
}

TEST(DirectoryPlan, ConnectorProposesWhomItDoesNotAdmit) {
  Fixture f;
  f.snap.people = {Dir("a", "Ann"), Dir("b", "Bo")};
  f.connector = vsync::RealmDirectory{};
  // Only b is admitted by name, so a has to wait.
  f.connector->admit = {"csv:b"};
  DirectoryPlan plan = f.Plan();
  EXPECT_EQ(RowOf(plan, "", "csv:a")->kind, "propose");
  EXPECT_EQ(RowOf(plan, "", "csv:a")->why, "waiting for a manager to admit");
  EXPECT_EQ(RowOf(plan, "", "csv:b")->kind, "add");
  EXPECT_EQ(plan.outcome.proposed, (std::vector<std::string>{"csv:a"}));
  // The proposed person must be absent from the work as well as marked in the rows.
  ASSERT_EQ(plan.invites.size(), 1u);
  EXPECT_EQ(plan.invites[0].key, "csv:b");
}

TEST(DirectoryPlan, ManagedGroupsKeepWhomTheDirectoryDoesNotGovern) {
  Fixture f;
  f.snap.people = {Dir("a", "Ann"), Dir("b", "Bo"), Dir("n", "New")};
  f.snap.groups = {{"staff", "Staff", {"a", "b", "n"}}, {"ops", "Ops", {"a"}}};
  // Covers a name with spaces around it, a blank name that is ignored, and a directory group the
  // snapshot does not have, whose organisation group is still planned.
  f.rules.groups = {{"staff", " Staff "}, {"ops", "Ops"}, {"blank", "  "}, {"none", "Empty"}};
  DirPerson admin = Member("i-adm", "Adm");
  admin.role = "admin";
  f.table = {Member("i-a", "Ann", "", "csv:a"), Member("i-b", "Bo", "", "csv:b"),
             Member("i-x", "Ex", "", "csv:x"), admin};
  // Matches "Staff" in spite of the case. Its people are one the directory keeps, one departed, an
  // admin and somebody not in the table.
  f.groups["g1"] = {"g1", "staff", {"i-a", "i-x", "i-adm", "outsider"}, false, 1};
  // Holds just i-a, as the directory wants, so the spelling "OPS" alone causes no work.
  f.groups["g2"] = {"g2", "OPS", {"i-a"}, false, 1};
  DirectoryPlan plan = f.Plan();

  ASSERT_EQ(plan.groups.size(), 2u);  // "Ops" already holds what the directory wants
  EXPECT_EQ(plan.groups[0].name, "Empty");
  // No such group exists yet, and an empty id asks for it to be made.
  EXPECT_EQ(plan.groups[0].id, "");
  EXPECT_TRUE(plan.groups[0].keep.empty());
  EXPECT_TRUE(plan.groups[0].join.empty());
  EXPECT_EQ(plan.groups[1].name, "Staff");
  EXPECT_EQ(plan.groups[1].id, "g1");
  // i-x is governed and out of the directory: it leaves; the admin and the outsider stay.
  EXPECT_EQ(plan.groups[1].keep, (std::vector<std::string>{"i-a", "i-adm", "i-b", "outsider"}));
  // The new person has no invitation id yet and is therefore listed by directory key, apart from
  // keep.
  EXPECT_EQ(plan.groups[1].join, (std::vector<std::string>{"csv:n"}));
  // Sorted, and spelled as in the trimmed rules, not as in the document's groups.
  EXPECT_EQ(RowOf(plan, "i-a")->groups, (std::vector<std::string>{"Ops", "Staff"}));
}

}  // namespace
}  // namespace tavry::orgs
