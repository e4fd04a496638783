// Rotating the vault master in the rights lab without a node: the switch, the store sealed again
// under the new master with the notes' records kept in step, the retiring master dropped at once,
// and a rotation that a stop cut short resumed at open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "keygen/home_keys.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/note_keys.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::keygen {
namespace {

using membership::LabVault;
using membership::VaultLab;

const HomeKeys::MasterRotation kRotate = [](const vsync::Keyring& r) { return r.Rotate(); };

class KeyGenerationsMaster : public ::testing::Test {
 protected:
  HomeKeys& Keys(LabVault& d) { return *HomeKeys::Of(*d.vault); }
  vsync::KeyringPtr Ring(LabVault& d) { return d.vault->sync().CurrentKeyring(); }
  crdt::Doc Manifest(LabVault& d) {
    return reconcile::Inside(*d.vault).docs().Load(vsync::kHomeManifestID).value();
  }
  std::string KeyringPath(LabVault& d) {
    return d.vault->Root() + "/.tavry/" + std::string(reconcile::kKeyringFile);
  }
  std::string KeyringText(LabVault& d) { return base::ReadFile(KeyringPath(d)).value(); }
  vsync::KeyringFile KeyringOnDisk(LabVault& d) {
    return vsync::ParseKeyring(KeyringText(d)).value();
  }
  base::Result<void> RotateMaster(LabVault& d, const HomeKeys::MasterRotation& rotate) {
    reconcile::SyncLock::Exclusive keys = d.vault->sync_lock().Exclude();
    return Keys(d).RotateMaster(rotate);
  }
  // Leaves O1 as a stop would after the rotated keyring was written: `resealed` says whether
  // the store reseal finished too.
  void StopAfterKeyringWrite(bool resealed) {
    vsync::RingChange next = Ring(lab.o1)->Rotate().value();
    if (resealed) next = next.ring->MarkStoreResealed();
    ASSERT_TRUE(
        atomicfile::WriteFile(KeyringPath(lab.o1), vsync::MarshalKeyring(next.file), 0600).ok());
  }
  vsync::NoteID NoteOf(LabVault& d, const std::string& rel) {
    return *reconcile::Inside(*d.vault).index().IDForPath(rel);
  }

  VaultLab lab{[](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    HomeKeys::AttachTo(vault, seams);
  }};
};

TEST_F(KeyGenerationsMaster, WithoutANodeTheStoreIsResealedAndTheRetiringMasterDroppedAtOnce) {
  ASSERT_TRUE(lab.made);
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "first\n").ok());
  const vsync::NoteID note = NoteOf(lab.o1, "a.md");
  const vsync::KeyringPtr old = Ring(lab.o1);
  ASSERT_TRUE(reconcile::Eventually([&] {
    auto rec = reconcile::Inside(*lab.o1.vault).states().Get(note);
    return rec && rec->stamp.Valid();
  }));

  reconcile::LogCapture log;
  ASSERT_TRUE(RotateMaster(lab.o1, kRotate).ok()) << log.Text();
  const vsync::KeyringPtr now = Ring(lab.o1);
  EXPECT_NE(now->Master(), old->Master());
  EXPECT_FALSE(now->Rotating());
  EXPECT_FALSE(now->StoreResealed());
  const uint16_t gen = now->HomeKey().gen;
  EXPECT_GT(gen, old->HomeKey().gen);
  EXPECT_NE(log.Text().find("every copy of this vault is under the current master; the retiring "
                            "one is dropped"),
            std::string::npos)
      << log.Text();
  const vsync::KeyringFile file = KeyringOnDisk(lab.o1);
  EXPECT_TRUE(file.retiring.empty());
  EXPECT_FALSE(file.store_resealed);
  EXPECT_EQ(vsync::MarshalKeyring(file), vsync::MarshalKeyring(now->File()));

  // The generation is recorded, sealed to those who cannot derive it.
  const crdt::Doc doc = Manifest(lab.o1);
  EXPECT_EQ(notedoc::KeyGen(doc), gen);
  const auto wraps = notedoc::ScopeKeyWraps(doc);
  ASSERT_EQ(wraps.count(gen), 1u);
  EXPECT_EQ(wraps.at(gen)[0].to.size(), 3u);

  // The note's record was kept in step across the reseal, under the new master's epoch.
  std::optional<reconcile::NoteRecord> rec = reconcile::Inside(*lab.o1.vault).states().Get(note);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->stamp.epoch, now->StateEpoch());

  // Only the new master opens the store now.
  lab.o1.Reopen();
  EXPECT_EQ(Ring(lab.o1)->Master(), now->Master());
  EXPECT_TRUE(reconcile::Inside(*lab.o1.vault).docs().Load(note).ok());
}

TEST_F(KeyGenerationsMaster, AFailedRotationFunctionOrKeyringWriteChangesNothing) {
  ASSERT_TRUE(lab.made);
  const std::string keyring = KeyringText(lab.o1);
  const int64_t gen = notedoc::KeyGen(Manifest(lab.o1));
  const base::Error refused = base::Error::New("the rotation was refused");
  base::Result<void> failed = RotateMaster(
      lab.o1, [&](const vsync::Keyring&) -> base::Result<vsync::RingChange> { return refused; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), refused.Text());
  EXPECT_EQ(KeyringText(lab.o1), keyring);
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), gen);
  EXPECT_FALSE(Ring(lab.o1)->Rotating());

  // A keyring that cannot be replaced stops the rotation before the membership edit.
  const std::string path = KeyringPath(lab.o1);
  std::filesystem::rename(path, path + ".kept");
  std::filesystem::create_directories(path + "/in-the-way");
  EXPECT_FALSE(RotateMaster(lab.o1, kRotate).ok());
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), gen);
  EXPECT_FALSE(Ring(lab.o1)->Rotating());
  std::filesystem::remove_all(path);
  std::filesystem::rename(path + ".kept", path);
  EXPECT_EQ(KeyringText(lab.o1), keyring);
}

TEST_F(KeyGenerationsMaster, AStopAfterTheKeyringWriteIsRecordedAndResealedAtOpen) {
  ASSERT_TRUE(lab.made);
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "first\n").ok());
  const vsync::NoteID note = NoteOf(lab.o1, "a.md");
  StopAfterKeyringWrite(false);
  reconcile::LogCapture log;
  lab.o1.Reopen();
  ASSERT_TRUE(reconcile::Eventually([&] { return !Ring(lab.o1)->Rotating(); })) << log.Text();
  EXPECT_NE(log.Text().find("[identity] finishing a re-seal that was interrupted"),
            std::string::npos)
      << log.Text();
  // The document names the generation whose master the file holds.
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), Ring(lab.o1)->HomeKey().gen);
  EXPECT_TRUE(KeyringOnDisk(lab.o1).retiring.empty());
  lab.o1.Reopen();
  EXPECT_TRUE(reconcile::Inside(*lab.o1.vault).docs().Load(note).ok());
}

TEST_F(KeyGenerationsMaster,
       AStopAfterTheStoreResealLeavesTheNodeCopyOwedAndTheDropWaitsForPushes) {
  ASSERT_TRUE(lab.made);
  StopAfterKeyringWrite(true);
  reconcile::LogCapture log;
  lab.o1.Reopen();
  ASSERT_TRUE(reconcile::Eventually([&] { return Keys(lab.o1).CloudResealOwed(); })) << log.Text();
  EXPECT_NE(log.Text().find("[identity] a rotation still owes the node its re-sealed copy"),
            std::string::npos)
      << log.Text();

  // Resealed arrivals still owed to the bucket keep the retiring master, and nothing is written.
  vsync::DocStore& docs = reconcile::Inside(*lab.o1.vault).docs();
  const std::string keyring = KeyringText(lab.o1);
  docs.ring().OweResealedPush({vsync::kHomeManifestID});
  EXPECT_FALSE(Keys(lab.o1).DropRetiringMaster());
  EXPECT_EQ(KeyringText(lab.o1), keyring);
  EXPECT_TRUE(Ring(lab.o1)->Rotating());

  (void)docs.ring().TakeResealedArrivals();
  EXPECT_TRUE(Keys(lab.o1).DropRetiringMaster());
  EXPECT_FALSE(Keys(lab.o1).CloudResealOwed());
  EXPECT_FALSE(Ring(lab.o1)->Rotating());
  EXPECT_TRUE(KeyringOnDisk(lab.o1).retiring.empty());
}

}  // namespace
}  // namespace tavry::keygen
