// The vault master kept within the organisation owners' reach, for an owner's device at a dev
// node and a dev hub on this machine: the sealed copy in the register, its rotation past an owner
// who left, owners invited into the vault, the copies an owner's device may take up, and newer
// claims taken into the keyring.
#include "tavry/host/realm_vault_master.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "orgs/realm_admins.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/realm_vault_settle.h"
#include "tavry/host/realm_vault_test_util.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

class RealmMasterTest : public RealmVaultTest {
 protected:
  // The owners' part lists exactly `owners` as the membership service's owners.
  void ListOwners(orgs::RealmDocument& d, const std::vector<const Someone*>& owners) {
    const orgs::RealmManager m = Manager();
    vsync::OwnersPart part = orgs::OpenOwners(m, d.doc.owners).value();
    part.owners.clear();
    for (const Someone* o : owners) part.owners[o->invite] = {o->member.pub, o->box.pub};
    d.doc.owners = vsync::SealOwnersPart(*m.realm(), part).value();
  }
  vsync::RealmVaultEntry Entry() {
    return Manager().ReadDoc().value().doc.vaults.at(base::Hex(c_->VaultId()));
  }
  vsync::KeyringPtr Ring() { return c_->sync().CurrentKeyring(); }
  std::string KeyringBytes() { return base::ReadFile(c_->Root() + "/.tavry/keyring.json").value(); }
  void Settle() { SettleRealmVault(*c_, Svc().person(), /*force=*/true); }
};

// The copy names the owners the owners' part lists and the founder's person; it is written once,
// and when an owner leaves the master is rotated and sealed again without them, once.
TEST_F(RealmMasterTest, TheMasterIsSealedOnceAndRotatedPastAnOwnerWhoLeaves) {
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  Someone pat{.invite = "inv-p", .name = "Pat", .user = RandomHex()};
  Someone dee{.invite = "inv-d", .name = "Dee", .user = RandomHex()};
  Someone ola{.invite = "inv-l", .name = "Ola", .user = AddMember("writer")};
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(PersonOf(self, true));
    d.Put(PersonOf(pat, true));
    d.Put(PersonOf(ola, true));
    vsync::RealmPerson claimed = PersonOf(dee, true);
    claimed.role = "owner";  // the document says so; the owners' part does not
    d.Put(claimed);
    ListOwners(d, {&self, &pat, &ola});
  });
  Settle();
  vsync::RealmVaultEntry e = Entry();
  const vsync::KeyringPtr first = Ring();
  EXPECT_EQ(e.master_epoch, first->KeyGen());
  EXPECT_EQ(e.master_gen, Manager().realm()->gen);
  EXPECT_EQ(e.master_for, (std::vector<std::string>{"inv-l", "inv-o", "inv-p"}));
  EXPECT_EQ(e.master_founder, "inv-o");
  auto opened = vsync::OpenVaultMaster(*Manager().realm(), e.master, c_->VaultId());
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_TRUE(opened->master == *first->Master());

  // Ola, an owner in the vault, is made an owner of it; Pat, an owner not in the vault, is
  // invited as one; Dee is neither, and nobody twice.
  EXPECT_EQ(RoleHere(ola.user), "owner");
  std::vector<vsync::RealmDelivery> got = Inbox(pat.member, pat.box);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].role, "owner");
  const RealmSent sent = RealmAccessNow(*c_).sent.at(pat.invite);
  EXPECT_EQ(sent.user, pat.user);
  EXPECT_TRUE(sent.role.empty());
  EXPECT_TRUE(Inbox(dee.member, dee.box).empty());

  // The next run registers whom this one promoted and invited; after it nothing is written.
  Settle();
  const uint64_t rev = Manager().ReadDoc().value().rev;
  const uint64_t delivered = Requests("list-deliver");
  Settle();
  EXPECT_EQ(Manager().ReadDoc().value().rev, rev);
  EXPECT_EQ(Requests("list-deliver"), delivered);

  EditPlan([&](orgs::RealmDocument& d) { ListOwners(d, {&self, &ola}); });
  auto rows = RealmVaults(*Svc().person(), dir_, org_name_);
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE((*rows)[0].keys_owed);
  Settle();
  const vsync::KeyringPtr rotated = Ring();
  EXPECT_GT(rotated->KeyGen(), first->KeyGen());
  EXPECT_FALSE(*rotated->Master() == *first->Master());
  e = Entry();
  EXPECT_EQ(e.master_for, (std::vector<std::string>{"inv-l", "inv-o"}));
  EXPECT_EQ(e.master_epoch, rotated->KeyGen());
  EXPECT_TRUE(vsync::OpenVaultMaster(*Manager().realm(), e.master, c_->VaultId())->master ==
              *rotated->Master());
  EXPECT_FALSE(RealmVaults(*Svc().person(), dir_, org_name_).value()[0].keys_owed);

  Settle();
  const uint64_t settled = Manager().ReadDoc().value().rev;
  Settle();
  EXPECT_EQ(Ring()->KeyGen(), rotated->KeyGen());
  EXPECT_EQ(Manager().ReadDoc().value().rev, settled);
}

// An admin's device cannot open the owners' part: the document's "role": "owner", which admins
// can write, neither makes anybody owner here nor makes the device rewrite the owners' copy.
TEST_F(RealmMasterTest, AnAdminsDeviceHandsNothingToTheDocumentsOwners) {
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  Someone dee{.invite = "inv-d", .name = "Dee", .user = RandomHex()};
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(PersonOf(self, true));
    ListOwners(d, {&self});
  });
  Settle();
  const vsync::RealmVaultEntry sealed = Entry();
  ASSERT_FALSE(sealed.master.empty());

  BecomeAdmin();
  EditPlan([&](orgs::RealmDocument& d) {
    vsync::RealmPerson claimed = PersonOf(dee, true);
    claimed.role = "owner";
    d.Put(claimed);
  });
  const uint64_t delivered = Requests("list-deliver");
  Settle();
  EXPECT_EQ(Requests("list-deliver"), delivered);
  EXPECT_TRUE(Inbox(dee.member, dee.box).empty());
  EXPECT_EQ(Entry().master, sealed.master);
}

// A copy is taken up only when it is current, for current recipients, opens for this vault and
// derives the vault's own bucket-admin key: a master anyone sealed with the owners' public key
// is refused.
TEST(RealmMasterCopy, OnlyTheVaultsCurrentMasterIsTakenUp) {
  vsync::Realm realm;
  realm.seed = base::Key32(base::Sha256Parts({base::Bytes("a realm")}));
  vsync::VaultID vault{}, other{};
  vault[0] = 1;
  other[0] = 2;
  const base::Key32 master(base::Sha256Parts({base::Bytes("the vault's master")}));
  const base::Key32 forged(base::Sha256Parts({base::Bytes("somebody's master")}));
  const vsync::PubKey admin = vsync::AdminKeyFrom(master).pub;
  const std::vector<uint8_t> admin_pub(admin.begin(), admin.end());
  const std::vector<std::string> recipients = {"inv-a", "inv-b"};
  auto copy = [&](const base::Key32& m, const vsync::VaultID& v, uint32_t gen,
                  std::vector<std::string> to) {
    vsync::RealmVaultEntry e;
    e.master = vsync::SealVaultMaster(realm.OwnersBoxKey().pub, v, 4, m).value();
    e.master_epoch = 4;
    e.master_gen = gen;
    e.master_for = std::move(to);
    return e;
  };
  auto taken =
      MasterToTakeUp(copy(master, vault, 0, {"inv-a"}), realm, recipients, vault, admin_pub);
  ASSERT_TRUE(taken.ok()) << taken.error().Text();
  EXPECT_TRUE(taken->master == master);
  EXPECT_EQ(taken->epoch, 4);

  struct Case {
    const char* what;
    vsync::RealmVaultEntry entry;
    std::vector<uint8_t> admin;
  };
  for (const Case& c : std::vector<Case>{
           {"an older generation's", copy(master, vault, 7, {"inv-a"}), admin_pub},
           {"for somebody who left", copy(master, vault, 0, {"inv-a", "inv-x"}), admin_pub},
           {"another vault's", copy(master, other, 0, {"inv-a"}), admin_pub},
           {"sealed by anybody", copy(forged, vault, 0, {"inv-a"}), admin_pub},
           {"without a known admin key", copy(master, vault, 0, {"inv-a"}), {}},
       }) {
    EXPECT_FALSE(MasterToTakeUp(c.entry, realm, recipients, vault, c.admin).ok()) << c.what;
  }
}

// A claim that does not verify leaves the keyring file as it was; a later one of the plan's next
// generation is written, owner-only, and signs the vault from then on.
TEST_F(RealmMasterTest, OnlyANewerValidClaimReachesTheKeyring) {
  const std::string id = base::Hex(c_->VaultId());
  Settle();
  const std::string before = KeyringBytes();
  EditPlan([&](orgs::RealmDocument& d) {
    d.doc.vaults.at(id).claim = {1, 2, 3};
    d.doc.vaults.at(id).claim_gen = 1;
    d.doc.vaults.at(id).updated_at += 1;
  });
  Settle();
  EXPECT_EQ(KeyringBytes(), before);

  const vsync::Realm next = org_->realm.NextGeneration().value();
  const std::vector<uint8_t> claim = next.ClaimVault(c_->VaultId());
  ASSERT_FALSE(claim.empty());
  EditPlan([&](orgs::RealmDocument& d) {
    d.doc.vaults.at(id).claim = claim;
    d.doc.vaults.at(id).updated_at += 1;
  });
  Settle();
  EXPECT_EQ(Ring()->RealmClaim(), claim);
  EXPECT_EQ(vsync::ParseKeyring(KeyringBytes()).value().realm_claim, claim);
  EXPECT_EQ(fs::status(c_->Root() + "/.tavry/keyring.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string taken = KeyringBytes();
  Settle();
  EXPECT_EQ(KeyringBytes(), taken);
}

}  // namespace
}  // namespace tavry
