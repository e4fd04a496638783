/*
 * Tests merging between devices that exist only as local folders, with sets passed directly from
 * one to another and no node involved. Each Device starts with a set holding its own record, two
 * vaults and one root, so a complete merge of three is easy to recognise by its counts. The tests
 * check the saved file, the log lines and the publications hook. Together they cover order
 * independence, one write per change, ownership of a device's vault list and conflicting keys.
 */
#include "identity/person_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "base/fs.h"
#include "base/log.h"
#include "identity/identity.h"
#include "identity/log_lines_test_util.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::identity {
namespace {

using reconcile::PersonContext;
using reconcile::TestDir;

// One device of the person: its own identity folder, context, person-level device and
// identity file, and its own record in its set with two vaults.
struct Device {
  TestDir dir;
  std::shared_ptr<PersonContext> person = std::make_shared<PersonContext>(dir.root());
  vsync::DeviceFile self;
  int publications = 0;

  explicit Device(uint8_t n) {
    reconcile::PersonHooks hooks;
    // Captures `this`, so a Device must stay where it was built; the tests keep it as a local or
    // behind a unique_ptr.
    hooks.on_person_changed = [this] { ++publications; };
    person->SetHooks(std::move(hooks));
    self = *LoadOrInitPersonDevice(dir.root());
    vsync::VaultID space{};
    (void)LoadIdentityAt(*person, "", space, self);  // makes "user.json" with one root
    auto saved = UpdatePersonSet(*person, dir.root(), [&](vsync::PersonSet& set) {
      vsync::PersonDevice rec;
      rec.id = cloudproto::DeviceID{self.device_id};
      rec.box_pub = self.pub;
      rec.name = "device " + std::to_string(n);
      // The stamp depends on the device, 1001 for device 1, which gives the planted edit below a
      // known value to exceed.
      rec.added_at = rec.updated_at = 1000 + n;
      for (uint8_t v = 0; v < 2; ++v) {
        vsync::VaultDevice in;
        // Both bytes count: device 1 has vaults {1,0} and {1,1}, device 2 has {2,0} and {2,1}, so
        // no two devices share a vault.
        in.vault = {n, v};
        in.device[0] = n;
        rec.in_vaults.push_back(in);
        vsync::VaultEntry entry;
        entry.vault_id = {n, v};
        entry.name = "vault " + std::to_string(v);
        entry.added_at = entry.updated_at = 1000;
        set.vaults.push_back(entry);
      }
      set.devices.push_back(rec);
      // The root made with "user.json" is copied into the set, because other devices learn of it
      // only from there.
      for (const vident::RootEntry& r : LocalRootsAt(dir / "user.json")) {
        set.roots.push_back({gob::Bytes(r.root.begin(), r.root.end()), r.created_at});
      }
      return true;
    });
    EXPECT_TRUE(saved.ok());
  }
  vsync::PersonSet Set() const { return *LoadPersonSet(dir.root()); }
  // The inode of the person file. It serves as a sign of a write because a save puts a new file in
  // place of the old one, while a call that saves nothing leaves the same file.
  ino_t FileIdentity() const {
    struct stat st {};
    stat(PersonFilePath(dir.root()).c_str(), &st);
    return st.st_ino;
  }
  bool Merge(const std::vector<vsync::PersonSet>& sets) {
    return MergePersonSetsAt(*person, dir.root(), sets, "the person mailbox");
  }
};

TEST(PersonSetDevices, ThreeDevicesMergeInEveryOrderToOneSet) {
  std::array<int, 3> order{0, 1, 2};
  do {
    SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
    LogLines log;
    std::array<std::unique_ptr<Device>, 3> devices;
    for (uint8_t i = 0; i < 3; ++i) devices[i] = std::make_unique<Device>(i + 1);
    // In the first pass the device whose turn is first already sees all three sets, and later ones
    // read sets that are merged in part. The second pass lets anything stamped anew on the way
    // reach everyone.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i : order) {
        std::vector<vsync::PersonSet> others;
        for (int j = 0; j < 3; ++j) {
          // Read at this moment, not up front, so the order of turns decides what each device is
          // given.
          if (j != i) others.push_back(devices[j]->Set());
        }
        const ino_t before = devices[i]->FileIdentity();
        const int lines = log.Count("had news");
        const bool changed = devices[i]->Merge(others);
        EXPECT_EQ(devices[i]->FileIdentity() != before, changed);  // one write per changed call
        EXPECT_EQ(log.Count("had news") - lines, changed ? 1 : 0);
      }
    }
    const vsync::Hash32 fp = devices[0]->Set().Fingerprint();
    for (const auto& d : devices) {
      EXPECT_EQ(d->Set().Fingerprint(), fp);
      EXPECT_EQ(d->Set().devices.size(), 3u);
      // The roots must have reached "user.json" too, not just the set: one from each device makes
      // 3.
      EXPECT_EQ(LocalRootsAt(d->dir / "user.json").size(), 3u);
      EXPECT_GE(d->publications, 1);
    }
    // With equal sets on all devices a further merge changes nothing, so an exchange between them
    // comes to rest.
    EXPECT_FALSE(devices[order[0]]->Merge({devices[order[2]]->Set()}));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(PersonSetDevices, MergeLogsWhatChangedAndTakesUpTheNewRoot) {
  LogLines log;
  Device a(1), b(2);
  EXPECT_TRUE(a.Merge({b.Set()}));
  const std::string line = log.Last("had news");
  // The counts 1 and 2 come from the set as it was on disk before the edit and the set that was
  // saved.
  EXPECT_NE(line.find("via the person mailbox: roots 1→2; device "), std::string::npos) << line;
  EXPECT_EQ(log.Count("[identity] a paired device holds a root this one did not; they are one "
                      "person"),
            1);
  EXPECT_EQ(LocalRootsAt(a.dir / "user.json").size(), 2u);
  // The same set a second time is no change: the result is false and no further line is logged.
  EXPECT_FALSE(a.Merge({b.Set()}));
  EXPECT_EQ(log.Count("had news"), 1);
}

TEST(PersonSetDevices, PlantedInVaultsAreTakenBackByTheirOwner) {
  Device owner(1), planter(2), third(3);
  vsync::PersonSet planted = owner.Set();
  // The owner has merged nothing yet, so its set holds one record, its own.
  vsync::PersonDevice& rec = planted.devices[0];
  ASSERT_EQ(rec.id, cloudproto::DeviceID{owner.self.device_id});
  const std::vector<vsync::VaultDevice> own = rec.in_vaults;
  rec.in_vaults[0].device[0] = 0xee;  // a vault device the planter would have admitted
  // From 1001 to 61001, so the planted record is newer than the genuine one and wins at the third
  // device, whose own record is a different one.
  rec.updated_at += 60'000;
  third.Merge({owner.Set(), planted});
  EXPECT_NE(third.Set().Device(rec.id)->in_vaults, own);

  // The owner sees its record with a foreign vault device, puts its own list back and stamps it
  // after 61001. That is a change, so the merge is saved and returns true.
  EXPECT_TRUE(owner.Merge({third.Set()}));
  EXPECT_EQ(owner.Set().Device(rec.id)->in_vaults, own);
  EXPECT_GT(owner.Set().Device(rec.id)->updated_at, rec.updated_at);
  // The restored record is now the newest, so an ordinary merge by stamp is enough to correct the
  // third device.
  EXPECT_TRUE(third.Merge({owner.Set()}));
  EXPECT_EQ(third.Set().Device(rec.id)->in_vaults, own);
  (void)planter;
}

TEST(PersonSetDevices, AKeyConflictIsToldOncePerProcess) {
  LogLines log;
  Device a(1);
  // Sets that agree on vault, scope and generation and differ only in the first byte of the key,
  // which is what makes two of them conflict.
  auto with_key = [](uint8_t k) {
    vsync::PersonSet set;
    set.version = 1;
    vsync::VaultEntry e;
    e.vault_id = {9};
    e.keyring.key_gen = 1;
    vsync::ScopeKeysWire chain;
    chain.scope = {5};
    chain.gen = 1;
    chain.keys[1][0] = k;
    e.scopes.push_back(chain);
    set.vaults.push_back(e);
    return set;
  };
  // The first key meets no other and is taken. The second and third each conflict with it, and
  // only the second is logged.
  a.Merge({with_key(1)});
  a.Merge({with_key(2)});
  a.Merge({with_key(3)});
  // The key held first stays, whatever arrives later.
  EXPECT_EQ(a.Set().Vault(vsync::VaultID{9})->scopes[0].keys.at(1)[0], 1);
  EXPECT_EQ(log.Count("another device holds a different key for a generation"), 1);
}

}  // namespace
}  // namespace tavry::identity
