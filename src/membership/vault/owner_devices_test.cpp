// One owner's two devices of a vault made before memberships: the first to adopt founds it with
// their identity, the second joins as the same person, and every change carried from one to the
// other through the receive path is verified under the key the membership certifies for its
// device.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/fs.h"
#include "membership/manifest_read.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::membership {
namespace {

struct OwnerDevice {
  OwnerDevice(const reconcile::TestDir& dir, const vident::Root& root) {
    EXPECT_TRUE(reconcile::StampNewVaultFolder(dir.hidden()).ok());
    identity_of = [root, hidden = dir.hidden()](const vsync::VaultID& vault) {
      return IdentityIn(root, vault, reconcile::ReadDeviceFile(hidden).value());
    };
    reconcile::OpenOptions o = reconcile::Fast();
    o.attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      identity = identity_of(v.VaultId());
      HomeRights::AttachTo(v, seams,
                           HomeSelf{.id = identity->user.id.Hex(),
                                    .pinned_founder = {},
                                    .limited_role = "",
                                    .identity = identity});
    };
    vault = reconcile::OpenSettled(dir, std::move(o));
    rights = HomeRights::Of(*vault);
  }
  ~OwnerDevice() { EXPECT_TRUE(vault->Close().ok()); }

  std::function<std::shared_ptr<const VaultIdentity>(const vsync::VaultID&)> identity_of;
  std::shared_ptr<const VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> vault;
  HomeRights* rights = nullptr;
};

// Two devices of one vault, each knowing the other's device key as paired devices do before any
// membership record names them.
struct Paired {
  Paired() {
    EXPECT_TRUE(twodev::MakeTwoDevices(a_dir.root(), b_dir.root()).ok());
    o1 = std::make_unique<OwnerDevice>(a_dir, person);
    o2 = std::make_unique<OwnerDevice>(b_dir, person);
    for (auto [d, other] : {std::pair{o1.get(), o2.get()}, std::pair{o2.get(), o1.get()}}) {
      reconcile::Inside(*d->vault).device_keys().Publish(other->identity->device_id,
                                                         other->identity->device.pub);
    }
  }
  reconcile::TestDir a_dir, b_dir;
  const vident::Root person = vident::NewRoot().value();
  std::unique_ptr<OwnerDevice> o1, o2;
};

// Every chunk of `from`'s store through `to`'s receive path, then taken up there; how many were
// refused.
int Carry(reconcile::Coordinator& from, reconcile::Coordinator& to) {
  vsync::FSBlobStore& blobs = *reconcile::Inside(from).context().blobs;
  const std::vector<vsync::NoteID> notes = blobs.ListNotes().value();
  int refused = 0;
  for (const vsync::NoteID& note : notes) {
    const std::vector<vsync::ChunkKey> keys = blobs.List(note).value();
    for (const vsync::ChunkKey& key : keys) {
      const std::vector<uint8_t> chunk = blobs.Get(key).value();
      if (!reconcile::Inside(to).docs().ingest().Ingest(chunk, key).ok()) ++refused;
    }
  }
  EXPECT_TRUE(to.incoming().ApplyChanged(notes).ok());
  return refused;
}

TEST(OwnerDevices, ConvergeVerifiedUnderEachOthersCertifiedKeys) {
  Paired p;
  OwnerDevice& o1 = *p.o1;
  OwnerDevice& o2 = *p.o2;

  o1.rights->AdoptMembershipNow();
  EXPECT_EQ(Carry(*o1.vault, *o2.vault), 0);
  o2.rights->AdoptMembershipNow();
  EXPECT_EQ(Carry(*o2.vault, *o1.vault), 0);
  for (OwnerDevice* d : {&o1, &o2}) {
    EXPECT_EQ(d->rights->RoleAt(""), "owner");
    for (OwnerDevice* other : {&o1, &o2}) {
      const auto key = d->rights->Verifier().Lookup(other->identity->device_id);
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->key, other->identity->device.pub);
      EXPECT_EQ(key->user, other->identity->user.id.bytes);
    }
  }

  ASSERT_TRUE(o1.vault->edits().CreateNote("Plan.md", "# Plan\n\nfrom the first\n").ok());
  EXPECT_EQ(Carry(*o1.vault, *o2.vault), 0);
  EXPECT_EQ(o2.vault->notes().NoteText("Plan.md").value(), "# Plan\n\nfrom the first\n");
  const auto versions = o2.vault->history().History("Plan.md");
  ASSERT_TRUE(versions.ok());
  ASSERT_FALSE(versions->empty());
  EXPECT_TRUE(versions->back().is_signed);
  EXPECT_EQ(versions->back().device, o1.identity->device_id);

  ASSERT_TRUE(o2.vault->edits().CreateNote("Reply.md", "# Reply\n").ok());
  EXPECT_EQ(Carry(*o2.vault, *o1.vault), 0);
  EXPECT_EQ(o1.vault->notes().NoteText("Reply.md").value(), "# Reply\n");
}

// Both devices found the vault apart, before either heard of the other: as one person they
// name the same founder, and both stay its owner once their records meet.
TEST(OwnerDevices, FoundingApartAgrees) {
  Paired p;
  p.o1->rights->AdoptMembershipNow();
  p.o2->rights->AdoptMembershipNow();
  EXPECT_EQ(Carry(*p.o1->vault, *p.o2->vault), 0);
  EXPECT_EQ(Carry(*p.o2->vault, *p.o1->vault), 0);
  for (OwnerDevice* d : {p.o1.get(), p.o2.get()}) {
    EXPECT_EQ(d->rights->RoleAt(""), "owner");
    EXPECT_EQ(d->rights->Members().size(), 1u);
    EXPECT_EQ(d->rights->Members()[0].devices, 2);
  }
  // A vault made before memberships binds its buckets only from a generation after a rotation,
  // which these devices cannot make: no key is recorded and no keyring is bound.
  for (auto [d, dir] : {std::pair{p.o1.get(), &p.a_dir}, std::pair{p.o2.get(), &p.b_dir}}) {
    d->rights->AdoptMembershipNow();
    EXPECT_FALSE(ReadMembership(**d->vault->records().PeekManifest()).bucket_admin.has_value());
    const auto ring = vsync::ParseKeyring(base::ReadFile(dir->hidden() + "/keyring.json").value());
    EXPECT_FALSE(ring.value().buckets_bound);
  }
}

}  // namespace
}  // namespace tavry::membership
