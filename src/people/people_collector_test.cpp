// Folding what scopes say of ids into one row per person.
#include "people/people_collector.h"

#include <gtest/gtest.h>

namespace tavry::membership {
namespace {

PeopleFact Named(const std::string& name, bool claimed, bool reads) {
  return {.name = {name, claimed},
          .reads = reads,
          .active = true,
          .added_at = 0,
          .me = false,
          .vouched = reads};
}

TEST(PeopleCollector, JoinsToTheSmallestRootWhateverTheOrder) {
  for (bool reversed : {false, true}) {
    PeopleCollector c;
    c.Add("b", Named("Bea", true, false));
    c.Add("d", Named("", false, true));
    // A person id without a fact of its own joins the two keys but is no id of the row.
    if (reversed) {
      c.Join("p", "d");
      c.Join("b", "p");
    } else {
      c.Join("b", "p");
      c.Join("d", "p");
    }
    const std::vector<MentionPerson> rows = c.People(nullptr, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ids, (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(rows[0].id, "d");  // the reading key stands for the person
    EXPECT_TRUE(rows[0].can_read);
    EXPECT_EQ(rows[0].name, "Bea");
  }
}

TEST(PeopleCollector, VouchedNameFromACarryingScopeWins) {
  PeopleCollector c;
  c.Add("a", Named("Ann (own)", true, true));
  c.Add("a", Named("Annie", false, false));
  c.Add("a", Named("Ann Smith", false, true));
  c.Add("a", Named("Other", false, true));  // an equal rank keeps the earlier name
  const MentionPerson row = c.People(nullptr, nullptr).at(0);
  EXPECT_EQ(row.name, "Ann Smith");
  EXPECT_FALSE(row.claimed);
  // Claimed names from scopes that do not carry the note still show when nothing else does.
  PeopleCollector only_claimed;
  only_claimed.Add("z", Named("Zed", true, false));
  EXPECT_EQ(only_claimed.People(nullptr, nullptr).at(0).name, "Zed");
}

TEST(PeopleCollector, Order) {
  PeopleCollector c;
  c.Add("m", {.name = {"Aaron", true},
              .reads = true,
              .active = true,
              .added_at = 0,
              .me = true,
              .vouched = false});
  c.Add("x2", Named("bob", false, true));
  c.Add("x1", Named("Bob", false, true));
  c.Add("n", Named("", false, true));
  c.Add("o", Named("Al", false, false));
  const std::set<std::string> present{"x1"};
  const std::map<std::string, int64_t> edits{{"x2", 7}, {"n", 3}};
  const std::vector<MentionPerson> rows = c.People(&present, &edits);
  std::vector<std::string> order;
  for (const MentionPerson& r : rows) order.push_back(r.id);
  // Readers first, named before unnamed, case-only differences by id, this person last among
  // readers even though "Aaron" sorts first; then those who cannot read.
  EXPECT_EQ(order, (std::vector<std::string>{"x1", "x2", "n", "m", "o"}));
  EXPECT_TRUE(rows[0].present);
  EXPECT_EQ(rows[1].edited_at, 7);
  EXPECT_FALSE(rows[4].can_read);
}

}  // namespace
}  // namespace tavry::membership
