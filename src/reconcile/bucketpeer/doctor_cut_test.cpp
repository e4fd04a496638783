// A heavy note's history cut by the doctor on one device, taken up by the other through the dev
// node: what the other device had written just before, and not yet sent, is put back on top.
#include <gtest/gtest.h>

#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

class DoctorCutAcrossDevices : public testing::TwoVaults {
 protected:
  // A whole round of the device, what landed placed.
  void Sync(Coordinator& c) {
    vsync::RoundResult round = Round(c);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    auto placed = c.incoming().ApplyChanged(round.landed);
    ASSERT_TRUE(placed.ok()) << placed.error().Text();
  }
};

TEST_F(DoctorCutAcrossDevices, TheOtherDeviceTakesTheCutUpAndPutsItsOwnEditBackOnTop) {
  const std::string first = "# Heavy\n\nThe opening paragraph, which both devices share.\n\n";
  ASSERT_TRUE(a_->edits().CreateNote("Heavy.md", first).ok());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(
        a_->edits().SetNoteBody("Heavy.md", first + "Edit " + std::to_string(i) + ".\n").ok());
  }
  const std::string shared = first + "Edit 19.\n";
  const vsync::NoteID heavy = *Inside(*a_).index().IDForPath("Heavy.md");
  ASSERT_NO_FATAL_FAILURE(Sync(*a_));
  ASSERT_NO_FATAL_FAILURE(Sync(*b_));
  ASSERT_EQ(BodyAt(*b_, "Heavy.md"), shared);

  // Both have caught up: B types a line it has not sent yet, and A's doctor cuts the history.
  ASSERT_TRUE(b_->edits().SetNoteBody("Heavy.md", shared + "Typed on B.\n").ok());
  auto cut_now = [&](std::string_view, const vsync::NoteID& note) -> base::Result<bool> {
    TAVRY_RETURN_IF_ERROR(a_->history().CutHistory(note));
    return true;
  };
  EXPECT_TRUE(a_->history().repairs().RepairHeavy({heavy}, cut_now).empty());
  ASSERT_TRUE(Inside(*a_).docs().snapshots().SnapshotIsCut(heavy));
  ASSERT_NO_FATAL_FAILURE(Sync(*a_));

  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Sync(*b_));
  EXPECT_TRUE(Inside(*b_).docs().snapshots().SnapshotIsCut(heavy));
  EXPECT_EQ(BodyAt(*b_, "Heavy.md"), shared + "Typed on B.\n");
  EXPECT_NE(log.Text().find("[sync] note " + vsync::ShortHex(heavy) +
                            ": what this device had written was put back over the cut"),
            std::string::npos)
      << log.Text();
  // What B put back reaches A over the cut.
  ASSERT_NO_FATAL_FAILURE(Sync(*b_));
  ASSERT_NO_FATAL_FAILURE(Sync(*a_));
  EXPECT_EQ(BodyAt(*a_, "Heavy.md"), shared + "Typed on B.\n");
}

}  // namespace
}  // namespace tavry::reconcile
