/*
 * Checks the builder and the snapshot's queries on small hand-made graphs. Each test fills a
 * Builder, calls Build, and compares the Snapshot's answers with values worked out by hand. ID and
 * N turn small integers into ids and nodes, and the expected tie-breaks rely on these ids sorting
 * like their numbers.
 */
#include "graph/graph.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavry::graph {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The high byte goes first, so bytewise order equals numeric order for n from 0 to 65535.
NoteID ID(int n) {
  NoteID id{};
  id[0] = static_cast<uint8_t>(n >> 8);
  id[1] = static_cast<uint8_t>(n);
  return id;
}

Node N(int n, bool daily = false) {
  return Node{ID(n), fmt::format("n{}.md", n), "", daily, false};
}

TEST(GraphTest, BuilderDropsSelfLinksAndStrangersAndSortsKeys) {
  Builder b;
  for (int n : {1, 2, 3}) b.AddNode(N(n));
  b.Typed(ID(1), ID(1), "parent");
  b.Link(ID(1), ID(1));
  b.Typed(ID(1), ID(2), "up");
  b.Typed(ID(1), ID(2), "up");
  b.Typed(ID(1), ID(2), "next");
  b.Link(ID(3), ID(9));  // 9 never becomes a node
  b.Link(ID(9), ID(3));
  b.Tag(ID(9), "x");
  b.Tag(ID(3), "x");
  b.Tag(ID(3), "x");
  auto g = std::move(b).Build();
  EXPECT_THAT(g->Out(ID(1)), ElementsAre(ID(2)));
  EXPECT_THAT(g->Keys(ID(1), ID(2)), ElementsAre("next", "up"));
  EXPECT_FALSE(g->Plain(ID(1), ID(2)));
  EXPECT_TRUE(g->Keys(ID(1), ID(1)).empty());
  EXPECT_TRUE(g->Out(ID(3)).empty());
  EXPECT_TRUE(g->In(ID(3)).empty());
  EXPECT_THAT(g->Tags(ID(3)), ElementsAre("x"));
  EXPECT_TRUE(g->Linked(ID(2), ID(1)));
  // Three Typed calls made the one pair 1 to 2, and the self links made none.
  EXPECT_EQ(g->Degree(ID(1)), 1);
}

TEST(GraphTest, NeighborsRankLimitAndDailyNotes) {
  Builder b;
  b.AddNode(N(0));
  for (int n = 1; n <= 69; n++) {
    b.AddNode(N(n));
    b.Link(ID(0), ID(n));
  }
  b.AddNode(N(100, /*daily=*/true));
  b.Link(ID(0), ID(100));
  b.Link(ID(5), ID(6));  // 5 and 6 get a higher degree and rank first after the centre
  auto g = std::move(b).Build();
  Options o;
  o.depth = 0;
  o.kinds = KindBit(Kind::kLink);
  Neighborhood hood = g->Neighbors(ID(0), o);
  // Depth 0 counts as 1 and limit 0 as 60. The centre and its 69 ordinary neighbours make 70
  // notes, so 10 are cut; the daily note 100 is not among them.
  ASSERT_EQ(hood.nodes.size(), 60u);
  EXPECT_EQ(hood.more, 10);
  EXPECT_EQ(hood.nodes[0], ID(0));
  EXPECT_EQ(hood.nodes[1], ID(5));
  EXPECT_EQ(hood.nodes[2], ID(6));
  EXPECT_FALSE(hood.dist.contains(ID(100)));
  o.daily = true;
  // With daily notes let in there are 71, and 100 ranks last by its degree of 1 and highest id, so
  // the default limit would cut it.
  o.limit = 100;
  EXPECT_TRUE(g->Neighbors(ID(0), o).dist.contains(ID(100)));
  o.daily = false;
  EXPECT_EQ(g->Neighbors(ID(100), o).nodes.front(), ID(100));  // a daily centre stays
  o.kinds = KindBit(Kind::kTag);
  EXPECT_THAT(g->Neighbors(ID(0), o).nodes, ElementsAre(ID(0)));  // tags alone follow no link
}

TEST(GraphTest, TagsAddTwelveNotesAndExtrasOnlyFromTheCentre) {
  Builder b;
  for (int n = 0; n <= 22; n++) {
    b.AddNode(N(n));
    b.Tag(ID(n), "t");
  }
  // Linking to 30 before its AddNode works because ids are checked only in Build.
  b.Link(ID(0), ID(30));
  b.AddNode(N(30));
  b.Link(ID(30), ID(1));  // 1 is two links away and shares the tag
  auto g = std::move(b).Build();
  Options o;
  o.depth = 2;
  o.kinds = KindBit(Kind::kLink) | KindBit(Kind::kTag);
  o.extra = {Edge{ID(0), ID(22), Kind::kMention, "", 5, 0, ""},
             Edge{ID(3), ID(21), Kind::kMention, "", 1, 0, ""},
             Edge{ID(0), ID(0), Kind::kRelated, "", 0, 0, ""}};
  Neighborhood hood = g->Neighbors(ID(0), o);
  int tag_edges = 0, extra_edges = 0;
  for (const Edge& e : hood.edges) {
    tag_edges += e.kind == Kind::kTag;
    extra_edges += e.kind == Kind::kMention || e.kind == Kind::kRelated;
  }
  // The tag's list is 0 to 22 in id order; leaving out the centre, the cap of 12 takes 1 to 12 and
  // stops before 13.
  EXPECT_EQ(tag_edges, 12);
  // The edge from 3 does not start at the centre and the last one ends at it, so only the mention
  // of 22 counts.
  EXPECT_EQ(extra_edges, 1);
  // The link walk comes first, so 1 keeps distance 2 although the tag alone would give 1.
  EXPECT_EQ(hood.dist[ID(1)], 2);
  EXPECT_EQ(hood.dist[ID(12)], 1);
  EXPECT_FALSE(hood.dist.contains(ID(13)));
  EXPECT_EQ(hood.dist[ID(22)], 1);
  EXPECT_FALSE(hood.dist.contains(ID(21)));
}

TEST(GraphTest, CoCitedPathsAndSuggestions) {
  auto fill = [](Builder& b) {
    for (int n = 0; n <= 9; n++) b.AddNode(N(n));
    for (int q : {0, 1, 2, 3}) b.Link(ID(5), ID(q));  // 5 cites the centre 0 and 1, 2, 3
  };
  Builder one_citer;
  fill(one_citer);
  // With 5 as the sole citer of 0, one shared citer is enough, so 1, 2 and 3 all pass.
  EXPECT_EQ(std::move(one_citer).Build()->CoCited(ID(0), 0, nullptr).size(), 3u);
  Builder b;
  fill(b);
  b.Link(ID(6), ID(0));
  b.Link(ID(6), ID(2));
  b.Typed(ID(0), ID(3), "see");
  auto g = std::move(b).Build();
  // Now 5 and 6 both cite 0, so two shared citers are needed: 2 has them, 1 has only 5, and 3 is
  // linked to 0 besides.
  EXPECT_THAT(g->CoCited(ID(0), 0, nullptr),
              ElementsAre(Edge{ID(0), ID(2), Kind::kCocited, "", 2, 0, ""}));
  EXPECT_THAT(*g->Path(ID(0), ID(0), 0, nullptr), ElementsAre(ID(0)));
  EXPECT_FALSE(g->Path(ID(1), ID(2), 1, nullptr).has_value());
  EXPECT_THAT(*g->Path(ID(1), ID(2), 2, nullptr), ElementsAre(ID(1), ID(5), ID(2)));
  // The chain gives 0, 5 and 2; 6 comes in as another note that links to both ends.
  EXPECT_THAT(g->Between(ID(0), ID(2), 6), UnorderedElementsAre(ID(0), ID(5), ID(2), ID(6)));
  EXPECT_THAT(g->Within(ID(1), 1), UnorderedElementsAre(ID(1), ID(5)));
  std::vector<Edge> candidates = {Edge{ID(0), ID(2), Kind::kMention, "", 4, 0, ""},
                                  Edge{ID(0), ID(3), Kind::kMention, "", 1, 0, ""},
                                  Edge{ID(0), ID(7), Kind::kRelated, "", 0, 0, ""},
                                  Edge{ID(0), ID(8), Kind::kRelated, "", 0, 0, ""}};
  auto skip = [](const NoteID&, const NoteID& other) { return other == ID(8); };
  auto possible = g->Possible(ID(0), candidates, skip, nullptr, 0);
  // 3 is linked through "see" and 8 is skipped, which leaves 2 and 7.
  ASSERT_EQ(possible.size(), 2u);
  EXPECT_EQ(possible[0].to, ID(2));
  EXPECT_EQ(possible[0].kind, Kind::kMention);  // beats its cocited edge
  EXPECT_EQ(possible[1].to, ID(7));
}

TEST(GraphTest, OrphansHubsAndDailyPaths) {
  Builder b;
  b.AddNode(N(1));
  b.AddNode(N(2, /*daily=*/true));
  b.AddNode(N(3));
  b.AddNode(N(4));
  b.Link(ID(3), ID(4));
  b.Link(ID(1), ID(4));
  auto g = std::move(b).Build();
  // 2 has no links but is daily, so Orphans leaves it out while IsOrphan still says true.
  EXPECT_TRUE(g->Orphans().empty());
  EXPECT_TRUE(g->IsOrphan(ID(2)));
  // 4 has two links; 1 and 3 have one each and fall back to id order; 2 has none and is left out.
  EXPECT_THAT(g->Hubs(0), ElementsAre(ID(4), ID(1), ID(3)));
  EXPECT_THAT(g->Hubs(1), ElementsAre(ID(4)));

  // 2024 is a leap year and 2023 is not, so February 29 passes only in the first.
  struct Case {
    std::string path;
    bool daily;
  } cases[] = {
      {"Daily Notes/2024-01-05.md", true},   {"Daily Notes/2024-02-29.md", true},
      {"Daily Notes/2024-1-05.md", false},   {"Daily Notes/sub/2024-01-05.md", false},
      {"Daily Notes/2024-01-05.MD", false},  {"Daily Notes/2024-02-30.md", false},
      {"Daily Notes/2023-02-29.md", false},  {"2024-01-05.md", false},
      {"Daily Notes/x2024-01-05.md", false}, {"Daily Notes/.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDaily("Daily Notes", c.path), c.daily) << c.path;
  EXPECT_TRUE(IsDaily("", "2024-01-05.md"));
  EXPECT_EQ(KindString(Kind::kCocited), "cocited");
  EXPECT_EQ(KindString(static_cast<Kind>(9)), "");
}

}  // namespace
}  // namespace tavry::graph
