// A heavy note's history cut by the doctor on one device, taken up by the other through the dev
// node: what the other device had written just before, and not yet sent, is put back on top. With
// the vault's node set the cut is owed until the other device says it holds the bucket, and is
// made after that device's next rounds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "base/crypto.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/records/vault_records.h"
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
  // A round of the home bucket as the program's sync runs it, the owed cuts judged after it.
  static void Met(Coordinator& c) {
    auto round = c.sync().home_round().Now();
    ASSERT_TRUE(round.ok()) << round.error().Text();
  }
  // The heavy note written on A and taken in by B; its body.
  std::string ShareHeavy() {
    const std::string first = "# Heavy\n\nThe opening paragraph, which both devices share.\n\n";
    EXPECT_TRUE(a_->edits().CreateNote("Heavy.md", first).ok());
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(
          a_->edits().SetNoteBody("Heavy.md", first + "Edit " + std::to_string(i) + ".\n").ok());
    }
    return first + "Edit 19.\n";
  }
};

TEST_F(DoctorCutAcrossDevices, TheOtherDeviceTakesTheCutUpAndPutsItsOwnEditBackOnTop) {
  const std::string shared = ShareHeavy();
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

TEST_F(DoctorCutAcrossDevices, AnOwedCutIsMadeAfterTheOtherDevicesNextRoundAndTakenUpThere) {
  // The vault has its node, and both devices are listed in its membership as pairing leaves them.
  ASSERT_TRUE(a_->records().SetVaultCloudURL(Node()).ok());
  const int64_t added = base::NowUnixMillis();
  const std::string a_hex = base::Hex(a_->DeviceId()), b_hex = base::Hex(b_->DeviceId());
  ASSERT_TRUE(
      a_->records()
          .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
            for (const std::string& id : {a_hex, b_hex}) {
              TAVRY_RETURN_IF_ERROR(notedoc::PutDevice(
                  doc,
                  {.id = id, .user = "me", .name = id == b_hex ? "B" : "A", .added_at = added}));
            }
            return true;
          })
          .ok());
  const std::string shared = ShareHeavy();
  const vsync::NoteID heavy = *Inside(*a_).index().IDForPath("Heavy.md");
  ASSERT_NO_FATAL_FAILURE(Met(*a_));
  ASSERT_NO_FATAL_FAILURE(Met(*b_));
  ASSERT_EQ(BodyAt(*b_, "Heavy.md"), shared);

  // A's doctor asks for the cut: owed until B says it holds the bucket from after the asking.
  EXPECT_EQ(a_->owed_cuts().RequestCut("heavy", heavy).value(), false);
  const std::string owed_file = a_dir_.hidden() + "/state/owedcuts.json";
  EXPECT_TRUE(std::filesystem::exists(owed_file));
  ASSERT_NO_FATAL_FAILURE(Met(*a_));  // stamps the cut, asks B to say it holds the bucket
  ASSERT_GT(a_->owed_cuts().Get(heavy)->since, 0);
  ASSERT_NO_FATAL_FAILURE(Met(*a_));  // sends the asking
  // B's first round may already have said it held the bucket then, before the cut was stamped.
  const std::string waiting = a_->owed_cuts().Detail(heavy);
  EXPECT_TRUE(waiting.starts_with("; the cut is waiting for B (")) << waiting;
  EXPECT_FALSE(Inside(*a_).docs().snapshots().SnapshotIsCut(heavy));

  // B's next rounds: it hears the asking, says it holds the bucket, and sends that.
  ASSERT_NO_FATAL_FAILURE(Met(*b_));
  ASSERT_NO_FATAL_FAILURE(Met(*b_));
  // B types a line it has not sent yet; A hears B and makes the cut in the background.
  ASSERT_TRUE(b_->edits().SetNoteBody("Heavy.md", shared + "Typed on B.\n").ok());
  ASSERT_NO_FATAL_FAILURE(Met(*a_));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (a_->owed_cuts().Get(heavy) && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_FALSE(a_->owed_cuts().Get(heavy)) << a_->owed_cuts().Detail(heavy);
  EXPECT_TRUE(Inside(*a_).docs().snapshots().SnapshotIsCut(heavy));
  EXPECT_FALSE(std::filesystem::exists(owed_file)) << "nothing is owed any more";

  ASSERT_NO_FATAL_FAILURE(Met(*a_));
  ASSERT_NO_FATAL_FAILURE(Met(*b_));
  EXPECT_TRUE(Inside(*b_).docs().snapshots().SnapshotIsCut(heavy));
  EXPECT_EQ(BodyAt(*b_, "Heavy.md"), shared + "Typed on B.\n");
  ASSERT_NO_FATAL_FAILURE(Met(*b_));
  ASSERT_NO_FATAL_FAILURE(Met(*a_));
  EXPECT_EQ(BodyAt(*a_, "Heavy.md"), shared + "Typed on B.\n");
}

}  // namespace
}  // namespace tavry::reconcile
