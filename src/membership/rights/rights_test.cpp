/*
 * Checks how member roles, folder rules, groups and folder chains combine into a role or a write
 * answer. The table test gives each row a new lab with folders A, A/B and A/B/C, runs the row's
 * setup and compares one person's role at one path. The tests after it call RootRights,
 * RightsAlong, FolderChain, FolderAllowsWrite and RoleAlong directly, for results that a single
 * role can't show. Within a setup the order of calls counts, since the lab's clock gives each
 * later record a later time.
 */
#include "membership/rights/rights.h"

#include <functional>

#include "gtest/gtest.h"
#include "membership/rights/folder_role.h"
#include "membership/rights/rights_lab_test_util.h"
#include "membership/rights/role_query.h"

namespace tavry::membership::rights {
namespace {

struct RightsCase {
  const char* name;
  std::function<void(RightsLab&)> setup;
  // Who (by lab field), where, and the role their role query answers.
  LabPerson RightsLab::*who;
  const char* path;
  const char* role;
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of the
// bytes of the struct.
void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class RightsTable : public testing::TestWithParam<RightsCase> {};

TEST_P(RightsTable, RoleAt) {
  RightsLab lab;
  lab.Folder("A");
  lab.Folder("A/B");
  lab.Folder("A/B/C");
  GetParam().setup(lab);
  // The person is picked by member pointer because ids and keys are random in each lab and can't
  // be written into the table.
  EXPECT_EQ(lab.RoleAt(lab.*GetParam().who, GetParam().path), GetParam().role);
}

// The person starts with the member role, and rules change it from the top folder down; a folder
// without rules passes on what reached it.
const RightsCase kRightsCases[] = {
    {"NoRulesMemberRoleEverywhere", [](RightsLab&) {}, &RightsLab::reader, "A/B", "reader"},
    {"RootWithRulesElsewhere", [](RightsLab& l) { l.Rule(l.owner, "A/B", l.forger.id, false, ""); },
     &RightsLab::forger, "", "writer"},
    {"DenyReachesSubfolders", [](RightsLab& l) { l.Rule(l.owner, "A", l.forger.id, false, ""); },
     &RightsLab::forger, "A/B/C", ""},
    {"DeeperAllowReopens",
     [](RightsLab& l) {
       // The writer loses the role at A and gets "commenter" at A/B; A/B/C has no rule and keeps
       // it.
       l.Rule(l.owner, "A", l.forger.id, false, "");
       l.Rule(l.owner, "A/B", l.forger.id, true, "commenter");
     },
     &RightsLab::forger, "A/B/C", "commenter"},
    {"EmptyAllowKeepsWriter", [](RightsLab& l) { l.Rule(l.owner, "A", l.forger.id, true, ""); },
     &RightsLab::forger, "A", "writer"},
    {"EmptyAllowAfterDenyGivesReader",
     [](RightsLab& l) {
       // After a deny, an allow that names no role gives back only "reader", not the member's own
       // "writer". In the row above nothing was taken away, so the same allow leaves "writer".
       l.Rule(l.owner, "A", l.forger.id, false, "");
       l.Rule(l.owner, "A/B", l.forger.id, true, "");
     },
     &RightsLab::forger, "A/B", "reader"},
    {"AllowNarrows", [](RightsLab& l) { l.Rule(l.owner, "A", l.forger.id, true, "reader"); },
     &RightsLab::forger, "A/B", "reader"},
    {"SameTimeDenyDecides",
     [](RightsLab& l) {
       // Both times are given because the clock would make the second rule later, and the row
       // would then test which rule is newer.
       l.Rule(l.owner, "A", l.forger.id, true, "writer", 5000);
       l.Rule(l.owner, "A", l.forger.id, false, "", 5000);
     },
     &RightsLab::forger, "A", ""},
    {"DirectAllowBeatsGroupDeny",
     [](RightsLab& l) {
       l.Group(l.admin, "g1", "Team");
       // Groups hold person keys; for a member joined without one, the member id serves as the
       // key.
       l.GroupMember(l.admin, "g1", l.forger.id);
       // The group deny and the direct allow meet at the same folder, where the rule about the
       // person decides.
       l.GroupRule(l.admin, "A", "g1", false, "");
       l.Rule(l.admin, "A", l.forger.id, true, "writer");
     },
     &RightsLab::forger, "A", "writer"},
    {"DeeperGroupDenyRemoves",
     [](RightsLab& l) {
       l.Group(l.admin, "g1", "Team");
       l.GroupMember(l.admin, "g1", l.forger.id);
       // Here the direct allow lies one folder higher, so the group deny at A/B is met after it
       // and takes the role away.
       l.Rule(l.admin, "A", l.forger.id, true, "writer");
       l.GroupRule(l.admin, "A/B", "g1", false, "");
     },
     &RightsLab::forger, "A/B", ""},
    {"HighestGroupAllowWins",
     [](RightsLab& l) {
       l.Group(l.admin, "g1", "Readers");
       l.Group(l.admin, "g2", "Writers");
       l.GroupMember(l.admin, "g1", l.reader.id);
       l.GroupMember(l.admin, "g2", l.reader.id);
       // The reader is in both groups, which offer ranks 1 and 3 at the same folder; the higher is
       // kept and carries down to A/B.
       l.GroupRule(l.admin, "A", "g1", true, "reader");
       l.GroupRule(l.admin, "A", "g2", true, "writer");
     },
     &RightsLab::reader, "A/B", "writer"},
    {"GroupDenyRemovesOwnerToo",
     [](RightsLab& l) {
       // The founder's rank 6 gives no exemption: a deny for a group the owner belongs to leaves
       // no role at A.
       l.Group(l.owner, "g1", "All");
       l.GroupMember(l.owner, "g1", l.owner.id);
       l.GroupRule(l.owner, "A", "g1", false, "");
     },
     &RightsLab::owner, "A", ""},
    {"WriterRulesNeedTheFolderAbove",
     [](RightsLab& l) {
       // A signer is judged by the role brought from the folder above. At A the forger still
       // arrives as writer, rank 3, below kManageRank 4; at A/B the forger arrives as admin, rank
       // 4, and the rule counts.
       l.Rule(l.admin, "A", l.forger.id, true, "admin");
       l.Rule(l.forger, "A", l.reader.id, false, "");         // no effect where made admin
       l.Rule(l.forger, "A/B", l.reader.id, true, "writer");  // takes effect below
     },
     &RightsLab::reader, "A/B", "writer"},
    {"WriterRuleAtItsOwnFolderIgnored",
     [](RightsLab& l) {
       l.Rule(l.admin, "A", l.forger.id, true, "admin");
       // If this deny counted, the answer would be "" instead of "reader".
       l.Rule(l.forger, "A", l.reader.id, false, "");
     },
     &RightsLab::reader, "A", "reader"},
    {"UnknownPathTakesNearestFolder",
     [](RightsLab& l) { l.Rule(l.owner, "A/B", l.forger.id, false, ""); }, &RightsLab::forger,
     "A/B/new/deeper", ""},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, RightsTable, testing::ValuesIn(kRightsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RootRights, PersonWithTwoKeysHoldsTheHigherRole) {
  RightsLab lab;
  // Joined with the reader's id as person key, so two member records, ranks 1 and 3, make one
  // person. The result is keyed by person, which is why `second.id` has no entry.
  const LabPerson second = lab.Join(lab.admin, "writer", lab.reader.id);
  const FolderRights root = RootRights(*lab.Table());
  EXPECT_EQ(root.roles.at(lab.reader.id), "writer");
  EXPECT_EQ(root.roles.count(second.id), 0u);
  EXPECT_EQ(root.from.at(lab.reader.id), "");
}

TEST(RightsStep, RecordsWhereAndThroughWhichGroup) {
  RightsLab lab;
  lab.Folder("A");
  lab.Group(lab.admin, "g2", "Writers");
  lab.GroupMember(lab.admin, "g2", lab.reader.id);
  lab.GroupRule(lab.admin, "A", "g2", true, "writer");
  // The chain is written by hand as one step of folder id and path. `from` answers with the path,
  // `via` with the id of the group that raised the reader to writer.
  const auto r = RightsAlong(*lab.Table(), {{lab.FolderID("A"), "A"}});
  EXPECT_EQ(r.via.at(lab.reader.id), "g2");
  EXPECT_EQ(r.from.at(lab.reader.id), "A");
  EXPECT_TRUE(r.group_reads.count("g2"));
  EXPECT_EQ(r.group_from.at("g2"), "A");
}

TEST(FolderChain, BrokenUnlessEveryFolderAboveIsLive) {
  RightsLab lab;
  const std::string b = lab.Folder("A/B");
  EXPECT_TRUE(FolderChain(lab.registry, lab.grafted, b).broken);  // "A" is missing
  const std::string a = lab.Folder("A");
  Chain c = FolderChain(lab.registry, lab.grafted, b);
  ASSERT_FALSE(c.broken);
  EXPECT_EQ(c.steps, (std::vector<FolderStep>{{a, "A"}, {b, "A/B"}}));
  // A deleted parent breaks the chain as a missing one does, though its entry is still in the
  // registry.
  lab.registry[a].deleted_at = 5;
  EXPECT_TRUE(FolderChain(lab.registry, lab.grafted, b).broken);
  // FolderID passes over the deleted entry and derives the id from the path, which gives the same
  // value as `a`.
  lab.grafted[lab.FolderID("A")] = FolderEntry{"A", 0, 1};  // a grafted folder stands in
  EXPECT_FALSE(FolderChain(lab.registry, lab.grafted, b).broken);
  EXPECT_TRUE(FolderChain(lab.registry, lab.grafted, "not-hex").broken);
  EXPECT_TRUE(ChainAt(lab.registry, lab.grafted, "").steps.empty());
}

// A chain source that gives no chain stands for a place outside any folder.
std::optional<Chain> kAtRoot() { return std::nullopt; }

TEST(FolderAllowsWrite, AnswersPerAuthor) {
  RightsLab lab;
  lab.Folder("A");
  const auto no_rules = lab.Table();
  // While the vault has no rules even an outsider gets yes; after the first rule below, the same
  // outsider gets no at A.
  EXPECT_EQ(FolderAllowsWrite(*no_rules, lab.outsider.id, kAtRoot), WriteAnswer::kYes);
  EXPECT_EQ(lab.AllowsWrite(lab.outsider, "A"), WriteAnswer::kYes);
  // Commenter has rank 2, one below writer, so the reader may not write at A even though the rule
  // is an allow.
  lab.Rule(lab.owner, "A", lab.reader.id, true, "commenter");
  EXPECT_EQ(lab.AllowsWrite(lab.forger, "A"), WriteAnswer::kYes);
  EXPECT_EQ(lab.AllowsWrite(lab.reader, "A"), WriteAnswer::kNo);
  EXPECT_EQ(lab.AllowsWrite(lab.outsider, "A"), WriteAnswer::kNo);
  // Yes here means that no folder rule stands in the way; the member role is still "reader".
  EXPECT_EQ(FolderAllowsWrite(*lab.Table(), lab.reader.id, kAtRoot), WriteAnswer::kYes);
  const auto role = FolderRoleOf(*lab.Table(), lab.reader.id, [&]() -> std::optional<Chain> {
    return FolderChain(lab.registry, lab.grafted, lab.FolderID("A"));
  });
  EXPECT_EQ(role.answer, FolderAnswer::kRole);
  EXPECT_EQ(role.role, "commenter");
  // No rule changes here, yet with a second record carrying the forger's id as person key the
  // answer at A turns from yes to no.
  lab.Join(lab.admin, "writer", lab.forger.id);  // a second key of the same person
  EXPECT_EQ(lab.AllowsWrite(lab.forger, "A"), WriteAnswer::kNo);
}

struct QueryCase {
  const char* name;
  RoleInputs in;
  // When false, the row also checks that the chain source was never called; when true, the number
  // of calls is not checked.
  bool table_with_rules;
  const char* role;
};

TEST(RoleAlong, OverridesBesideTheLadder) {
  RightsLab lab;
  lab.Folder("A");
  // Taken before the rule is added, so it stays without rules. Both tables must outlive the rows,
  // which hold bare pointers to them.
  const auto plain = lab.Table();
  lab.Rule(lab.owner, "A", lab.reader.id, false, "");
  const auto ruled = lab.Table();
  // The early rows show that the overrides come first: "NoIdentity" answers "owner" although its
  // table denies that same reader at A.
  const QueryCase cases[] = {
      {"NoIdentity", {"", false, HomeDoc::kRead, ruled.get(), lab.reader.id}, true, "owner"},
      {"NoHomeYet", {"", true, HomeDoc::kAbsent, nullptr, lab.reader.id}, true, "owner"},
      {"NoHomeLimited", {"commenter", true, HomeDoc::kAbsent, nullptr, ""}, true, "commenter"},
      {"HomeUnreadable", {"", true, HomeDoc::kUnreadable, nullptr, lab.reader.id}, true, ""},
      {"NotAMember", {"", true, HomeDoc::kRead, ruled.get(), lab.outsider.id}, true, "owner"},
      {"NoRules", {"", true, HomeDoc::kRead, plain.get(), lab.reader.id}, false, "reader"},
      {"Denied", {"", true, HomeDoc::kRead, ruled.get(), lab.reader.id}, true, ""},
      {"OthersUntouched", {"", true, HomeDoc::kRead, ruled.get(), lab.forger.id}, true, "writer"},
  };
  for (const QueryCase& c : cases) {
    int chain_calls = 0;
    const std::string got = RoleAlong(c.in, [&] {
      ++chain_calls;
      return ChainAt(lab.registry, lab.grafted, "A");
    });
    EXPECT_EQ(got, c.role) << c.name;
    if (!c.table_with_rules) {
      EXPECT_EQ(chain_calls, 0) << c.name;
    }
  }
  // The forger is a writer at A by the last row above, so the empty answer comes from the broken
  // chain alone.
  RoleInputs broken{"", true, HomeDoc::kRead, ruled.get(), lab.forger.id};
  EXPECT_EQ(RoleAlong(broken, [] { return Chain{{}, true}; }), "");
}

}  // namespace
}  // namespace tavry::membership::rights
