// The register's rules on plain documents: when an entry is written, who of the organisation it
// reports in the vault, and the rows owners and admins are shown.
#include "tavry/host/realm_register.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tavry/host/realm_access_view.h"

namespace tavry {
namespace {

namespace rights = membership::rights;

constexpr int64_t kDay = kRegisterDayMs;
// Far from 0, which the removed and deleted fields of a live entry hold, so that no time used
// below can be taken for "not set".
constexpr int64_t kNow = 100 * kDay;
const std::string kVault(32, 'a');

// The same vault, bucket and person at each call, so that two results differ only in settled_to
// until a test edits one. measured_at stays 0, which leaves the settling time alone to start the
// day's wait.
VaultFacts Facts(std::optional<int64_t> settled_to) {
  VaultFacts f;
  f.vault = kVault;
  f.name = "Team";
  f.node = {"tcp://node", 0};
  f.buckets = {vsync::Hash32{1}};
  f.people["inv-1"].role = "writer";
  f.settled_to = settled_to;
  return f;
}

// The register's entry as one upkeep left it.
vsync::RealmDoc Registered(int64_t settled_to, int64_t at) {
  vsync::RealmDoc doc;
  EXPECT_TRUE(RegisterIn(doc, Facts(settled_to), at));
  return doc;
}

// Every case starts from an entry settled to 5 at kNow and offers facts that differ from it in one
// thing at most. The wait ends on the full day: an age of kDay - 1 is still too young, an age of
// kDay is written.
TEST(RealmRegister, AnEntryIsWrittenWhenItChangedOrADayPassed) {
  struct Case {
    const char* what;
    VaultFacts facts;
    int64_t at;
    bool written;
  };
  VaultFacts renamed = Facts(5), moved = Facts(5), fewer = Facts(5);
  renamed.name = "Team 2";
  moved.node.ws = 443;
  fewer.people.clear();
  // A settled_to of none does not count as a change, so a failed upkeep waits out the day as an
  // unchanged one does, while 6 after 5 is written 10 ms later.
  const Case cases[] = {
      {"unchanged within a day", Facts(5), kNow + kDay - 1, false},
      {"unchanged a day later", Facts(5), kNow + kDay, true},
      {"failed upkeep within a day", Facts(std::nullopt), kNow + 10, false},
      {"failed upkeep a day later", Facts(std::nullopt), kNow + kDay, true},
      {"settled further", Facts(6), kNow + 10, true},
      {"renamed", renamed, kNow + 10, true},
      {"another node port", moved, kNow + 10, true},
      {"somebody left", fewer, kNow + 10, true},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because a write changes the entry and its times, and the next case
    // would then be measured against those.
    vsync::RealmDoc doc = Registered(5, kNow);
    const vsync::RealmVaultEntry before = doc.vaults.at(kVault);
    EXPECT_EQ(RegisterIn(doc, c.facts, c.at), c.written) << c.what;
    if (c.written) {
      // The stamp has to grow strictly; a write that left it equal would fail here.
      EXPECT_GT(doc.vaults.at(kVault).updated_at, before.updated_at) << c.what;
    }
  }
}

TEST(RealmRegister, SettlingMovesOnlyForwardAndAFailedUpkeepKeepsWhereItWas) {
  vsync::RealmDoc doc = Registered(5, kNow);
  EXPECT_EQ(doc.vaults.at(kVault).settled_to, 5);
  EXPECT_EQ(doc.vaults.at(kVault).settled_at, kNow);
  EXPECT_EQ(doc.vaults.at(kVault).removed, 0);

  // The write goes through but leaves settled_at at kNow, so the entry still counts as a day old
  // and the upkeep one millisecond later writes again. The day's pause starts over only once a
  // settling succeeds.
  ASSERT_TRUE(RegisterIn(doc, Facts(std::nullopt), kNow + kDay));  // a day on, every step failing
  EXPECT_EQ(doc.vaults.at(kVault).settled_to, 5);
  EXPECT_EQ(doc.vaults.at(kVault).settled_at, kNow);
  ASSERT_TRUE(
      RegisterIn(doc, Facts(std::nullopt), kNow + kDay + 1));  // and again at the next upkeep
  // 3 lies behind the 5 already reached: the entry is written for its age, and settled_to keeps
  // the higher value.
  ASSERT_TRUE(RegisterIn(doc, Facts(3), kNow + 2 * kDay));
  EXPECT_EQ(doc.vaults.at(kVault).settled_to, 5);

  // Nothing ever changed for the vault: settled all the same, so not written again that day.
  vsync::RealmDoc quiet = Registered(0, kNow);
  // 0 differs from none here: it reports a complete settling with nothing to settle, so settled_at
  // is set and the day's wait begins.
  EXPECT_EQ(quiet.vaults.at(kVault).settled_at, kNow);
  EXPECT_FALSE(RegisterIn(quiet, Facts(0), kNow + 10));
  // This is the first document again: the late settling to 3 moved settled_at no more than it
  // moved settled_to.
  EXPECT_EQ(doc.vaults.at(kVault).settled_at, kNow);
}

TEST(RealmRegister, AStruckVaultComesBackAndADeletedOneStaysDeleted) {
  vsync::RealmDoc doc = Registered(5, kNow);
  doc.vaults.at(kVault).removed = kNow + 1;
  // The facts are those already registered and hardly any time has passed, so being struck is by
  // itself enough for a write, which sets removed back to 0.
  ASSERT_TRUE(RegisterIn(doc, Facts(5), kNow + 2));
  EXPECT_EQ(doc.vaults.at(kVault).removed, 0);

  doc.vaults.at(kVault).deleted = kNow + 3;
  const vsync::RealmVaultEntry gone = doc.vaults.at(kVault);
  // Further settled and two days on, either of which would get a live entry written; the deleted
  // mark outranks both, and the whole entry must stay equal, stamps included.
  EXPECT_FALSE(RegisterIn(doc, Facts(9), kNow + 2 * kDay));
  EXPECT_EQ(doc.vaults.at(kVault), gone);
}

rights::Member MemberOf(const std::string& id, const std::string& role, int64_t removed = 0) {
  rights::Member m;
  m.id = id;
  m.role = role;
  m.added_at = 10;
  m.removed_at = removed;
  return m;
}

vsync::RealmPerson PersonOf(const std::string& invite, const std::string& user,
                            int64_t removed = 0) {
  vsync::RealmPerson p;
  p.invite = invite;
  p.user = user;
  p.removed_at = removed;
  return p;
}

// A current member is reported with the role held in the vault and invited false, whatever role
// the invitation named. Somebody only invited gets the invitation's role, and group follows from a
// non-empty via in both cases.
TEST(RealmRegister, ThePeopleReportTellsMembersFromInvitations) {
  rights::Membership home;
  home.members["u-member"] = MemberOf("u-member", "commenter");
  home.members["u-member-2"] = MemberOf("u-member-2", "admin");
  // The person field ties this key to u-member, so i-member is reported as admin, the higher of
  // commenter and admin, and not as the writer of the invitation.
  home.members["u-member-2"].person = "u-member";  // a second key, ranking higher
  home.members["u-left"] = MemberOf("u-left", "writer", /*removed=*/20);
  home.members["u-carried"] = MemberOf("u-carried", "writer");
  // An origin means the member is not the vault's own. With no invitation sent either, i-carried
  // is missing from the report.
  home.members["u-carried"].origin = "scope";
  auto sent_as = [](std::string user, std::string link, std::string role,
                    std::vector<std::string> via) {
    return RealmSent{.at = 1, .user = user, .link = link, .role = role, .via = via};
  };
  // An empty role is read in two ways: i-owner-link, whose user is known, is reported as writer,
  // while i-unsynced-norole, with neither user nor role, is left out.
  const std::map<std::string, RealmSent> sent = {
      {"i-member", sent_as("", "l", "writer", {"g"})},
      {"i-group", sent_as("u-group", "l", "reader", {"g"})},
      {"i-owner-link", sent_as("u-owner-link", "l", "", {})},
      {"i-unsynced", sent_as("", "l", "reader", {})},
      {"i-unsynced-norole", sent_as("", "l", "", {})},
      {"i-removed", sent_as("", "l", "reader", {})},
  };
  std::map<std::string, vsync::RealmPerson> people;
  for (auto [invite, user] :
       std::vector<std::pair<std::string, std::string>>{{"i-member", "u-member"},
                                                        {"i-group", "u-group"},
                                                        {"i-owner-link", "u-owner-link"},
                                                        {"i-unsynced", ""},
                                                        {"i-unsynced-norole", ""},
                                                        {"i-left", "u-left"},
                                                        {"i-carried", "u-carried"}}) {
    people[invite] = PersonOf(invite, user);
  }
  // An invitation to this person was sent, yet removal from the plan keeps them out of the report.
  people["i-removed"] = PersonOf("i-removed", "", /*removed=*/5);

  const std::map<std::string, vsync::RealmVaultMember> want = {
      {"i-member", {.role = "admin", .invited = false, .group = true}},
      {"i-group", {.role = "reader", .invited = true, .group = true}},
      {"i-owner-link", {.role = "writer", .invited = true, .group = false}},
      {"i-unsynced", {.role = "reader", .invited = true, .group = false}},
  };
  EXPECT_EQ(VaultPeopleReport(home, sent, people), want);
}

TEST(RealmRegister, RowsShowLiveVaultsByNameWithoutRegardToCase) {
  vsync::RealmDoc doc;
  auto put = [&](const std::string& id, const std::string& name) -> vsync::RealmVaultEntry& {
    vsync::RealmVaultEntry& e = doc.vaults[id];
    e.vault = id;
    e.name = name;
    return e;
  };
  put("01", "beta").settled_to = 50;
  put("02", "Alpha").settled_to = 10;
  put("03", "struck").removed = 1;
  put("04", "gone").deleted = 1;
  vsync::RealmVaultEntry& owed = put("05", "Cedar");
  owed.master = {1};
  owed.master_for = {"i-owner", "i-was-owner"};
  vsync::RealmVaultEntry& kept = put("06", "delta");
  kept.master = {1};
  kept.master_for = {"i-owner"};
  put("07", "echo").master_for = {"i-was-owner"};  // no sealed master: nothing owed
  // The founder's person is kept while on the plan, owner or not.
  vsync::RealmVaultEntry& founded = put("08", "foxtrot");
  founded.master = {1};
  founded.master_for = {"i-founder", "i-owner"};
  founded.master_founder = "i-founder";
  vsync::RealmVaultEntry& left = put("09", "golf");
  left.master = {1};
  left.master_for = {"i-left", "i-owner"};
  // A founder is excepted only while on the plan: i-left has removed_at set below, so this vault
  // owes keys where foxtrot does not.
  left.master_founder = "i-left";
  doc.people["i-owner"] = PersonOf("i-owner", "u1");
  doc.people["i-owner"].role = "owner";
  doc.people["i-was-owner"] = PersonOf("i-was-owner", "u2");
  doc.people["i-was-owner"].role = "admin";
  doc.people["i-granted"] = PersonOf("i-granted", "u3");
  doc.people["i-founder"] = PersonOf("i-founder", "u4");
  doc.people["i-left"] = PersonOf("i-left", "u5");
  doc.people["i-left"].removed_at = 1;
  // Both grants are made at 30. Vault 01 has settled to 50 and is not behind; vault 02 has settled
  // to 10 and is.
  doc.people["i-granted"].vaults["01"] = {.role = "reader", .at = 30};
  doc.people["i-granted"].vaults["02"] = {.role = "reader", .at = 30};

  // i-owner is the one owner listed, so a master sealed for i-was-owner, now an admin, is owed.
  const std::vector<RealmVaultView> rows =
      RegisterRows(doc, {"02", "06"}, PlanOwners{.invites = {"i-owner"}, .listed = true},
                   [](const vsync::RealmVaultEntry& e) { return e.vault == "06"; });
  std::vector<std::string> names;
  for (const RealmVaultView& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Cedar", "delta", "echo", "foxtrot",
                                             "golf"}));
  // Rows are checked by their place in the sorted names: 0 is Alpha (vault 02), 1 beta (01), 2
  // Cedar (05), 3 delta (06), 4 echo, 5 foxtrot, 6 golf.
  EXPECT_TRUE(rows[0].behind);
  EXPECT_FALSE(rows[1].behind);
  EXPECT_TRUE(rows[0].here);
  EXPECT_FALSE(rows[1].here);
  EXPECT_TRUE(rows[2].keys_owed);
  EXPECT_FALSE(rows[3].keys_owed);
  EXPECT_FALSE(rows[4].keys_owed);
  EXPECT_FALSE(rows[5].keys_owed);
  EXPECT_TRUE(rows[6].keys_owed);
  EXPECT_TRUE(rows[3].deletable);
  EXPECT_FALSE(rows[2].deletable);

  base::JsonWriter w;
  WriteJson(w, rows[2]);
  EXPECT_EQ(w.Finish().value(),
            R"({"vault":"05","name":"Cedar","bytes":0,"measuredAt":0,"settledAt":0,)"
            R"("behind":true,"here":false,"deletable":false,"keysOwed":true,"people":{}})");
}

// Each person's access to each live vault, as the page shows it: from their grants alone.
TEST(RealmRegister, AccessRowsGiveEveryPersonAWordPerLiveVault) {
  vsync::RealmDoc doc;
  doc.vaults["01"].vault = "01";
  doc.vaults["02"].vault = "02";
  // A struck vault gets no column, even though i-b below holds a grant on it.
  doc.vaults["03"].removed = 1;
  doc.people["i-b"] = PersonOf("i-b", "u1");
  doc.people["i-b"].name = "bo";
  // A grant with an empty role reads as "none", the same word i-a gets for vault 01, where there
  // is no grant at all.
  doc.people["i-b"].vaults = {{"01", {.role = "writer", .at = 1}},
                              {"02", {.role = "", .at = 2}},
                              {"03", {.role = "reader", .at = 3}}};
  doc.people["i-a"] = PersonOf("i-a", "u2");
  doc.people["i-a"].name = "Al";
  doc.people["i-a"].vaults["02"] = {.role = "reader", .at = 1};
  doc.people["i-gone"] = PersonOf("i-gone", "u3");
  doc.people["i-gone"].removed_at = 1;
  doc.people["i-svc"] = PersonOf("i-svc", "");
  doc.people["i-svc"].kind = "service";
  const std::vector<RealmPersonAccess> rows = AccessRows(doc);
  // Four people are on the document; the removed one and the one of kind "service" get no row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Al");
  EXPECT_EQ(rows[0].access, (std::map<std::string, std::string>{{"01", "none"}, {"02", "read"}}));
  EXPECT_EQ(rows[1].access, (std::map<std::string, std::string>{{"01", "write"}, {"02", "none"}}));
  base::JsonWriter w;
  w.Value(RealmAccessView{.owner = true, .people = {rows[0]}});
  EXPECT_EQ(w.Finish().value(), R"({"owner":true,"people":[{"invite":"i-a","name":"Al",)"
                                R"("access":{"01":"none","02":"read"}}]})");
}

}  // namespace
}  // namespace tavry
