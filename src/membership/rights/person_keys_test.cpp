/*
 * Checks the person lookups and the rules cache against a lab document that the tests alter step
 * by step. After a change that matters to a table, the tests ask for one again through Table() or
 * cache.Get(). The cache test compares the returned handles, where equality shows that the stored
 * table was reused.
 */
#include "membership/rights/person_keys.h"

#include "gtest/gtest.h"
#include "membership/rights/rights_lab_test_util.h"
#include "membership/rights/rules_cache.h"

namespace tavry::membership::rights {
namespace {

TEST(PersonKeys, OnlyCountingOwnRecordsBelongToAPerson) {
  RightsLab lab;
  const LabPerson second = lab.Join(lab.admin, "writer", lab.reader.id);
  const LabPerson carried = lab.Join(lab.admin, "writer", lab.reader.id);
  lab.doc.members[carried.id].origin = "0123456789abcdef0123456789abcdef";
  const LabPerson uncertified = lab.Join(lab.admin, "writer", lab.reader.id);
  lab.doc.members[uncertified.id].cert[0] ^= 1;
  // Kept in a variable because the pointers in `keys` lead into it; ResolveKey below returns a
  // string, so a temporary table is enough there.
  const auto table = lab.Table();
  auto keys = PersonKeys(*table, lab.reader.id);
  // The reader's own record and `second` are left: `carried` falls out by its origin,
  // `uncertified` by its altered certificate.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_LT(keys[0]->id, keys[1]->id);

  // An old key whose one active successor names it resolves to that successor.
  lab.doc.members[lab.reader.id].removed_at = lab.doc.members[lab.reader.id].added_at + 1;
  EXPECT_EQ(ResolveKey(*lab.Table(), lab.reader.id), second.id);
  lab.Join(lab.admin, "reader", lab.reader.id);  // two successors: unchanged
  EXPECT_EQ(ResolveKey(*lab.Table(), lab.reader.id), lab.reader.id);
  EXPECT_EQ(ResolveKey(*lab.Table(), lab.forger.id), lab.forger.id);

  EXPECT_EQ(HomePersonOf(lab.doc.members, second.id), lab.reader.id);
  EXPECT_EQ(HomePersonOf(lab.doc.members, "nobody"), "nobody");
}

TEST(PersonKeys, HomeKnowsPerson) {
  RightsLab lab;
  // A removal at the very time of the addition already ends the record, as the last check below
  // shows.
  lab.doc.members[lab.forger.id].removed_at = lab.doc.members[lab.forger.id].added_at;
  lab.doc.roster["left"] = RosterEntry{.left_at = 5, .name = ""};
  lab.doc.roster["stays"] = RosterEntry{.left_at = 0, .name = ""};
  const auto t = lab.Table();
  EXPECT_TRUE(HomeKnowsPerson(lab.doc, *t, lab.forger.id));  // removed, not inherited
  EXPECT_TRUE(HomeKnowsPerson(lab.doc, *t, "stays"));
  EXPECT_FALSE(HomeKnowsPerson(lab.doc, *t, "left"));
  EXPECT_FALSE(HomeKnowsPerson(lab.doc, *t, lab.outsider.id));
  const RuleTable* scopes[] = {t.get()};
  EXPECT_TRUE(PersonInAnyScope(scopes, lab.reader.id));
  EXPECT_FALSE(PersonInAnyScope(scopes, lab.forger.id));
}

TEST(RulesCache, KeyedByHeadsAndFounder) {
  RightsLab lab;
  RulesCache cache;
  const auto first = cache.Get(lab.doc, {});
  EXPECT_EQ(cache.Get(lab.doc, {}), first);
  // A fork with other records at the same revision has other heads, and its own table.
  lab.Folder("A");
  lab.Rule(lab.owner, "A", lab.reader.id, false, "");
  lab.doc.heads = "h1";
  const auto forked = cache.Get(lab.doc, {});
  EXPECT_NE(forked, first);
  EXPECT_TRUE(forked->HasRules());
  // A pinned founder other than the document's certifies nobody the document's founder signed.
  const LabPerson other = NewLabPerson();
  // The heads are still "h1", so the founder alone sets this request apart from the forked one.
  // The owner's rule goes too, its signer no longer being certified.
  const auto pinned = cache.Get(lab.doc, Bytes(other.keys.pub.begin(), other.keys.pub.end()));
  EXPECT_TRUE(pinned->certified.empty());
  EXPECT_FALSE(pinned->HasRules());
}

}  // namespace
}  // namespace tavry::membership::rights
