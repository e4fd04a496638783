/*
 * Checks task edits and carries through a whole engine, comparing the document's body, the file on
 * disk and the store's revision. The revision shows whether anything was stored, which an
 * unchanged body alone would not.
 */
#include <gtest/gtest.h>

#include "reconcile/engine/engine_test_util.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

class TaskEdits : public EngineTest {};

TEST_F(TaskEdits, EditsReachTheDocumentAndTheFile) {
  const vsync::NoteID id = Made("Todo.md", "- [ ] pay rent\n- [ ] call Ann\n");
  // Whatever the engine wrote above the first task; the edit must leave it as it was.
  const std::string head = Disk("Todo.md").substr(0, Disk("Todo.md").find("- [ ]"));
  ASSERT_TRUE(engine_->edits().SetTaskChecked("Todo.md", 1, "call Ann", true).ok());
  EXPECT_EQ(Body(id), "- [ ] pay rent\n- [x] call Ann\n");
  EXPECT_EQ(Disk("Todo.md"), head + "- [ ] pay rent\n- [x] call Ann\n");

  // Already in that state: success, nothing stored.
  const uint64_t commits = store_->Revision(id);
  ASSERT_TRUE(engine_->edits().SetTaskChecked("Todo.md", 1, "call Ann", true).ok());
  EXPECT_EQ(store_->Revision(id), commits);

  // Blank text must not make the task line vanish, so the second task keeps ordinal 1 for the next
  // edit.
  ASSERT_TRUE(engine_->edits().SetTaskText("Todo.md", 0, "pay rent", " \n \t").ok());
  EXPECT_EQ(Body(id), "- [ ] <br />\n- [x] call Ann\n");
  ASSERT_TRUE(engine_->edits().SetTaskAttr("Todo.md", 1, "call Ann", "priority", "high").ok());
  EXPECT_EQ(Body(id), "- [ ] <br />\n- [x] call Ann !high\n");
}

// The caller's "pay rent" is out of date once the program has changed the task to "pay the rent".
TEST_F(TaskEdits, StaleAndMissingTasksChangeNothing) {
  const vsync::NoteID id = Made("Todo.md", "- [ ] pay rent\n");
  EditInProgram(id, "- [ ] pay the rent\n");
  const uint64_t rev = store_->Revision(id);
  struct Case {
    std::string rel;
    int64_t ordinal;
    base::Error want;
  };
  // Task 0 exists but reads differently, ordinal 3 lies past the single task, and the last path
  // has no note.
  for (const Case& c :
       {Case{"Todo.md", 0, tasks::ErrTaskChanged}, Case{"Todo.md", 3, tasks::ErrNoTask},
        Case{"Missing.md", 0, ErrNoDocument}}) {
    auto r = engine_->edits().SetTaskChecked(c.rel, c.ordinal, "pay rent", true);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(base::Is(r.error(), c.want)) << r.error().Text();
  }
  EXPECT_EQ(store_->Revision(id), rev);
  EXPECT_EQ(Body(id), "- [ ] pay the rent\n");

  // The text is now the current one, so read-only is the sole reason left to refuse.
  engine_->SetReadOnly(true);
  EXPECT_TRUE(base::Is(engine_->edits().SetTaskChecked("Todo.md", 0, "pay the rent", true).error(),
                       ErrReadOnly));
  EXPECT_TRUE(base::Is(engine_->edits().CarryTasks("Todo.md", {}).error.error(), ErrReadOnly));
}

// The old day has eight tasks, of which "a" is ticked, so seven can be carried; the new day
// already holds e, b and h.
TEST_F(TaskEdits, CarryingTakesTasksOutOfTheirSources) {
  const vsync::NoteID old = Made("Daily/2026-12-18.md",
                                 "- [x] a\n- [ ] b\n- [ ] c\n- [ ] d\n- [ ] e\n  more e\n"
                                 "- [ ] f\n- [ ] g\n- [ ] h\n");
  const vsync::NoteID today = Made("Daily/2026-12-19.md", "- [ ] e\n  more e\n- [ ] b\n- [ ] h\n");
  auto open = engine_->edits().Carryable({"Daily/2026-12-18.md", "Daily/2026-12-19.md", "Nope.md"});
  // The unknown path is left out of the answer and causes no error.
  ASSERT_EQ(open.size(), 2u);
  ASSERT_EQ(open["Daily/2026-12-18.md"].size(), 7u);

  std::vector<CarryRef> refs;
  for (const tasks::Carry& c : open["Daily/2026-12-18.md"]) {
    refs.push_back({"Daily/2026-12-18.md", static_cast<int64_t>(c.ordinal), c.text, c.block});
  }
  refs.push_back({"Daily/2026-12-19.md", 0, "e", "- [ ] e\n  more e"});  // the target itself
  auto carried = engine_->edits().CarryTasks("Daily/2026-12-19.md", refs);
  ASSERT_TRUE(carried.error.ok()) << carried.error.error().Text();
  // b, e and h at ordinals 1, 4 and 7: taken from the highest down, so none moved the others.
  EXPECT_EQ(carried.count, 3);
  // The continuation line "more e" leaves together with its task; c, d, f and g stay because the
  // target has no copy of them.
  EXPECT_EQ(Body(old), "- [x] a\n- [ ] c\n- [ ] d\n- [ ] f\n- [ ] g\n");
  // The reference to the target's own "e" was ignored, so its body is unchanged.
  EXPECT_EQ(Body(today), "- [ ] e\n  more e\n- [ ] b\n- [ ] h\n");
}

}  // namespace
}  // namespace tavry::reconcile
