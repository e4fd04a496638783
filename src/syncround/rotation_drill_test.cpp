// The vault's home key replaced under a device that synced: the old home bucket is recorded, the
// next round drains it into the new one and retires it, and a device that never synced, opened on
// the new keyring, finds every note.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/devices_test_util.h"
#include "syncround/orphan_settle.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;

class RotationDrill : public testing::Devices {
 protected:
  void Open(size_t i) {
    OpenDevice(dev(i));
    HoldPokeRounds(i);
    ASSERT_TRUE(Linked(i));
  }
  void WriteKeyring(size_t i, const vsync::KeyringFile& file) {
    std::ofstream out(dev(i).dir.hidden() + "/" + std::string(reconcile::kKeyringFile),
                      std::ios::trunc);
    out << vsync::MarshalKeyring(file);
    ASSERT_TRUE(out.good());
  }
};

TEST_F(RotationDrill, TheOldHomeBucketDrainsIntoTheNewOneAndAFreshDeviceFindsEveryNote) {
  Make(2, {}, /*open=*/false);
  Open(0);
  std::vector<std::string> rels;
  for (int i = 0; i < 5; ++i) {
    rels.push_back("n" + std::to_string(i) + ".md");
    ASSERT_TRUE(dev(0).vault->edits().CreateNote(rels.back(), "text " + rels.back() + "\n").ok());
  }
  ASSERT_TRUE(Round(0).ok());

  // The home key is replaced: device 0 opens on the new keyring, which device 1 also gets.
  const vsync::KeyringPtr old = dev(0).vault->sync().CurrentKeyring();
  base::Result<vsync::RingChange> rotated = Inside(*dev(0).vault).keyring().Rotate();
  ASSERT_TRUE(rotated.ok()) << rotated.error().Text();
  dev(0).vault.reset();
  WriteKeyring(0, rotated->file);
  WriteKeyring(1, rotated->file);
  Open(0);
  const vsync::KeyringPtr now = dev(0).vault->sync().CurrentKeyring();
  ASSERT_NE(now->HomeRendezvousKey().ID(), old->HomeRendezvousKey().ID());

  OrphanSettle& orphans = dev(0).round().orphans();
  const int64_t recorded = base::NowUnixMillis();
  orphans.NoteRotatedAway(*old);
  const std::map<vsync::Hash32, OrphanRecord> records = orphans.list().All();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.begin()->first, old->HomeRendezvousKey().ID());
  EXPECT_GE(records.begin()->second.at, recorded + kOrphanExpiryMs);
  EXPECT_EQ(records.begin()->second.scope, base::Hex(dev(0).vault->VaultId()));

  const vsync::VaultID vault = dev(0).vault->VaultId();
  reconcile::LogCapture log;
  ASSERT_TRUE(Round(0).ok());
  EXPECT_NE(log.Text().find("note(s) moved out of scope " + base::Hex(std::span(vault).first(4)) +
                            "'s previous bucket"),
            std::string::npos)
      << log.Text();
  EXPECT_TRUE(orphans.list().All().empty()) << "drained and retired";

  Open(1);
  TrustAll();
  ASSERT_TRUE(Round(1).ok());
  for (const std::string& rel : rels) {
    EXPECT_TRUE(dev(1).vault->notes().NoteIDForPath(rel).has_value()) << rel;
  }
}

}  // namespace
}  // namespace tavry::syncround
