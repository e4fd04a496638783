/*
 * Builds graphs from hand-made records and an Index, and checks nodes, edges, property keys and
 * tags; a separate test counts how often GraphCache builds. Note fills the records and the index
 * together, and Build then reads both.
 */
#include "reconcile/graphsnap/graph_snapshot.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

vsync::NoteID Id(uint8_t n) { return vsync::NoteID{n}; }

class GraphSnapshotTest : public ::testing::Test {
 protected:
  void Note(uint8_t n, const std::string& path, std::vector<LinkSegments> links,
            std::string head = "") {
    NoteRecord r;
    r.path = path;
    r.title = path;
    r.links = std::move(links);
    r.head = std::move(head);
    // The record keeps the front matter's links after the text's, as derived records do.
    for (PropertyLink& p : PropertyLinks(r.head)) r.links.push_back(p.segments);
    records_[Id(n)] = r;
    index_.Set(Id(n), path);
  }
  std::shared_ptr<const graph::Snapshot> Build(const std::string& templates = "") {
    return BuildGraphSnapshot(records_, index_, "Daily", templates);
  }
  RecordMap records_;
  Index index_;
};

TEST_F(GraphSnapshotTest, PlainPropertyAndTagLinks) {
  // The links of a.md hold {b} twice, from the text and from see, and {c} once, from up. One {b}
  // and the {c} are skipped as property copies, leaving one {b} plain; {a} is the note itself and
  // gives no edge.
  Note(1, "a.md", {{"b"}, {"a"}, {"", "#idea"}},
       "---\nup: \"[[c]]\"\nsee: \"[[b]]\"\ntags: [Work]\n---\n");
  Note(2, "b.md", {});
  Note(3, "c.md", {});
  Note(4, "Daily/2024-05-01.md", {{"a"}});
  auto g = Build();
  EXPECT_EQ(g->Out(Id(1)), (std::vector<vsync::NoteID>{Id(2), Id(3)}));  // never itself
  EXPECT_TRUE(g->Plain(Id(1), Id(2)));
  EXPECT_EQ(g->Keys(Id(1), Id(2)), std::vector<std::string>{"see"});
  EXPECT_FALSE(g->Plain(Id(1), Id(3)));  // only the property, though it stands in the links too
  EXPECT_EQ(g->Keys(Id(1), Id(3)), std::vector<std::string>{"up"});
  EXPECT_EQ(g->Tags(Id(1)), (std::vector<std::string>{"idea", "work"}));
  EXPECT_TRUE(g->FindNode(Id(4))->daily);
  EXPECT_FALSE(g->FindNode(Id(1))->daily);
}

TEST_F(GraphSnapshotTest, TemplatesAndTrashedNotesAreNoNodes) {
  Note(1, "a.md", {{"Templates/t"}, {"gone"}});
  Note(2, "Templates/t.md", {{"a"}});
  Note(3, "gone.md", {});
  // Only the record is changed. The index still has the path, so it is the lacking node that keeps
  // the link out.
  records_[Id(3)].deleted = true;
  auto g = Build("Templates");
  EXPECT_FALSE(g->FindNode(Id(2)));
  EXPECT_FALSE(g->FindNode(Id(3)));
  EXPECT_TRUE(g->Out(Id(1)).empty());
  EXPECT_TRUE(g->In(Id(1)).empty());
}

TEST(GraphCache, BuildsAgainOnlyWhenTheKeyOrTheDailyFolderChanges) {
  GraphCache cache;
  int builds = 0;
  auto build = [&] {
    ++builds;
    return std::move(graph::Builder()).Build();
  };
  // Holding the first graph keeps it alive, so a later one cannot reuse its address and pass for
  // it below.
  auto first = cache.Get({1, 1}, "Daily", build);
  EXPECT_EQ(cache.Get({1, 1}, "Daily", build), first);
  EXPECT_NE(cache.Get({2, 1}, "Daily", build), first);
  cache.Get({2, 2}, "Daily", build);
  cache.Get({2, 2}, "Journal", build);
  // One build each for {1, 1}, {2, 1}, {2, 2} and "Journal"; the repeated {1, 1} came from the
  // cache.
  EXPECT_EQ(builds, 4);
}

}  // namespace
}  // namespace tavry::reconcile
