// Comparing two folder plans, and the table a group change is planned with.
#include "membership/rights/group_plans.h"

#include <gtest/gtest.h>

#include "membership/rights/rights_lab_test_util.h"

namespace tavry::membership::rights {
namespace {

// std::map hands out its keys in ascending order, so the readers are sorted as FoldersNarrowed
// needs, and roles[i] belongs to readers[i].
FolderAudience Audience(const std::string& path, std::map<std::string, std::string> roles) {
  FolderAudience a;
  a.path = path;
  for (const auto& [person, role] : roles) {
    a.readers.push_back(person);
    a.roles.push_back(role);
  }
  return a;
}

// The two plans list their folders in different orders, so the comparison has to match them by
// path.
TEST(GroupPlansTest, AffectedParentsFirstAndNarrowedOnlyWhereKnown) {
  FolderPlan before, after;
  before.folders = {Audience("a", {{"p", "reader"}}), Audience("a/b", {{"p", "reader"}}),
                    Audience("z", {{"p", "reader"}}), Audience("only-before", {{"p", "reader"}})};
  after.folders = {Audience("a/b", {}),                                // loses p
                   Audience("z", {{"p", "writer"}}),                   // a role changes
                   Audience("a", {{"p", "reader"}, {"q", "reader"}}),  // gains q
                   Audience("new", {})};                               // only after
  // Depth goes before path: a, new and z have one element, so a/b comes last although it sorts
  // second as a string.
  EXPECT_EQ(AffectedFolders(before, after), (std::vector<std::string>{"a", "new", "z", "a/b"}));
  // Folder z only swaps a role and a only gains q, so neither counts as narrowed; new has no
  // earlier readers to lose.
  EXPECT_EQ(FoldersNarrowed(before, after), std::vector<std::string>{"a/b"});
  EXPECT_TRUE(AffectedFolders(before, before).empty());
}

TEST(GroupPlansTest, WithGroupChangesOnlyThatGroup) {
  RightsLab lab;
  lab.Folder("A"), lab.Folder("B");
  lab.Group(lab.owner, "g1", "Zeta");
  lab.Group(lab.owner, "g2", "Alpha");
  lab.GroupMember(lab.owner, "g1", lab.reader.id);
  lab.GroupRule(lab.owner, "A", "g1", false, "");
  lab.GroupRule(lab.owner, "A", "g2", true, "writer");
  lab.GroupRule(lab.owner, "B", "g1", true, "writer");
  const std::shared_ptr<const RuleTable> table = lab.Table();

  std::vector<std::string> names;
  for (const NamedGroup& g : SortedGroupSets(*table)) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta"}));

  // Folder A has rules of both groups and keeps the one for g2, while B has a rule for g1 alone
  // and drops out of the map.
  const RuleTable gone = WithGroup(*table, "g1", "Zeta", {}, true);
  EXPECT_FALSE(gone.groups.count("g1"));
  EXPECT_FALSE(gone.group_rules.count(lab.FolderID("B")));  // left without rules
  ASSERT_EQ(gone.group_rules.at(lab.FolderID("A")).size(), 1u);
  EXPECT_EQ(gone.group_rules.at(lab.FolderID("A"))[0].rule.member, "g2");
  EXPECT_TRUE(gone.agent_ceilings.empty());

  // The people passed in replace the old set: lab.reader was in g1 and is gone, and lab.forger
  // stands alone with 4.
  const RuleTable renamed = WithGroup(*table, "g1", "Eta", {{lab.forger.id, 4}}, false);
  EXPECT_EQ(renamed.groups.at("g1").name, "Eta");
  EXPECT_EQ(renamed.groups.at("g1").people, (std::map<std::string, int>{{lab.forger.id, 4}}));
  EXPECT_EQ(renamed.groups.at("g2").name, "Alpha");
  EXPECT_EQ(renamed.group_rules.size(), table->group_rules.size());

  const FolderRule* deny = EffectiveRule(table->group_rules.at(lab.FolderID("A")), "g1");
  ASSERT_NE(deny, nullptr);
  EXPECT_FALSE(deny->allow);
  EXPECT_EQ(EffectiveRule(table->group_rules.at(lab.FolderID("B")), "g2"), nullptr);
}

}  // namespace
}  // namespace tavry::membership::rights
