#include "identity/vault_in_person_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/path.h"
#include "identity/home_chain.h"
#include "identity/log_lines_test_util.h"
#include "identity/person_file.h"
#include "identity/person_in_vault.h"
#include "identity/person_merge.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::identity {
namespace {

using reconcile::TestDir;

// One device of a person: its identity folder, the label the host would give, and what the
// person code told the windows and the live peers.
struct Person {
  Person() : context(std::make_shared<reconcile::PersonContext>(dir.root())) {
    reconcile::PersonHooks hooks;
    hooks.device_label = [this] { return base::Result<std::string>(*label.load()); };
    hooks.on_person_changed = [this] { ++changed; };
    hooks.tell_peers_person = [this](reconcile::Coordinator&) { ++told; };
    hooks.adopt_set_devices = [this](reconcile::Coordinator&, const vsync::PersonSet&) {
      ++adopted;
    };
    context->SetHooks(std::move(hooks));
  }
  vsync::PersonSet Set() { return LoadPersonSet(dir.root()).value(); }
  void Label(std::string l) { label.store(std::make_shared<const std::string>(std::move(l))); }

  TestDir dir;
  std::shared_ptr<reconcile::PersonContext> context;
  std::atomic<std::shared_ptr<const std::string>> label{
      std::make_shared<const std::string>("desk")};
  std::atomic<int> changed{0}, told{0}, adopted{0};
};

// A vault of the person, with its home rights; `adopted` adopts its membership as the host does
// at open.
struct Vault {
  Vault(Person& p, bool adopted) {
    reconcile::OpenOptions o = reconcile::Fast();
    o.person = p.context;
    o.attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      membership::HomeRights::AttachTo(v, seams, PersonInVault::AttachTo(v, seams).Self());
      PersonVault::AttachTo(v, seams.person);
    };
    vault = reconcile::OpenSettled(folder, std::move(o));
    if (adopted) membership::HomeRights::Of(*vault)->AdoptMembershipNow();
  }
  ~Vault() { EXPECT_TRUE(vault->Close().ok()); }
  PersonVault& pv() { return *PersonVault::Of(*vault); }
  vsync::VaultDevice Here() {
    auto id = PersonInVault::Of(*vault)->Current();
    return {vault->VaultId(), cloudproto::DeviceID{id->device_id}, id->box_pub};
  }

  TestDir folder;
  std::unique_ptr<reconcile::Coordinator> vault;
};

TEST(PersonSetDevices, AdoptPersonRecordsThisDeviceAndEachVault) {
  Person p;
  const vsync::DeviceFile device = LoadOrInitPersonDevice(p.dir.root()).value();
  {
    Vault one(p, /*adopted=*/true);
    AdoptPerson(one.pv());
    vsync::PersonSet set = p.Set();
    ASSERT_EQ(set.devices.size(), 1u);
    const vsync::PersonDevice rec = set.devices[0];
    EXPECT_EQ(rec.id, cloudproto::DeviceID{device.device_id});
    EXPECT_EQ(rec.box_pub, device.pub);
    EXPECT_EQ(rec.sign_pub, device.sign_pub);
    EXPECT_EQ(rec.name, "desk");
    EXPECT_EQ(rec.platform, "linux");
    EXPECT_EQ(rec.in_vaults, std::vector<vsync::VaultDevice>{one.Here()});
    EXPECT_EQ(set.roots.size(), 1u);
    // The entry carries what another device needs, and no wrap only this device opens.
    ASSERT_EQ(set.vaults.size(), 1u);
    const vsync::VaultEntry& e = set.vaults[0];
    EXPECT_EQ(e.vault_id, one.vault->VaultId());
    EXPECT_EQ(e.name, base::BasePath(one.vault->Root()));
    EXPECT_EQ(e.founder.size(), 32u);
    EXPECT_TRUE(e.master.has_value());
    EXPECT_TRUE(e.keyring.devices.empty());
    EXPECT_FALSE(e.keyring.recovery.has_value());
    EXPECT_EQ(p.changed.load(), 1);  // saved: published everywhere

    // Nothing new: nothing saved, so the windows are not told again.
    const std::string file = base::ReadFile(PersonFilePath(p.dir.root())).value();
    AdoptPerson(one.pv());
    EXPECT_EQ(base::ReadFile(PersonFilePath(p.dir.root())).value(), file);
    EXPECT_EQ(p.changed.load(), 1);

    // The host was renamed: the record takes the new label with one later stamp.
    p.Label("laptop");
    AdoptPerson(one.pv());
    const vsync::PersonDevice renamed = *p.Set().Device(rec.id);
    EXPECT_EQ(renamed.name, "laptop");
    EXPECT_GT(renamed.updated_at, rec.updated_at);
    EXPECT_EQ(renamed.added_at, rec.added_at);

    // A second vault of the person: a second vault device and a second entry.
    Vault two(p, /*adopted=*/true);
    AdoptPerson(two.pv());
    set = p.Set();
    EXPECT_EQ(set.devices.size(), 1u);
    EXPECT_THAT(set.devices[0].in_vaults, ::testing::UnorderedElementsAre(one.Here(), two.Here()));
    EXPECT_EQ(set.vaults.size(), 2u);
  }
  // Each open vault took its share of the publications (close waits for them).
  EXPECT_EQ(p.told.load(), 4);
  EXPECT_EQ(p.changed.load(), 3);
}

TEST(PersonSetDevices, AVaultIsEnteredOnceThisDeviceMayOfferIt) {
  Person p;
  Vault v(p, /*adopted=*/false);
  ASSERT_FALSE(MayOffer(*v.vault).ok());
  EXPECT_FALSE(VaultEntryOf(v.pv()).has_value());
  AdoptPerson(v.pv());  // the device is recorded, the vault not yet
  EXPECT_EQ(p.Set().devices.size(), 1u);
  EXPECT_TRUE(p.Set().vaults.empty());
  EXPECT_FALSE(RefreshVaultEntry(v.pv()));

  membership::HomeRights::Of(*v.vault)->AdoptMembershipNow();
  RefreshPersonEverywhere(*p.context, p.dir.root());
  ASSERT_EQ(p.Set().vaults.size(), 1u);
  EXPECT_EQ(p.Set().vaults[0].vault_id, v.vault->VaultId());
  EXPECT_FALSE(RefreshVaultEntry(v.pv()));  // the same entry again saves nothing
}

TEST(PersonSetDevices, AMergedRootReloadsEveryOpenVaultAndHandsItTheSet) {
  Person p;
  Vault one(p, /*adopted=*/true), two(p, /*adopted=*/true);
  const std::shared_ptr<const Identity> was[] = {PersonInVault::Of(*one.vault)->Current(),
                                                 PersonInVault::Of(*two.vault)->Current()};
  ASSERT_EQ(was[0]->entries.size(), 1u);
  vsync::PersonSet theirs;
  theirs.version = 1;
  theirs.roots.push_back({gob::Bytes(32, 0x44), was[0]->entries[0].created_at + 1});
  EXPECT_TRUE(MergePersonSetsAt(*p.context, p.dir.root(), {theirs}, "a home session"));
  Vault* vaults[] = {&one, &two};
  for (int i = 0; i < 2; ++i) {
    const std::shared_ptr<const Identity> now = PersonInVault::Of(*vaults[i]->vault)->Current();
    EXPECT_NE(now, was[i]);
    EXPECT_EQ(now->entries.size(), 2u);
    EXPECT_EQ(now->user.id, was[i]->user.id);  // the older root stays primary
  }
  EXPECT_EQ(p.adopted.load(), 2);
  EXPECT_EQ(p.changed.load(), 1);
}

TEST(PersonSetDevices, AVaultWithoutAPersonRecordsNothing) {
  TestDir folder;
  reconcile::OpenOptions o = reconcile::Fast();
  o.attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    PersonInVault::AttachTo(v, seams);
    PersonVault::AttachTo(v, seams.person);
  };
  auto vault = reconcile::OpenSettled(folder, std::move(o));
  AdoptPerson(*PersonVault::Of(*vault));
  EXPECT_FALSE(RefreshVaultEntry(*PersonVault::Of(*vault)));
  EXPECT_EQ(SelfPersonDevice(*PersonVault::Of(*vault)).id, cloudproto::DeviceID{});
  ASSERT_TRUE(vault->Close().ok());
}

TEST(PersonSetDevices, AdoptPersonSaysWhenTheSetCannotBeRead) {
  Person p;
  Vault v(p, /*adopted=*/true);
  ASSERT_TRUE(atomicfile::WriteFile(PersonFilePath(p.dir.root()), "{not json", 0600).ok());
  LogLines log;
  AdoptPerson(v.pv());
  EXPECT_EQ(log.Count("[person] updating this device's record of its vaults: person.json is "
                      "damaged"),
            1);
  EXPECT_EQ(p.changed.load(), 0);
  EXPECT_FALSE(RefreshVaultEntry(v.pv()));
  EXPECT_EQ(log.Count("[person] refreshing this vault's entry: person.json is damaged"), 1);
}

}  // namespace
}  // namespace tavry::identity
