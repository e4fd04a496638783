// One owner's two devices of a vault made before memberships: the first to adopt founds it with
// their identity, the second joins as the same person, and every change carried from one to the
// other through the receive path is verified under the key the membership certifies for its
// device.
#include <gtest/gtest.h>

#include <utility>

#include "base/fs.h"
#include "membership/manifest_read.h"
#include "membership/vault/vault_lab_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::membership {
namespace {

TEST(OwnerDevices, ConvergeVerifiedUnderEachOthersCertifiedKeys) {
  OwnerPair p;
  LabVault& o1 = *p.o1;
  LabVault& o2 = *p.o2;

  o1.rights->AdoptMembershipNow();
  EXPECT_EQ(p.courier.Carry(o1, o2), 0);
  o2.rights->AdoptMembershipNow();
  EXPECT_EQ(p.courier.Carry(o2, o1), 0);
  for (LabVault* d : {&o1, &o2}) {
    EXPECT_EQ(d->rights->RoleAt(""), "owner");
    for (LabVault* other : {&o1, &o2}) {
      const auto key = d->rights->Verifier().Lookup(other->identity->device_id);
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->key, other->identity->device.pub);
      EXPECT_EQ(key->user, other->identity->user.id.bytes);
    }
  }

  ASSERT_TRUE(o1.vault->edits().CreateNote("Plan.md", "# Plan\n\nfrom the first\n").ok());
  EXPECT_EQ(p.courier.Carry(o1, o2), 0);
  EXPECT_EQ(o2.vault->notes().NoteText("Plan.md").value(), "# Plan\n\nfrom the first\n");
  const auto versions = o2.vault->history().History("Plan.md");
  ASSERT_TRUE(versions.ok());
  ASSERT_FALSE(versions->empty());
  EXPECT_TRUE(versions->back().is_signed);
  EXPECT_EQ(versions->back().device, o1.identity->device_id);

  ASSERT_TRUE(o2.vault->edits().CreateNote("Reply.md", "# Reply\n").ok());
  EXPECT_EQ(p.courier.Carry(o2, o1), 0);
  EXPECT_EQ(o1.vault->notes().NoteText("Reply.md").value(), "# Reply\n");
}

// Both devices found the vault apart, before either heard of the other: as one person they
// name the same founder, and both stay its owner once their records meet.
TEST(OwnerDevices, FoundingApartAgrees) {
  OwnerPair p;
  p.o1->rights->AdoptMembershipNow();
  p.o2->rights->AdoptMembershipNow();
  EXPECT_EQ(p.courier.Carry(*p.o1, *p.o2), 0);
  EXPECT_EQ(p.courier.Carry(*p.o2, *p.o1), 0);
  for (LabVault* d : {p.o1.get(), p.o2.get()}) {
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
