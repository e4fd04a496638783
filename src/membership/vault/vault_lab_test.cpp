// The rights lab's vault of four people: every device adopts the membership it is carried, the
// owner's two devices converge with each change verified under the other's certified key, and
// each person's own devices answer with their role.
#include <gtest/gtest.h>

#include "membership/vault/vault_lab_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::membership {
namespace {

TEST(VaultLab, FourPeopleAdoptTheirMembership) {
  VaultLab lab;
  lab.Folder("A");
  const std::pair<LabVault*, const char*> roles[] = {{&lab.o1, "owner"},
                                                     {&lab.o2, "owner"},
                                                     {&lab.a1, "admin"},
                                                     {&lab.r1, "reader"},
                                                     {&lab.m1, "writer"}};
  for (auto [d, role] : roles) {
    EXPECT_EQ(d->rights->RoleAt("A"), role) << d->name;
    EXPECT_EQ(d->rights->Members().size(), 4u) << d->name;
    for (const auto& known : roles) {
      const LabVault* other = known.first;
      const auto key = d->rights->Verifier().Lookup(other->identity->device_id);
      ASSERT_TRUE(key.has_value()) << d->name << " knows " << other->name;
      EXPECT_EQ(key->key, other->identity->device.pub);
      EXPECT_EQ(key->user, other->identity->user.id.bytes);
    }
  }
  for (const Verdict& v : lab.courier.verdicts()) EXPECT_EQ(v.refused, "") << v.from << v.to;

  ASSERT_TRUE(lab.o2.vault->edits().CreateNote("A/Plan.md", "# Plan\n").ok());
  EXPECT_EQ(lab.courier.Carry(lab.o2, lab.o1), 0);
  EXPECT_EQ(lab.o1.vault->notes().NoteText("A/Plan.md").value(), "# Plan\n");
  const auto versions = lab.o1.vault->history().History("A/Plan.md");
  ASSERT_TRUE(versions.ok());
  ASSERT_FALSE(versions->empty());
  EXPECT_TRUE(versions->back().is_signed);
  EXPECT_EQ(versions->back().device, lab.o2.identity->device_id);
  EXPECT_EQ(versions->back().user, lab.o2.identity->user.id.bytes);
}

}  // namespace
}  // namespace tavry::membership
