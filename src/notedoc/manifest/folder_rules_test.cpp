/*
 * Checks that folder rules read back whole, verify under one label each, and are set, retired and
 * set again according to their times. Signed fills in the setter and the signature, then the rule
 * goes through PutFolderRuleIn and FolderRulesIn, so that verification runs on what was stored and
 * not on the struct in hand. Merged documents come from Concurrently, and each of them is checked.
 */
#include "notedoc/manifest/folder_rules.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Person;
using testing::Sign;

// The setter is part of the signed bytes, so it is filled in before signing and replaces whatever
// the caller gave. The rule is taken by value, which leaves the caller's own copy unsigned.
FolderRule Signed(FolderRule rule, std::string_view label, const Person& by,
                  const std::string& scope) {
  rule.set_by = by.id;
  rule.sig = Sign(by, FolderRuleBindingUnder(label, scope, rule));
  return rule;
}

using Verifier = bool (*)(const std::string&, std::span<const uint8_t>, const FolderRule&);

// Each case writes to one map, then tries all three verifiers and reads all three maps. Only the
// matching verifier may accept the rule, and only the written map may hold anything.
TEST(FolderRulesTest, EachMapVerifiesUnderItsOwnLabel) {
  Cast cast;
  struct Case {
    RuleMap map;
    std::string_view label;
    Verifier verify;
    std::string member;
  };
  const Case cases[] = {
      {RuleMap::kRules, kFolderRuleLabel, VerifyFolderRule, cast.writer.id},
      {RuleMap::kGroupRules, kFolderGroupRuleLabel, VerifyFolderGroupRule, std::string(32, '9')},
      {RuleMap::kAgentRules, kAgentCeilingLabel, VerifyAgentCeiling, "agents"},
  };
  const Verifier all[] = {VerifyFolderRule, VerifyFolderGroupRule, VerifyAgentCeiling};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Doc doc = cast.Manifest();
    FolderRule rule = Signed(
        {.folder = cast.folder, .member = c.member, .allow = true, .role = "reader", .at = 5000},
        c.label, cast.admin, cast.scope);
    // Fatal on failure, because `at` on the next line throws when the folder has no rule.
    ASSERT_TRUE(PutFolderRuleIn(doc, c.map, rule).value());
    std::vector<FolderRule> got = FolderRulesIn(doc, c.map).at(cast.folder);
    ASSERT_EQ(got.size(), 1u);
    // Equality covers every field, including the signature and the `removed_at` of 0 that the
    // writer stored.
    EXPECT_EQ(got[0], rule);
    // Comparing function pointers gives the expected answer: for the kRules case it is true,
    // false, false.
    for (Verifier v : all) EXPECT_EQ(v(cast.scope, cast.admin.pub(), got[0]), v == c.verify);
    for (RuleMap other : {RuleMap::kRules, RuleMap::kGroupRules, RuleMap::kAgentRules}) {
      EXPECT_EQ(FolderRulesIn(doc, other).empty(), other != c.map);
    }

    struct Bad {
      const char* name;
      std::function<void(FolderRule&)> change;
    };
    // The first three change a signed field and keep the old signature, so the rebuilt bytes no
    // longer match it. The last is turned down before any bytes are built.
    const Bad bad[] = {
        {"allow byte flipped", [](FolderRule& r) { r.allow = !r.allow; }},
        {"role raised", [](FolderRule& r) { r.role = "writer"; }},
        {"moved to another folder", [](FolderRule& r) { r.folder = std::string(32, '0'); }},
        {"no signature", [](FolderRule& r) { r.sig.clear(); }},
    };
    for (const Bad& b : bad) {
      SCOPED_TRACE(b.name);
      // A fresh copy each time, so one change cannot hide the effect of the next.
      FolderRule x = got[0];
      b.change(x);
      EXPECT_FALSE(c.verify(cast.scope, cast.admin.pub(), x));
    }
    // The scope id is signed but is not a field of the rule, so it is varied through the argument
    // instead.
    EXPECT_FALSE(c.verify(std::string(32, 'f'), cast.admin.pub(), got[0]));
    // One byte too long for a key, so the length check answers.
    EXPECT_FALSE(c.verify(cast.scope, ByteString(33, 1), got[0]));
  }
}

TEST(FolderRulesTest, PutAndRetire) {
  Cast cast;
  Doc doc = cast.Manifest();
  FolderRule rule{.folder = cast.folder,
                  .member = cast.writer.id,
                  .allow = false,
                  .set_by = cast.admin.id,
                  .at = 5000};
  // In turn these lack a folder, a member and a time; each alone is enough for a refusal.
  for (FolderRule skipped : {FolderRule{.member = "m", .at = 1}, FolderRule{.folder = "f", .at = 1},
                             FolderRule{.folder = "f", .member = "m"}}) {
    EXPECT_FALSE(PutFolderRuleIn(doc, RuleMap::kRules, skipped).value());
  }
  // Nothing has been put yet, so the folder itself is missing from the rules read.
  EXPECT_FALSE(RetireFolderRuleIn(doc, RuleMap::kRules, cast.folder, cast.writer.id, 5500).value());
  ASSERT_TRUE(PutFolderRuleIn(doc, RuleMap::kRules, rule).value());
  // The same decision again, even signed otherwise, is no change.
  FolderRule resent = rule;
  resent.sig = ByteString(64, 7);
  resent.set_by = cast.owner.id;
  EXPECT_FALSE(PutFolderRuleIn(doc, RuleMap::kRules, resent).value());

  // Here the folder has a rule, but for another member; the call after it finds the right member
  // in the wrong map.
  EXPECT_FALSE(RetireFolderRuleIn(doc, RuleMap::kRules, cast.folder, cast.reader.id, 5500).value());
  EXPECT_FALSE(
      RetireFolderRuleIn(doc, RuleMap::kGroupRules, cast.folder, cast.writer.id, 5500).value());
  EXPECT_TRUE(RetireFolderRuleIn(doc, RuleMap::kRules, cast.folder, cast.writer.id, 5500).value());
  // The copy now holds removal 5500 against add time 5000, so it is no longer live and there is
  // nothing to retire.
  EXPECT_FALSE(RetireFolderRuleIn(doc, RuleMap::kRules, cast.folder, cast.writer.id, 5600).value());
  EXPECT_FALSE(FolderRulesIn(doc, RuleMap::kRules).at(cast.folder)[0].Live());
  // Set again later: live.
  rule.at = 6000;
  // The new time makes this a different decision from the one at 5000. It is written over the same
  // entry, so one rule is read back and not two.
  ASSERT_TRUE(PutFolderRuleIn(doc, RuleMap::kRules, rule).value());
  std::vector<FolderRule> got = FolderRulesIn(doc, RuleMap::kRules).at(cast.folder);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].Live());
  EXPECT_EQ(got[0].removed_at, 0);
}

TEST(FolderRulesTest, ConcurrentRulesAreListedAndRetiredTogether) {
  Cast cast;
  Doc base = cast.Manifest();
  auto set = [&](int64_t at, const char* role) {
    // `at` and `role` are captured by value because the parameters of `set` are gone by the time
    // the returned edit runs.
    return [&, at, role](Doc& d) {
      (void)PutFolderRuleIn(d, RuleMap::kRules,
                            {.folder = cast.folder,
                             .member = cast.writer.id,
                             .allow = true,
                             .role = role,
                             .set_by = cast.admin.id,
                             .at = at});
    };
  };
  // The base holds no rule, so each side creates the member's map itself and the merge keeps both
  // maps under one key.
  std::vector<Doc> merged = Concurrently(base, set(5000, "writer"), set(5100, "reader"));
  ASSERT_FALSE(merged.empty());
  for (Doc& d : merged) {
    std::vector<FolderRule> got = FolderRulesIn(d, RuleMap::kRules).at(cast.folder);
    ASSERT_EQ(got.size(), 2u);
    // Requires both decisions to be present without assuming which copy is listed first.
    EXPECT_NE(got[0].role, got[1].role);
    // 5200 is later than both 5000 and 5100, so a single call retires the two copies.
    ASSERT_TRUE(RetireFolderRuleIn(d, RuleMap::kRules, cast.folder, cast.writer.id, 5200).value());
    got = FolderRulesIn(d, RuleMap::kRules).at(cast.folder);
    for (const FolderRule& r : got) EXPECT_FALSE(r.Live());
  }
}

// Takes each form to a rule and back, first in memory and then through the document, where the
// empty role of kNone must survive storage as well.
TEST(FolderRulesTest, AgentCeilingForms) {
  Cast cast;
  struct Case {
    AgentCeiling form;
    bool allow;
    const char* role;
  };
  const Case cases[] = {{AgentCeiling::kReader, true, "reader"},
                        {AgentCeiling::kCommenter, true, "commenter"},
                        {AgentCeiling::kNone, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    Doc doc = cast.Manifest();
    FolderRule rule = AgentCeilingRule(cast.folder, c.form, cast.owner.id, 5000);
    EXPECT_EQ(rule.member, "agents");
    EXPECT_EQ(rule.allow, c.allow);
    EXPECT_EQ(rule.role, c.role);
    EXPECT_EQ(CeilingOf(rule), c.form);
    rule = Signed(rule, kAgentCeilingLabel, cast.owner, cast.scope);
    ASSERT_TRUE(PutFolderRuleIn(doc, RuleMap::kAgentRules, rule).value());
    FolderRule got = FolderRulesIn(doc, RuleMap::kAgentRules).at(cast.folder).at(0);
    EXPECT_EQ(CeilingOf(got), c.form);
    EXPECT_TRUE(VerifyAgentCeiling(cast.scope, cast.owner.pub(), got));
  }
  // A role that is no ceiling, then a denial that still names a role: neither matches one of the
  // three forms.
  EXPECT_FALSE(CeilingOf({.allow = true, .role = "writer"}));
  EXPECT_FALSE(CeilingOf({.allow = false, .role = "reader"}));
}

}  // namespace
}  // namespace tavry::notedoc
