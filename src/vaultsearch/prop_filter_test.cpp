/*
 * Checks property filters, the query predicate and sort keys by building front matter from short
 * texts and parsing real query strings, so ParseQuery and the front matter splitter take part in
 * the results. The fixture fixes the time zone for the tests that pass a time; the sort key test
 * uses no dates and runs without it.
 */
#include "vaultsearch/prop_filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavry::vaultsearch {
namespace {

// An empty `lines` leaves just a blank line between the fences, so the block has no keys and
// stands for a note without properties.
frontmatter::Block BlockOf(const std::string& lines) {
  return frontmatter::Split("---\n" + lines + "\n---\nbody\n").block;
}

class PropFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relative words resolve to a local day, so the zone must be fixed: at UTC+14 kMay3 would
    // already fall on 4 May. tzset makes the C library read the new TZ.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  static constexpr int64_t kMay3 = 1714730400000;  // 2024-05-03 10:00 UTC
  // One day later, so that the same due date turns from today into a past day.
  static constexpr int64_t kMay4 = kMay3 + 86'400'000;
};

TEST_F(PropFilterTest, MatchesTable) {
  struct Case {
    std::string props, query;
    int64_t now;
    bool want;
  };
  // For "due>=-1d" at kMay3 the bound becomes 2024-05-02, equal to the value, so ">=" passes and
  // ">" fails. A quoted "10" is text and comes before "9" by its first character.
  const Case cases[] = {
      // No front matter: only != and negated filters pass.
      {"", "status=open", kMay3, false},
      {"", "prop:status", kMay3, false},
      {"", "status<x", kMay3, false},
      {"", "status!=open", kMay3, true},
      {"", "-prop:status", kMay3, true},
      {"status: \"\"", "prop:status", kMay3, false},  // an empty text is absent
      {"tags: []", "prop:tags", kMay3, false},
      // Lists: any item for =, no item for !=.
      {"tags: [a, b]", "tags=a", kMay3, true},
      {"tags: [a, b]", "tags=B", kMay3, true},
      {"tags: [a, b]", "tags!=a", kMay3, false},
      {"tags: [a, b]", "tags!=c", kMay3, true},
      {"tags: [a, b]", "-tags!=a", kMay3, true},
      // Numbers compare as numbers; quoted text compares as folded text.
      {"rating: 10", "rating>9", kMay3, true},
      {"rating: 10", "rating=10.0", kMay3, true},
      {"rating: 10", "rating>x", kMay3, false},
      {"rating: \"10\"", "rating<9", kMay3, true},
      {"rating: \"10\"", "rating=10.0", kMay3, false},
      // Dates: = is a prefix test without relative words; ordering takes them.
      {"due: 2024-05-03", "due=2024-05", kMay3, true},
      {"due: 2024-05-03", "due=2024-05-03", kMay3, true},
      {"due: 2024-05-03", "due=today", kMay3, false},
      {"due: 2024-05-03", "due<=today", kMay3, true},
      {"due: 2024-05-03", "due<today", kMay3, false},
      {"due: 2024-05-03", "due<today", kMay4, true},
      {"due: 2024-05-02", "due=2024-05-02", kMay3, true},
      {"due: 2024-05-02", "due>=-1d", kMay3, true},
      {"due: 2024-05-02", "due>-1d", kMay3, false},
      {"due: 2024-05-03", "due>=0d", kMay3, true},
      {"due: 2024-05-03", "due>1x", kMay3, true},  // no relative day: "20" against "1x" as typed
      {"due: 2024-05-03T10:00", "due>=2024-05-03", kMay3, true},
      {"due: 2024-05-03T10:00", "due<2024-05-04", kMay3, true},
      // Links by target, ignoring case; the text rule also takes plain words.
      {"project: \"[[Project X]]\"", "project=[[Project X]]", kMay3, true},
      {"project: \"[[Project X]]\"", "\"project::project x\"", kMay3, true},
      {"project: \"[[Project X]]\"", "project>a", kMay3, false},
      // Keys: "id" never, other keys ignoring case.
      {"id: abc", "id=abc", kMay3, false},
      {"Status: Done", "status=done", kMay3, true},
      {"done: true", "done=TRUE", kMay3, true},
      {"title: Straße", "title=strasse", kMay3, true},
  };
  for (const Case& c : cases) {
    ParsedQuery q = ParseQuery(c.query);
    // Only props[0] is tested below, so a query must give exactly one filter; a failure here ends
    // the whole test.
    ASSERT_EQ(q.props.size(), 1u) << c.query;
    EXPECT_EQ(Matches(q.props[0], BlockOf(c.props), c.now), c.want) << c.props << " / " << c.query;
  }
}

TEST_F(PropFilterTest, QueryPredicate) {
  auto props = std::make_shared<NoteProps>();
  (*props)["a.md"] = BlockOf("status: open\nrating: 5");
  (*props)["b.md"] = BlockOf("status: open\nrating: 1");
  int fetched = 0;
  auto fetch = [&] {
    ++fetched;
    return std::shared_ptr<const NoteProps>(props);
  };
  EXPECT_FALSE(PropFilterOver(ParseQuery("plain words"), kMay3, fetch));
  EXPECT_EQ(fetched, 0);
  std::optional<PathPredicate> keep =
      PropFilterOver(ParseQuery("status=open rating>=3"), kMay3, fetch);
  ASSERT_TRUE(keep);
  EXPECT_TRUE((*keep)("a.md"));
  EXPECT_FALSE((*keep)("b.md"));
  EXPECT_FALSE((*keep)("missing.md"));
  EXPECT_TRUE((*PropFilterOver(ParseQuery("status!=open"), kMay3, fetch))("missing.md"));
  // Two loads for the two predicates that have filters: the three calls on `keep` reused its map,
  // and the plain query loaded nothing.
  EXPECT_EQ(fetched, 2);
}

TEST(SortKeyTest, NumbersThenTextsThenNone) {
  const std::vector<std::string> values = {"b",      "",  "10", "2",   "[[Alpha]]",
                                           "[c, d]", "Ä", "[]", "true"};
  std::vector<PropSortKey> keys;
  for (const std::string& v : values) {
    std::optional<frontmatter::Value> got = LookupProp(BlockOf("k: " + v), "k");
    keys.push_back(got ? SortKeyOf(*got)
                       : PropSortKey{.none = true, .num = false, .f = 0, .s = ""});
  }
  // Positions are sorted rather than keys, so that the result can be read back as the source
  // texts.
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability matters for the last two: "" and "[]" are both none and compare 0, so they keep
  // their input order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a].Compare(keys[b]) < 0; });
  std::vector<std::string> sorted;
  for (size_t i : order) sorted.push_back(values[i]);
  // The list takes the place of its first item, c, and Ä follows the ASCII texts because folded
  // texts compare by bytes.
  EXPECT_EQ(sorted, (std::vector<std::string>{"2", "10", "[[Alpha]]", "b", "[c, d]", "true", "Ä",
                                              "", "[]"}));
  EXPECT_EQ(PropText(*LookupProp(BlockOf("k: [\"[[A]]\", b]"), "k")), "A, b");
}

}  // namespace
}  // namespace tavry::vaultsearch
