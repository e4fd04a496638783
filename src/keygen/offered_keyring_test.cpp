// Keyrings other devices of the vault offer: who may hand this device a new master and how far a
// same-master catch-up goes, judged over the rights lab's real rings and membership; and on the
// dev node, the owner's other device taking up the master the first one rotated to.
#include <gtest/gtest.h>

#include <string>

#include "keygen/home_keys.h"
#include "keygen/keyring_offer.h"
#include "keygen/removal_lab_test_util.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/vault_round.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring.h"

namespace tavry::keygen {
namespace {

using membership::LabVault;
using testing::Manifest;
using testing::RemovalLab;

std::string Text(LabVault& d, const std::string& rel) {
  auto text = d.vault->notes().NoteText(rel);
  return text.ok() ? *text : "<" + text.error().Text() + ">";
}

vsync::KeyringPtr Ring(LabVault& d) { return d.vault->sync().CurrentKeyring(); }

// The file `d` serves another device asking for its keyring.
vsync::KeyringFile Served(const vsync::Keyring& ring) {
  vsync::KeyringFile file = ring.File().Shareable();
  file.home_gen = std::max(file.key_gen, ring.HomeKeys().gen);
  return file;
}

vsync::KeyringPtr OpenedBy(LabVault& d, const vsync::KeyringFile& file) {
  const vsync::DeviceFile device = reconcile::ReadDeviceFile(d.vault->Root() + "/.tavry").value();
  base::Result<vsync::KeyringPtr> opened = vsync::Open(file, device);
  return opened.ok() ? *opened : nullptr;
}

base::Result<void> RotateMaster(LabVault& d) {
  const reconcile::SyncLock::Exclusive keys = d.vault->sync_lock().Exclude();
  return HomeKeys::Of(*d.vault)->RotateMaster([](const vsync::Keyring& r) { return r.Rotate(); });
}

class KeyringOffers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lab.ready) << lab.error; }

  // JudgeOffer of `file` to O2's ring `own`, under `home`, served by `by`.
  OfferVerdict ToO2(const vsync::Keyring& own, const vsync::KeyringFile& file,
                    const crdt::Reader* home, LabVault& by) {
    const vsync::KeyringPtr opened = OpenedBy(lab.o2(), file);
    return JudgeOffer(own, file, opened.get(), home, by.identity->device_id);
  }

  RemovalLab lab;
};

// Every refusal before a key is touched, and the two catch-ups, over O2's ring: the first rule
// that applies decides.
TEST_F(KeyringOffers, OnlyAnAdministeringDeviceTheMembershipRecordsHandsOverANewMaster) {
  LabVault& o1 = lab.o1();
  LabVault& o2 = lab.o2();
  crdt::Doc before = Manifest(o1);
  // A copy, which O2's own take-ups meanwhile leave as it is.
  const vsync::KeyringPtr own = Ring(o2)->Copy();
  const uint16_t at = own->HomeKey().gen;
  const vsync::KeyringFile same = Served(*Ring(o1));

  // The writer holds the master in the lab and seals a fresh one to every device.
  const vsync::KeyringFile writers = Served(*Ring(lab.m1())->Rotate().value().ring);
  vsync::KeyringFile other = same;
  other.vault_id[0] ^= 1;
  vsync::KeyringFile ahead = same;
  ahead.home_gen = 65535;

  // O1 rotates; the membership before it does not record the generation, the one after does.
  ASSERT_TRUE(RotateMaster(o1).ok());
  const vsync::KeyringFile rotated = Served(*Ring(o1));
  const crdt::Doc after = Manifest(o1);
  ASSERT_EQ(notedoc::KeyGen(after), rotated.key_gen);
  crdt::Doc at7 = before.Fork();
  ASSERT_TRUE(notedoc::SetKeyGen(at7, at + 7).ok());

  struct Case {
    std::string name;
    vsync::KeyringFile file;
    const crdt::Reader* home;
    LabVault* by;
    OfferVerdict want;
  };
  const Case cases[] = {
      {"another vault", other, &after, &o1, OfferVerdict::Refused(kOfferOtherVault)},
      {"a member's ring", Served(*Ring(lab.r1())), &after, &lab.r1(),
       OfferVerdict::Refused(kOfferNoMaster)},
      {"the writer's master", writers, &after, &lab.m1(),
       OfferVerdict::Refused(OfferNotVouched(lab.m1().identity->device_id))},
      {"the owner's before the membership records it", rotated, &before, &o1,
       OfferVerdict::Refused(OfferNotRecorded(rotated.key_gen))},
      {"the owner's with no membership read", rotated, nullptr, &o1,
       OfferVerdict::Refused(OfferNotVouched(o1.identity->device_id))},
      {"the owner's once recorded", rotated, &after, &o1, OfferVerdict::NewMaster()},
      {"the same master, not ahead", same, &before, &o1, OfferVerdict::Refused(kOfferSameMaster)},
      {"the same master at 65,535, recorded at +7", ahead, &at7, &o1,
       OfferVerdict::CatchUp(at, uint16_t(at + 7))},
      {"the same master ahead, recorded here", ahead, &before, &o1,
       OfferVerdict::Refused(OfferNotRecorded(uint16_t(at + 1)))},
  };
  for (const Case& c : cases) {
    const OfferVerdict got = ToO2(*own, c.file, c.home, *c.by);
    EXPECT_EQ(got.kind, c.want.kind) << c.name;
    EXPECT_EQ(got.why, c.want.why) << c.name;
    EXPECT_EQ(got.from, c.want.from) << c.name;
    EXPECT_EQ(got.to, c.want.to) << c.name;
  }

  // A file that does not open for O2 is refused.
  EXPECT_EQ(JudgeOffer(*own, rotated, nullptr, &after, o1.identity->device_id).why, kOfferNoWrap);
}

// O1 rotates the master; O2, which holds the old one, takes up O1's keyring from the node once the
// rotated membership has reached it: its store sealed again, the old bucket listed, the key it
// derived for the generation from the old master forgotten, and it reads what O1 writes next as
// O1 reads what O2 writes.
TEST_F(KeyringOffers, TheOwnersOtherDeviceTakesUpTheRotatedMasterThroughTheNode) {
  LabVault& o1 = lab.o1();
  LabVault& o2 = lab.o2();
  ASSERT_TRUE(o1.vault->edits().CreateNote("before.md", "written before\n").ok());
  ASSERT_TRUE(lab.Round(o1).ok());
  ASSERT_TRUE(lab.RoundsUntil(o2, [&] { return Text(o2, "before.md") == "written before\n"; }));
  const size_t listed = syncround::VaultRound::Of(*o2.vault)->orphans().list().All().size();

  reconcile::LogCapture log;
  ASSERT_TRUE(RotateMaster(o1).ok());
  const uint16_t gen = Ring(o1)->KeyGen();
  // The membership recording the generation reaches O2 through the old bucket, where O1 left it
  // under the generation O2 still holds; only then does O2 take the new master.
  ASSERT_TRUE(lab.Round(o1).ok());
  ASSERT_TRUE(lab.RoundsUntil(o2, [&] { return Ring(o2)->Master() == Ring(o1)->Master(); }))
      << log.Text();
  EXPECT_GE(notedoc::KeyGen(Manifest(o2)), gen);
  EXPECT_NE(log.Text().find("[sync] adopted a rotated keyring via cloud recovery"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(Ring(o2)->HomeKey().key, Ring(o1)->HomeKey().key);
  EXPECT_GT(syncround::VaultRound::Of(*o2.vault)->orphans().list().All().size(), listed);
  EXPECT_EQ(Text(o2, "before.md"), "written before\n") << "the store opens under the new master";

  ASSERT_TRUE(o1.vault->edits().CreateNote("after.md", "written after\n").ok());
  ASSERT_TRUE(lab.Round(o1).ok());
  EXPECT_TRUE(lab.RoundsUntil(o2, [&] { return Text(o2, "after.md") == "written after\n"; }))
      << Text(o2, "after.md");
  ASSERT_TRUE(o2.vault->edits().CreateNote("from-o2.md", "from O2\n").ok());
  ASSERT_TRUE(lab.Round(o2).ok());
  EXPECT_TRUE(lab.RoundsUntil(o1, [&] { return Text(o1, "from-o2.md") == "from O2\n"; }))
      << Text(o1, "from-o2.md");
}

}  // namespace
}  // namespace tavry::keygen
