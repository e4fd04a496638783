// Every sentence of a group change, word for word, from plans built by hand.
#include "membership/rights/group_sentences.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace tavry::membership::rights {
namespace {

using Roles = std::map<std::string, std::string>;

// One audience per (path, person -> role); the readers are the people listed.
FolderPlan Plan(const std::vector<std::pair<std::string, Roles>>& folders) {
  // Readers and roles are filled side by side from a map, so the readers ascend, as the
  // std::includes in GroupSteps needs.
  FolderPlan plan;
  for (const auto& [path, roles] : folders) {
    FolderAudience a;
    a.path = path;
    for (const auto& [person, role] : roles) {
      a.readers.push_back(person);
      a.roles.push_back(role);
    }
    plan.folders.push_back(std::move(a));
  }
  return plan;
}

// Passed to GroupSteps as `name_of`. The names for p and q differ from the keys, so a key printed
// in place of a name would show.
std::string Name(const std::string& key) { return key == "p" ? "P" : key == "q" ? "Q" : key; }

// One person gains a folder to edit and one to read and loses a third. Old/Archive is named by its
// last element, and the loss follows the gains after a semicolon.
TEST(GroupSentencesTest, ThePartsExamples) {
  const FolderPlan before =
      Plan({{"Plans", {}}, {"Old/Archive", {}}, {"Minutes", {{"p", "reader"}}}});
  const FolderPlan after =
      Plan({{"Plans", {{"p", "writer"}}}, {"Old/Archive", {{"p", "reader"}}}, {"Minutes", {}}});
  EXPECT_EQ(JoinSentence("P", "G", "p", before, after),
            "P joins G: they can edit Plans and read Archive; they no longer read Minutes.");

  const FolderPlan managed = Plan({{"Archive", {{"p", "admin"}}},
                                   {"Plans", {{"p", "owner"}}},
                                   {"Notes", {{"p", "commenter"}}}});
  // The paths go in as Plans, Notes, Archive and come out sorted under their verbs. Admin and
  // owner both manage, so their folders share one list.
  EXPECT_EQ(ByRole(managed, {"Plans", "Notes", "Archive"}, "p"),
            "can manage Archive and Plans and read Notes");
}

TEST(GroupSentencesTest, SentencesTable) {
  // The person p has no role here and the same plan stands on both sides, so each sentence is its
  // bare head or empty.
  const FolderPlan none = Plan({{"Notes", {{"q", "reader"}}}});
  struct Case {
    const char* name;
    FolderPlan before, after;
    std::string join, leave, change;
  };
  // In RoleChangeListedWithGains Notes goes from reader to writer and Plans from no role to
  // writer, so both fall under one edit. LossAndGain fixes the opposite orders: Join tells gains
  // first, Leave and Change losses first. In OnlyInThePlanBeforeIsNeverNamed the later plan has no
  // folders, so there is nothing to pair.
  const std::vector<Case> cases = {
      {"NothingChanges", none, none, "P joins G.", "P leaves G.", ""},
      {"RoleChangeListedWithGains", Plan({{"Notes", {{"p", "reader"}}}, {"Plans", {}}}),
       Plan({{"Notes", {{"p", "writer"}}}, {"Plans", {{"p", "writer"}}}}),
       "P joins G: they can edit Notes and Plans.", "P leaves G and now can edit Notes and Plans.",
       "P now can edit Notes and Plans."},
      {"LossAndGain", Plan({{"a/Minutes", {{"p", "reader"}}}, {"Plans", {}}}),
       Plan({{"a/Minutes", {}}, {"Plans", {{"p", "maintainer"}}}}),
       "P joins G: they can manage Plans; they no longer read Minutes.",
       "P leaves G and no longer reads Minutes and keeps what they already have; now can manage "
       "Plans.",
       "P no longer reads Minutes and keeps what they already have; now can manage Plans."},
      {"OnlyInThePlanBeforeIsNeverNamed", Plan({{"Gone", {{"p", "reader"}}}}), Plan({}),
       "P joins G.", "P leaves G.", ""},
      {"SeveralAnds", Plan({{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}}),
       Plan({{"A", {{"p", "admin"}}},
             {"B", {{"p", "writer"}}},
             {"C", {{"p", "reader"}}},
             {"D", {{"p", "writer"}}}}),
       "P joins G: they can manage A and edit B and D and read C.",
       "P leaves G and now can manage A and edit B and D and read C.",
       "P now can manage A and edit B and D and read C."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinSentence("P", "G", "p", c.before, c.after), c.join);
    EXPECT_EQ(LeaveSentence("P", "G", "p", c.before, c.after), c.leave);
    EXPECT_EQ(ChangeSentence("P", c.before, c.after, "p"), c.change);
  }
}

TEST(GroupSentencesTest, DeltaVerbsAndLists) {
  // The folders stand in a different order in each plan, so they must be matched by path. For p, c
  // goes from no role to reader, a from reader to none and b from reader to owner.
  const PersonChange d =
      PersonDelta(Plan({{"b", {{"p", "reader"}}}, {"a", {{"p", "reader"}}}, {"c", {}}}), "p",
                  Plan({{"c", {{"p", "reader"}}}, {"b", {{"p", "owner"}}}, {"a", {}}}));
  EXPECT_EQ(d.gained, std::vector<std::string>{"c"});
  EXPECT_EQ(d.lost, std::vector<std::string>{"a"});
  EXPECT_EQ(d.changed, std::vector<std::string>{"b"});

  const std::vector<std::pair<std::string, std::string>> verbs = {
      {"reader", "read"},       {"commenter", "read"}, {"writer", "edit"}, {"admin", "manage"},
      {"maintainer", "manage"}, {"owner", "manage"},   {"", "edit"},       {"guest", "edit"}};
  for (const auto& [role, verb] : verbs) EXPECT_EQ(CanVerb(role), verb) << role;

  EXPECT_EQ(ListOf({}), "");
  EXPECT_EQ(ListOf({"A"}), "A");
  EXPECT_EQ(ListOf({"A", "B"}), "A and B");
  EXPECT_EQ(ListOf({"A", "B", "C"}), "A, B and C");
  EXPECT_EQ(ListOf({"A", "B", "C", "D"}), "A, B, C and D");
}

TEST(GroupSentencesTest, StepsInTheirOrder) {
  // From before to after p loses x/Minutes and q gains Plans as writer. The cases share these
  // plans, so their steps differ through the kind and the lists of people and paths.
  const FolderPlan before =
      Plan({{"x/Minutes", {{"p", "reader"}, {"q", "reader"}}}, {"Plans", {}}});
  const FolderPlan after = Plan({{"x/Minutes", {{"q", "reader"}}}, {"Plans", {{"q", "writer"}}}});
  GroupStepInputs in;
  in.before = &before;
  in.after = &after;
  struct Case {
    const char* name;
    GroupChangeKind kind;
    std::vector<std::string> joining, leaving, current, rule_paths;
    std::vector<std::string> steps;
  };
  // Only Minutes is narrowed: its readers go from p and q to q, while Plans gains one. This step
  // closes the list in each case, even for a plain rename.
  const std::string keys =
      "Minutes get new keys; anybody kept out keeps what they have already read.";
  // Rename lists p as current but has no sentence for them, because that list is read for a
  // deletion only. In DeleteWithRulesOnlyAtGoneFolders p and q are leaving and current at once, so
  // each gets two sentences. In DeleteWithRules the paths b/Zed, Alpha and c/Mid are cut to their
  // names before sorting, which gives Alpha, Mid and Zed.
  const std::vector<Case> cases = {
      {"CreateWithNobody",
       GroupChangeKind::kCreate,
       {},
       {},
       {},
       {},
       {"Create the group New.", keys}},
      {"CreateWithOne",
       GroupChangeKind::kCreate,
       {"q"},
       {},
       {},
       {},
       {"Create the group New with 1 person.", "Q joins New: they can edit Plans.", keys}},
      {"CreateWithTwo",
       GroupChangeKind::kCreate,
       {"p", "q"},
       {},
       {},
       {},
       {"Create the group New with 2 people.", "P joins New: they no longer read Minutes.",
        "Q joins New: they can edit Plans.", keys}},
      {"Rename", GroupChangeKind::kRename, {}, {}, {"p"}, {}, {"Rename Old to New.", keys}},
      {"PeopleOnly",
       GroupChangeKind::kNone,
       {},
       {"p"},
       {"p"},
       {},
       {"P leaves Old and no longer reads Minutes and keeps what they already have.", keys}},
      {"DeleteWithRulesOnlyAtGoneFolders",
       GroupChangeKind::kDelete,
       {},
       {"p", "q"},
       {"p", "q"},
       {},
       {"Delete the group Old.",
        "P leaves Old and no longer reads Minutes and keeps what they already have.",
        "Q leaves Old and now can edit Plans.",
        "P no longer reads Minutes and keeps what they already have.", "Q now can edit Plans.",
        keys}},
      {"DeleteWithRules",
       GroupChangeKind::kDelete,
       {},
       {},
       {},
       {"b/Zed", "Alpha", "c/Mid"},
       {"Delete the group Old. Its rules on Alpha, Mid and Zed go with it.", keys}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `in` is reused, so each field the cases vary is set again, or the people of one case would
    // carry over to the next.
    in.kind = c.kind;
    in.old_name = "Old";
    in.new_name = "New";
    in.joining = c.joining;
    in.leaving = c.leaving;
    in.current = c.current;
    in.rule_paths = c.rule_paths;
    EXPECT_EQ(GroupSteps(in, Name), c.steps);
  }
}

}  // namespace
}  // namespace tavry::membership::rights
