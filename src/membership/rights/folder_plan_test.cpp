// The folder plan over the rights lab's vault: which folders narrow, which share and beneath
// which scope, and the audiences and JSON the page reads.
#include "membership/rights/folder_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "membership/rights/rights_lab_test_util.h"

namespace tavry::membership::rights {
namespace {

// Scopes this person founded, as a plan meets them: "S" is carried by the scope "5c0be", and the
// folders named in `scoped` already have a scope with exactly their readers.
class FakeFounded final : public FoundedScopes {
 public:
  // Holds folder ids, not paths, because AlreadyScoped looks up `a.folder`.
  std::set<std::string> scoped;
  bool AlreadyScoped(const FolderAudience& a) const override { return scoped.count(a.folder) > 0; }
  std::string ScopeCarrying(std::string_view path) const override {
    // "S/D" is cut to "S" and answers "5c0be"; "T" is cut to the empty path, which ends the loop
    // and answers "home".
    for (; !path.empty(); path = FolderPart(path)) {
      if (path == "S") return "5c0be";
    }
    return "home";
  }
};

// One expected action; its members are lab names because the real person keys come from the lab of
// each run.
struct Expected {
  std::string path, kind, under;
  std::vector<std::string> members;  // lab names
};

struct PlanCase {
  const char* name;
  std::function<void(RightsLab&, FakeFounded&)> setup;
  std::vector<Expected> actions;
};

// Any name other than the four tested here resolves to the outsider.
std::string KeyOf(const RightsLab& lab, const std::string& who) {
  if (who == "owner") return lab.owner.id;
  if (who == "admin") return lab.admin.id;
  if (who == "reader") return lab.reader.id;
  if (who == "forger") return lab.forger.id;
  return lab.outsider.id;
}

// Each case builds a vault, plans it and compares the actions in order. An empty list is an
// expectation too: no folder may yield an action.
TEST(FolderPlanTest, ActionsTable) {
  const std::vector<PlanCase> cases = {
      {"NoRules", [](RightsLab& lab, FakeFounded&) { lab.Folder("A"), lab.Folder("A/B"); }, {}},
      {"RolesDifferOnly",
       [](RightsLab& lab, FakeFounded&) {
         lab.Folder("W");
         // The reader could already read, so the rule changes a role but no audience, and no
         // action follows.
         lab.Rule(lab.owner, "W", lab.reader.id, true, "writer");
       },
       {}},
      {"LoseOneGainOne",
       [](RightsLab& lab, FakeFounded&) {
         lab.Folder("P"), lab.Folder("P/C");
         // Denying the reader narrows P. Below it the reader returns and the forger is lost, so
         // P/C differs from P in both directions and must still give a single narrow listing all
         // who remain.
         lab.Rule(lab.owner, "P", lab.reader.id, false, "");
         lab.Rule(lab.owner, "P/C", lab.reader.id, true, "reader");
         lab.Rule(lab.owner, "P/C", lab.forger.id, false, "");
       },
       {{"P", "narrow", "", {"admin", "forger", "owner"}},
        {"P/C", "narrow", "", {"admin", "owner", "reader"}}}},
      {"TopLevelGain",
       [](RightsLab& lab, FakeFounded&) {
         lab.Folder("T");
         // A top-level folder has no parent path, so the new scope goes beneath "home".
         lab.Rule(lab.owner, "T", lab.outsider.id, true, "reader");
       },
       {{"T", "share", "home", {"outsider"}}}},
      {"UnderFoundedScope",
       [](RightsLab& lab, FakeFounded&) {
         lab.Folder("S"), lab.Folder("S/D");
         // The parent "S" has a founded scope, so the share goes beneath "5c0be" instead of
         // "home".
         lab.Rule(lab.owner, "S/D", lab.outsider.id, true, "");
       },
       {{"S/D", "share", "5c0be", {"outsider"}}}},
      {"AlreadyScoped",
       [](RightsLab& lab, FakeFounded& f) {
         // The deny would narrow X, but its id is marked as scoped, so the plan must leave it out.
         f.scoped.insert(lab.Folder("X"));
         lab.Rule(lab.owner, "X", lab.reader.id, false, "");
       },
       {}},
      {"ParentUnregistered",
       [](RightsLab& lab, FakeFounded&) {
         // "Q" itself is never registered, so "Q/R" is compared with the root rights and narrows
         // by the one denied reader.
         lab.Folder("Q/R");
         lab.Rule(lab.owner, "Q/R", lab.reader.id, false, "");
       },
       {{"Q/R", "narrow", "", {"admin", "forger", "owner"}}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh lab per case keeps the folders and rules of one case out of the next.
    RightsLab lab;
    FakeFounded founded;
    c.setup(lab, founded);
    const FolderPlan plan = PlanWith(*lab.Table(), lab.registry, founded);
    // ASSERT rather than EXPECT: a wrong count ends the test before the loop indexes past the
    // shorter list.
    ASSERT_EQ(plan.actions.size(), c.actions.size());
    for (size_t i = 0; i < c.actions.size(); ++i) {
      const FolderAction& got = plan.actions[i];
      const Expected& want = c.actions[i];
      EXPECT_EQ(got.path, want.path);
      EXPECT_EQ(got.folder, lab.FolderID(want.path));
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.under, want.under);
      EXPECT_EQ(got.why, want.kind == "narrow" ? kNarrowWhy : kShareWhy);
      std::set<std::string> members;
      for (const std::string& who : want.members) members.insert(KeyOf(lab, who));
      // Compared as sets because the order of the keys need not follow the order of the lab names;
      // the next check covers the sorting.
      EXPECT_EQ(std::set<std::string>(got.members.begin(), got.members.end()), members);
      EXPECT_TRUE(std::is_sorted(got.members.begin(), got.members.end()));
    }
    for (const FolderAudience& a : plan.folders) {
      EXPECT_EQ(a.same_as_parent, !a.widens && !a.narrows) << a.path;
    }
  }
}

TEST(FolderPlanTest, AudiencesInPlanOrderWithRolesAndOrigins) {
  RightsLab lab;
  // Registered out of order on purpose for the check below: depth comes first, then the path, so
  // "b" precedes "a/x".
  lab.Folder("b"), lab.Folder("a/x"), lab.Folder("a"), lab.Folder("a/x/y");
  // An entry the plan must skip; "gone" is absent from the expected order.
  lab.registry[lab.FolderID("gone")] = FolderEntry{"gone", 5, 1};
  lab.Rule(lab.owner, "a", lab.reader.id, true, "writer");
  lab.Rule(lab.owner, "a/x", lab.forger.id, false, "");
  const FolderPlan plan = PlanWith(*lab.Table(), lab.registry, FakeFounded());
  std::vector<std::string> order;
  for (const FolderAudience& a : plan.folders) order.push_back(a.path);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a/x", "a/x/y"}));

  const FolderAudience& a = plan.folders[0];
  // The writer rule on "a" changes a role only, so the folder still counts as read like its parent
  // while role and origin show the rule.
  EXPECT_TRUE(a.same_as_parent);
  EXPECT_EQ(*a.RoleOf(lab.reader.id), "writer");
  EXPECT_EQ(*a.FromOf(lab.reader.id), "a");
  // No rule decided the owner, so the origin is the empty string and not null.
  EXPECT_EQ(*a.FromOf(lab.owner.id), "");
  const FolderAudience& x = plan.folders[2];
  EXPECT_EQ(x.denied, std::vector<std::string>{lab.forger.id});
  EXPECT_EQ(x.RoleOf(lab.forger.id), nullptr);
  EXPECT_EQ(*x.FromOf(lab.forger.id), "a/x");  // denied here, read above
  EXPECT_TRUE(x.narrows);
  const FolderAudience& y = plan.folders[3];
  EXPECT_TRUE(y.same_as_parent);                // the deny holds below, so nothing changes again
  EXPECT_EQ(y.FromOf(lab.forger.id), nullptr);  // reads neither here nor above
}

TEST(FolderPlanTest, JsonListsAndNulls) {
  RightsLab lab;
  base::JsonWriter empty;
  // With no folders registered, both lists must still appear as [] and not as null.
  empty.Value(PlanWith(*lab.Table(), lab.registry, FakeFounded()));
  EXPECT_EQ(empty.Finish().value(), R"({"folders":[],"actions":[]})");

  FolderAudience a;
  // Filled by hand, since WriteJson prints the fields as they stand and derives none of the flags.
  a.folder = "f";
  a.path = "p";
  a.readers = {"j"};
  a.roles = {"reader"};
  a.from = {""};
  a.denied = {"k"};
  a.denied_from = {"p"};
  a.narrows = true;
  base::JsonWriter w;
  w.Value(a);
  // The empty `allowed` prints as null, and "k", who is denied, appears under "from" but not under
  // "roles".
  EXPECT_EQ(w.Finish().value(),
            R"({"folder":"f","path":"p","readers":["j"],"allowed":null,"denied":["k"],)"
            R"("roles":{"j":"reader"},"from":{"j":"","k":"p"},"sameAsParent":false,"widens":false,)"
            R"("narrows":true})");
}

}  // namespace
}  // namespace tavry::membership::rights
