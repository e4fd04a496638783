/*
 * Checks the graph views against small hand-built graphs served by a fake source, with expected
 * degrees, counts and sets that can be traced by hand from the links. The fixture installs one
 * graph before each test, and the suggestions test replaces it with its own. Removing the source
 * at the end of a test checks what is left without a graph.
 */
#include <gmock/gmock.h>

#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

// Shorter paths are padded with zeros and longer ones cut at the id's size, so paths in one graph
// must differ within that many bytes.
graph::NoteID ID(const std::string& path) {
  graph::NoteID id{};
  for (size_t i = 0; i < path.size() && i < id.size(); i++) id[i] = static_cast<uint8_t>(path[i]);
  return id;
}

// The engine's graph in miniature: ids are the paths' first bytes.
class FakeGraph : public GraphSource {
 public:
  explicit FakeGraph(std::shared_ptr<const graph::Snapshot> snap) : snap_(std::move(snap)) {}
  std::optional<graph::NoteID> GraphID(const std::string& path) override {
    // Only paths with a node get an id, which is how "nowhere.md" comes to be an unknown note.
    if (snap_->FindNode(ID(path)) == nullptr) return std::nullopt;
    return ID(path);
  }
  std::shared_ptr<const graph::Snapshot> GraphSnapshot(const std::string&) override {
    return snap_;
  }

 private:
  std::shared_ptr<const graph::Snapshot> snap_;
};

class GraphViewsTest : public VaultTest {
 protected:
  // a → b (plain and 'up'), c → b, b → d, x → a; o alone; w a whiteboard that is also a daily note.
  void SetUp() override {
    VaultTest::SetUp();
    graph::Builder b;
    for (std::string p :
         {"a.md", "b.md", "c.md", "d.md", "x.md", "o.md", "Daily Notes/2024-01-01.svg"}) {
      // The files are needed besides the nodes, because GraphFilter resolves a target such as "b"
      // through the vault's links before it asks for an id.
      Put(p, "");
      b.AddNode(graph::Node{ID(p), p, p == "a.md" ? "Alpha" : "", false, p.ends_with(".svg")});
    }
    b.Link(ID("a.md"), ID("b.md"));
    b.Typed(ID("a.md"), ID("b.md"), "up");
    b.Link(ID("c.md"), ID("b.md"));
    b.Link(ID("b.md"), ID("d.md"));
    b.Link(ID("x.md"), ID("a.md"));
    v_->providers().SetGraphSource(std::make_shared<FakeGraph>(std::move(b).Build()));
  }

  // Returns the probed paths that pass, in the order listed here. The predicate is dereferenced
  // unchecked, so `ops` must not be empty.
  std::vector<std::string> Passing(const std::vector<GraphOp>& ops) {
    auto pred = v_->graph().GraphFilter(ops);
    std::vector<std::string> out;
    for (std::string p : {"a.md", "b.md", "c.md", "d.md", "x.md", "o.md", "nowhere.md"}) {
      if ((*pred)(p)) out.push_back(p);
    }
    return out;
  }
};

std::string Json(const LocalGraph& g) {
  base::JsonWriter w;
  w.Value(g);
  return w.Finish().value();
}

TEST_F(GraphViewsTest, LocalGraphOfKnownAndUnknownNotes) {
  EXPECT_EQ(Json(v_->graph().LocalGraphOf("nowhere.md", GraphQuery{})),
            R"({"nodes":[],"edges":[],"more":0})");
  GraphQuery q;
  q.properties = true;
  LocalGraph g = v_->graph().LocalGraphOf("a.md", q);
  // The three are a, b and x: links are followed both ways. Node b has degree 3 for a, c and d,
  // though c and d are not shown.
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes[0], (GraphNode{"a.md", "Alpha", "note", 2, 0}));
  EXPECT_EQ(g.nodes[1], (GraphNode{"b.md", "b", "note", 3, 1}));
  EXPECT_EQ(
      Json(LocalGraph{{}, {g.edges[1]}, 0}),
      R"({"nodes":[],"edges":[{"from":"a.md","to":"b.md","kind":"property","key":"up"}],"more":0})");
  // Rejecting b leaves a and x.
  q.keep = [](const std::string& p) { return p != "b.md"; };
  EXPECT_EQ(v_->graph().LocalGraphOf("a.md", q).nodes.size(), 2u);
}

// Five rows give four nodes, as the second "a.md" is dropped and the name "A" stays. The link from
// x and those between b and c or d have an end outside the rows, so a and b each have degree 1
// despite their two edges.
TEST_F(GraphViewsTest, ViewGraphShowsOnlyLinksAmongItsRows) {
  LocalGraph g = v_->graph().ViewGraph({{"a.md", "A"},
                                        {"b.md", "B"},
                                        {"a.md", "A again"},
                                        {"new.md", "New"},
                                        {"Daily Notes/2024-01-01.svg", "W"}});
  ASSERT_EQ(g.nodes.size(), 4u);
  EXPECT_EQ(g.nodes[0], (GraphNode{"a.md", "A", "note", 1, 0}));
  EXPECT_EQ(g.nodes[1], (GraphNode{"b.md", "B", "note", 1, 0}));
  EXPECT_EQ(g.nodes[2], (GraphNode{"new.md", "New", "note", 0, 0}));
  EXPECT_EQ(g.nodes[3].kind, "whiteboard");
  EXPECT_THAT(g.edges, ElementsAre(GraphEdge{"a.md", "b.md", "link", "", "", 0, 0},
                                   GraphEdge{"a.md", "b.md", "property", "", "up", 0, 0}));
  // The row's node survives the loss of the source; only kinds and edges depend on it.
  v_->providers().SetGraphSource(nullptr);
  EXPECT_EQ(v_->graph().ViewGraph({{"a.md", "A"}}).nodes.size(), 1u);
}

TEST_F(GraphViewsTest, FilterOperatorsNarrowEachOther) {
  EXPECT_FALSE(v_->graph().GraphFilter({}).has_value());
  EXPECT_THAT(Passing({{"links", {"b"}}}), ElementsAre("a.md", "c.md"));
  EXPECT_THAT(Passing({{"from", {"b"}}}), ElementsAre("d.md"));
  EXPECT_THAT(Passing({{"near", {"b"}}}), ElementsAre("a.md", "c.md", "d.md"));
  // The second step reaches x through a.
  EXPECT_THAT(Passing({{"near2", {"b"}}}), ElementsAre("a.md", "c.md", "d.md", "x.md"));
  // Notes linking to b are a and c; x links only to a, so a alone is in both sets.
  EXPECT_THAT(Passing({{"links", {"b"}}, {"from", {"x"}}}), ElementsAre("a.md"));
  // Two targets in one operator are joined: a and c link to b, and x links to a.
  EXPECT_THAT(Passing({{"links", {"b", "a"}}}), ElementsAre("a.md", "c.md", "x.md"));
  EXPECT_THAT(Passing({{"between", {"b", "b"}}}), ElementsAre("a.md", "b.md", "c.md"));
  // Both o.md and nowhere.md lack links, but the latter has no id and so fails.
  EXPECT_THAT(Passing({{"orphan", {}}}), ElementsAre("o.md"));
  EXPECT_TRUE(Passing({{"orphan", {}}, {"links", {"b"}}}).empty());
  // A target that resolves to nothing leaves an empty set, not an ignored operator.
  EXPECT_TRUE(Passing({{"links", {"nothing"}}}).empty());
  v_->providers().SetGraphSource(nullptr);
  // Passing can still dereference here, since a missing graph gives a predicate that refuses
  // everything.
  EXPECT_TRUE(Passing({{"links", {"b"}}}).empty());
}

TEST_F(GraphViewsTest, MentionsAndCoCitationsBecomeSuggestions) {
  // g is the centre; m mentions its title five times and is co-cited with it by c1 and c2; n is
  // only co-cited; a dismissed note and a linked one never appear.
  Put("Garden Plan.md", "# Garden Plan\n");
  // Five mentions on four lines, in lower case unlike the title, so the count below is of mentions
  // rather than lines.
  Put("m.md", "garden plan garden plan\ngarden plan\ngarden plan\ngarden plan\n");
  for (std::string p : {"c1.md", "c2.md", "n.md", "skip.md", "l.md"}) Put(p, "");
  graph::Builder b;
  for (std::string p : {"Garden Plan.md", "m.md", "c1.md", "c2.md", "n.md", "skip.md", "l.md"}) {
    b.AddNode(graph::Node{ID(p), p, "", false, false});
  }
  // Each of the two notes links to all four, so m, n and skip are each co-cited twice with the
  // centre.
  for (std::string c : {"c1.md", "c2.md"}) {
    for (std::string t : {"Garden Plan.md", "m.md", "n.md", "skip.md"}) b.Link(ID(c), ID(t));
  }
  // The link is a property only, which must be enough to keep l.md out of the suggestions.
  b.Typed(ID("l.md"), ID("Garden Plan.md"), "up");
  v_->providers().SetGraphSource(std::make_shared<FakeGraph>(std::move(b).Build()));

  GraphQuery q;
  q.mentions = true;
  LocalGraph g = v_->graph().LocalGraphOf("Garden Plan.md", q);
  auto mention = std::find_if(g.edges.begin(), g.edges.end(),
                              [](const GraphEdge& e) { return e.kind == "mention"; });
  ASSERT_NE(mention, g.edges.end());
  EXPECT_EQ(*mention, (GraphEdge{"Garden Plan.md", "m.md", "mention", "", "", 5, 0}));

  auto skip = [](const graph::NoteID&, const graph::NoteID& other) {
    return other == ID("skip.md");
  };
  // The null `keep` accepts every note, and the limit of 0 sets no bound.
  auto possible = v_->graph().PossibleConnections("Garden Plan.md", nullptr, skip, 0);
  ASSERT_EQ(possible.size(), 2u);
  EXPECT_EQ(possible[0].rel, "m.md");
  // m.md is also co-cited, yet it appears once, as a mention.
  EXPECT_EQ(possible[0].kind, "mention");
  EXPECT_EQ(possible[0].count, 5);
  ASSERT_TRUE(possible[0].mention.has_value());
  EXPECT_EQ(possible[0].snippet, possible[0].mention->snippet);
  EXPECT_EQ(possible[1].rel, "n.md");
  EXPECT_EQ(possible[1].kind, "cocited");
  EXPECT_EQ(possible[1].count, 2);
}

}  // namespace
}  // namespace tavry::vault
