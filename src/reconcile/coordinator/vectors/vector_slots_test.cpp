// The indexer's store and source on a real coordinator.
#include "reconcile/coordinator/vectors/vector_slots.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vecrank/vecrank_test_util.h"

namespace tavry::reconcile {
namespace {

// Each test gets its own directory and a coordinator that has already settled, so a source's Refs
// can answer at once.
class VectorSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = OpenSettled(dir_);
    vectors_ = SemanticIndex::Of(*c_);
    ASSERT_NE(vectors_, nullptr);
  }
  // Only for a path that has a note, since the lookup's result is dereferenced without a test.
  std::string Id(const std::string& rel) { return base::Hex(*c_->notes().NoteIDForPath(rel)); }

  // Declared before c_, so the coordinator is destroyed first and its directory outlives it.
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  // Owned by the vault, whose close deletes it.
  SemanticIndex* vectors_ = nullptr;
};

TEST_F(VectorSlotsTest, SaveLoadDeleteAndIds) {
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  std::unique_ptr<VectorSlots> slots = vectors_->EmbedStore();
  const embed::NoteVectors record = vecrank::TestRecord("m", {{1, 0}});

  // An id of 30 digits is no note: nothing stored, no error.
  const std::string short_id(30, 'a');
  EXPECT_TRUE(slots->Save(short_id, record).ok());
  EXPECT_FALSE(slots->Load(short_id).has_value());
  // IDs reads the store's slots, so this shows that the short id wrote none.
  EXPECT_TRUE(slots->IDs().empty());

  // Read back from the cache before any container was written.
  ASSERT_TRUE(slots->Save(Id("a.md"), record).ok());
  EXPECT_EQ(slots->Load(Id("a.md")), record);
  EXPECT_EQ(slots->IDs(), std::vector<std::string>{Id("a.md")});

  // A note that never had a slot deletes without error; a stored one is gone from both.
  EXPECT_TRUE(slots->Delete(std::string(32, '0')).ok());
  ASSERT_TRUE(slots->Delete(Id("a.md")).ok());
  // Load answers from a loaded cache and IDs from the store, so the two checks together cover both
  // sides.
  EXPECT_FALSE(slots->Load(Id("a.md")).has_value());
  EXPECT_TRUE(slots->IDs().empty());
}

// The two folders share the prefix "Templates", so the test fails if matching stops at the prefix
// and ignores the slash after it.
TEST_F(VectorSlotsTest, RefsLeaveOutTheTemplatesFolder) {
  ASSERT_TRUE(c_->templates().SetVaultTemplatesFolder("Templates").ok());
  ASSERT_TRUE(c_->edits().CreateNote("Templates/Daily.md", "day\n").ok());
  ASSERT_TRUE(c_->edits().CreateNote("TemplatesOld/a.md", "old\n").ok());
  std::unique_ptr<NoteSource> source = vectors_->EmbedSource();
  // The first call on a new source refreshes the note records, which brings in the notes just
  // created.
  std::optional<std::vector<embed::Ref>> refs = source->Refs();
  ASSERT_TRUE(refs.has_value());
  std::vector<std::string> ids;
  for (const embed::Ref& ref : *refs) ids.push_back(ref.id);
  // The whole list is compared, so one of the vault's own documents slipping in would fail the
  // test as well.
  EXPECT_EQ(ids, std::vector<std::string>{Id("TemplatesOld/a.md")});
  EXPECT_EQ(source->Body(Id("TemplatesOld/a.md")), "old\n");
  EXPECT_FALSE(source->Body("not an id").has_value());
  EXPECT_TRUE(source->Stale().empty());
}

// Refs gives no value before the vault settles, which the indexer can tell apart from an empty
// list of notes.
TEST(NoteSourceBeforeSettling, RefsAreNotReady) {
  TestDir dir;
  // Optional, so that an attach callback that never ran fails the has_value check below and is not
  // mistaken for "not ready".
  std::optional<bool> ready;
  OpenOptions options = Fast();
  // Parts attach before the settle starts.
  options.attach = [&](Coordinator& vault, VaultSeams&) {
    ready = SemanticIndex::Of(vault)->EmbedSource()->Refs().has_value();
  };
  std::unique_ptr<Coordinator> c = OpenSettled(dir, std::move(options));
  ASSERT_TRUE(ready.has_value());
  EXPECT_FALSE(*ready);
  // No note was created here, so only the presence of a list is checked, not its contents.
  EXPECT_TRUE(SemanticIndex::Of(*c)->EmbedSource()->Refs().has_value());
}

}  // namespace
}  // namespace tavry::reconcile
