// The vault's vector part on a real coordinator: hit ranges held inside the note's text, related
// notes of paths the vault does not know, and links to notes made after the link.
#include "reconcile/coordinator/vectors/semantic_index.h"

#include <gtest/gtest.h>

#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vecrank/vecrank_test_util.h"

namespace tavry::reconcile {
namespace {

class SemanticIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = OpenSettled(dir_);
    ASSERT_TRUE(c_->edits().CreateNote("Stove.md", "The wood burner keeps everyone warm.\n").ok());
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_TRUE(c_->edits().CreateNote("Tax" + n + ".md", "Forms " + n + ".\n").ok());
    }
    vectors_ = SemanticIndex::Of(*c_);
    ASSERT_NE(vectors_, nullptr);
  }

  vsync::NoteID ID(const std::string& rel) { return *c_->notes().NoteIDForPath(rel); }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  SemanticIndex* vectors_ = nullptr;
};

// Records come from other devices: a range past the note's text is cut back to it, and one that
// lies wholly beyond it becomes the title's.
TEST_F(SemanticIndexTest, HitRangesStayInsideTheNotesText) {
  auto model = std::make_shared<vecrank::TableEmbedder>("m", 2);
  model->table["query: heat"] = {1, 0};
  vectors_->cache().SetEmbedder(model);
  const std::string text = *vectors_->IndexedText(ID("Stove.md"));
  ASSERT_EQ(text, "The wood burner keeps everyone warm.\n");
  embed::NoteVectors past = vecrank::TestRecord("m", {{1, 0}});
  past.chunks[0].start = 4;
  past.chunks[0].end = 4000;
  vectors_->cache().Put(ID("Stove.md"), past);
  embed::NoteVectors beyond = vecrank::TestRecord("m", {{1, 0}});
  beyond.chunks[0].start = 5000;
  beyond.chunks[0].end = 6000;
  vectors_->cache().Put(ID("Tax0.md"), beyond);
  for (int i = 1; i < 8; ++i) {
    vectors_->cache().Put(ID("Tax" + std::to_string(i) + ".md"),
                          vecrank::TestRecord("m", {{0, 1}}));
  }

  vecrank::SearchAnswer a = vectors_->SearchVectors("heat", 0);
  ASSERT_TRUE(a.answered) << a.label;
  ASSERT_EQ(a.hits.size(), 2u);
  for (const vault::VectorHit& hit : a.hits) {
    if (hit.rel_path == "Stove.md") {
      EXPECT_EQ(hit.start, 4);
      EXPECT_EQ(hit.end, int64_t(text.size()));
    } else {
      EXPECT_EQ(hit.rel_path, "Tax0.md");
      EXPECT_EQ(hit.start, 0);
      EXPECT_EQ(hit.end, 0);
    }
  }
}

TEST_F(SemanticIndexTest, RelatedNotesOfAPathWithNoNoteAreNotCompared) {
  EXPECT_FALSE(vectors_->NoteNeighbors("Nowhere.md", 5).has_value());
  // A note whose vectors are not stored yet cannot be compared either.
  EXPECT_FALSE(vectors_->NoteNeighbors("Stove.md", 5).has_value());
  vectors_->cache().Put(ID("Stove.md"), vecrank::TestRecord("m", {{1, 0}}));
  std::optional<std::vector<vault::VectorHit>> near = vectors_->NoteNeighbors("Stove.md", 5);
  ASSERT_TRUE(near.has_value());
  EXPECT_TRUE(near->empty());
}

TEST_F(SemanticIndexTest, LinksFromFindsANoteMadeAfterTheLink) {
  ASSERT_TRUE(c_->edits().CreateNote("Plan.md", "See [[Later]].\n").ok());
  EXPECT_TRUE(vectors_->LinksFrom("Plan.md").empty());
  ASSERT_TRUE(c_->edits().CreateNote("Later.md", "Made after.\n").ok());
  EXPECT_EQ(vectors_->LinksFrom("Plan.md"), std::vector<std::string>{"Later.md"});
}

}  // namespace
}  // namespace tavry::reconcile
