// One vault of a person on this device, the person's other devices stood in by device records
// this test certifies (or plants) in the vault's home membership and by records in the set.
#include "identity/set_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "identity/log_lines_test_util.h"
#include "identity/person_file.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/person_vault.h"
#include "identity/set_devices_test_util.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::identity {
namespace {

using reconcile::TestDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SetDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reconcile::PersonHooks hooks;
    InstallSetDevices(hooks, [this](reconcile::Coordinator&, const vsync::DeviceID& device) {
      base::MutexLock lock(mu_);
      revoked_.push_back(device);
      if (failing_ == device) return base::Result<void>(base::Error::New("the node is away"));
      return base::Result<void>(base::Ok());
    });
    person_->SetHooks(std::move(hooks));
    self_ = LoadOrInitPersonDevice(id_dir_.root()).value();
    reconcile::OpenOptions o = reconcile::Fast();
    o.person = person_;
    o.attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      testing::AttachPerson(v, seams);
      WireSetDevices(v, seams);
      arrived_ = seams.membership_arrived;
    };
    vault_ = reconcile::OpenSettled(folder_, std::move(o));
    membership::HomeRights::Of(*vault_)->AdoptMembershipNow();
  }
  void TearDown() override { EXPECT_TRUE(vault_->Close().ok()); }

  const Identity& Id() { return *PersonInVault::Of(*vault_)->Current(); }
  vsync::VaultID V() { return vault_->VaultId(); }
  vsync::KeyringPtr Ring() { return vault_->sync().CurrentKeyring(); }
  // Whether the ring in force, and the one on disk, seal the vault's keys to `device`.
  bool Listed(const vsync::DeviceID& device) {
    const bool now = Ring()->DevicePub(device).has_value();
    const vsync::KeyringFile file =
        vsync::ParseKeyring(base::ReadFile(folder_.hidden() + "/keyring.json").value()).value();
    bool on_disk = false;
    for (const vsync::DeviceWrap& w : file.devices) on_disk = on_disk || w.device_id == device;
    EXPECT_EQ(now, on_disk);
    return now;
  }

  // A vault device of the person elsewhere; recorded in the home membership, certified by
  // `by` (this person's user when none) for `certified_box` (its own box key when none).
  vsync::DeviceFile OtherDevice(bool recorded, const vident::User* by = nullptr,
                                const vsync::PubKey* certified_box = nullptr) {
    if (!recorded) return vsync::NewDeviceFile().value();
    return testing::CertifiedDevice(*vault_, by ? *by : Id().user, certified_box);
  }
  void RevokeInMembership(const vsync::DeviceFile& d) {
    EXPECT_TRUE(vault_->records()
                    .EditManifest([&](crdt::Doc& doc) {
                      return notedoc::RevokeDeviceBy(doc, base::Hex(d.device_id),
                                                     Id().user.id.Hex(), base::NowUnixMillis() + 1,
                                                     0, Id().user.sign_priv.span());
                    })
                    .ok());
  }

  vsync::VaultDevice In(const vsync::DeviceFile& d) { return testing::InVault(V(), d); }
  vsync::VaultDevice Here() { return {V(), cloudproto::DeviceID{Id().device_id}, Id().box_pub}; }
  static vsync::PersonDevice Person(uint8_t id, std::vector<vsync::VaultDevice> in,
                                    int64_t revoked = 0) {
    vsync::PersonDevice p;
    p.id = cloudproto::DeviceID{vsync::DeviceID{id}};
    p.name = "device " + std::to_string(id);
    p.added_at = p.updated_at = 10;
    p.revoked_at = revoked;
    p.in_vaults = std::move(in);
    return p;
  }
  // This device's record, using this vault's own device here, then `others`.
  vsync::PersonSet Set(std::vector<vsync::PersonDevice> others) {
    vsync::PersonSet set;
    vsync::PersonDevice me = Person(0, {Here()});
    me.id = cloudproto::DeviceID{self_.device_id};
    me.box_pub = self_.pub;
    set.devices.push_back(me);
    for (auto& o : others) set.devices.push_back(std::move(o));
    return set;
  }
  std::vector<vsync::DeviceID> Revoked() {
    base::MutexLock lock(mu_);
    return revoked_;
  }
  std::optional<reconcile::Apart> Apart() { return vault_->sync().rounds().state().ApartNow(); }

  TestDir id_dir_, folder_;
  std::shared_ptr<reconcile::PersonContext> person_ =
      std::make_shared<reconcile::PersonContext>(id_dir_.root());
  vsync::DeviceFile self_;
  std::unique_ptr<reconcile::Coordinator> vault_;
  std::function<void()> arrived_;
  base::Mutex mu_;
  std::vector<vsync::DeviceID> revoked_ ABSL_GUARDED_BY(mu_);
  vsync::DeviceID failing_ ABSL_GUARDED_BY(mu_){};
};

using SetDevices = SetDevicesTest;
using DeviceRevocation = SetDevicesTest;

TEST_F(SetDevices, ListsOnlyDevicesTheMembershipVouchesFor) {
  vident::Root stranger_root;
  base::RandomBytes(stranger_root.mutable_span());
  const vident::User stranger = vident::DeriveUser(stranger_root, V(), 0);
  struct Case {
    const char* name;
    std::function<vsync::PersonSet()> set;
    bool listed;
  };
  vsync::DeviceFile shown;
  const vsync::DeviceFile vouched = OtherDevice(true);
  const vsync::PubKey other_box{9};
  const Case cases[] = {
      {"a device the person certified", [&] { return Set({Person(1, {In(shown = vouched)})}); },
       true},
      {"no box key in the set",
       [&] {
         vsync::VaultDevice in = In(shown = OtherDevice(true));
         in.pub = {};
         return Set({Person(1, {in})});
       },
       false},
      {"planted: no record in the membership",
       [&] { return Set({Person(1, {In(shown = OtherDevice(false))})}); }, false},
      {"revoked in the membership, live in the set",
       [&] {
         shown = OtherDevice(true);
         RevokeInMembership(shown);
         return Set({Person(1, {In(shown)})});
       },
       false},
      {"certified for another box key",
       [&] { return Set({Person(1, {In(shown = OtherDevice(true, nullptr, &other_box))})}); },
       false},
      {"certified by someone else",
       [&] { return Set({Person(1, {In(shown = OtherDevice(true, &stranger))})}); }, false},
      {"named only by a revoked person device",
       [&] { return Set({Person(1, {In(shown = OtherDevice(true))}, 20)}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vsync::PersonSet set = c.set();
    AdoptSetDevices(*vault_, set);
    EXPECT_EQ(Listed(shown.device_id), c.listed);
  }
  // Neither this copy's own device nor one listed already is listed again.
  const vsync::KeyringFile before = Ring()->File();
  AdoptSetDevices(*vault_, Set({Person(1, {In(vouched), Here()})}));
  EXPECT_EQ(Ring()->File().devices, before.devices);
}

TEST_F(SetDevices, AListedDeviceIsTakenUpOnceItsRecordArrives) {
  // The set names the device before its record reaches this copy.
  const vsync::DeviceFile later = vsync::NewDeviceFile().value();
  ASSERT_TRUE(SavePersonSet(id_dir_.root(), Set({Person(1, {In(later)})})).ok());
  PersonVault::Of(*vault_)->TakeUpSet(LoadPersonSet(id_dir_.root()).value());
  EXPECT_FALSE(Listed(later.device_id));
  // Its record, certified as the device would certify itself, then the arrival.
  testing::RecordDevice(*vault_, Id().user, later);
  ASSERT_TRUE(arrived_);
  arrived_();
  EXPECT_TRUE(
      reconcile::Eventually([&] { return Ring()->DevicePub(later.device_id).has_value(); }));
  EXPECT_TRUE(Listed(later.device_id));
}

TEST_F(DeviceRevocation, PlantedUnderO2) {
  // This device is O2. Before O3 was revoked, it planted under O2's record its own vault device
  // and one of a thief's, and under O1's its own again.
  const vsync::DeviceFile d1 = OtherDevice(true), d3 = OtherDevice(true);
  const vsync::DeviceFile thief = OtherDevice(false);
  ASSERT_TRUE(SavePersonSet(id_dir_.root(), Set({Person(1, {In(d1)}), Person(3, {In(d3)})})).ok());
  vsync::PersonSet planted = Set({Person(1, {In(d1), In(d3), In(thief)}), Person(3, {In(d3)})});
  planted.devices[0].in_vaults = {Here(), In(d3), In(thief)};
  planted.devices[0].updated_at = planted.devices[1].updated_at = base::NowUnixMillis() + 1000;
  ASSERT_TRUE(MergePersonSetsAt(*person_, id_dir_.root(), {planted}, "a test"));
  // O2 restores its own vault devices; the thief's device, which no record in the membership
  // vouches for, is never listed.
  const vsync::PersonSet merged = LoadPersonSet(id_dir_.root()).value();
  EXPECT_THAT(merged.Device(self_.device_id)->in_vaults, ElementsAre(Here()));
  EXPECT_TRUE(Listed(d1.device_id));
  EXPECT_TRUE(Listed(d3.device_id));
  EXPECT_FALSE(Listed(thief.device_id));

  // O3 is revoked: its vault device goes although O1's record still names it.
  vsync::PersonSet revocation = merged;
  for (vsync::PersonDevice& d : revocation.devices) {
    if (d.id == cloudproto::DeviceID{vsync::DeviceID{3}}) d.revoked_at = base::NowUnixMillis();
  }
  ASSERT_TRUE(MergePersonSetsAt(*person_, id_dir_.root(), {revocation}, "a test"));
  EXPECT_TRUE(reconcile::Eventually([&] { return !Revoked().empty(); }));
  EXPECT_THAT(Revoked(), ElementsAre(d3.device_id));
  EXPECT_FALSE(Listed(thief.device_id));
  EXPECT_EQ(Apart(), std::nullopt);
}

TEST_F(DeviceRevocation, SharedVaultDevice) {
  // O3 and this device (O2) both list this copy's vault device; O3 is revoked.
  const vsync::DeviceFile d3 = OtherDevice(true), d4 = OtherDevice(true);
  AdoptSetDevices(*vault_, Set({Person(3, {In(d3), In(d4)})}));
  ASSERT_TRUE(Listed(d3.device_id) && Listed(d4.device_id));
  {
    base::MutexLock lock(mu_);
    failing_ = d3.device_id;
  }
  LogLines log;
  person_->hooks().answer_person_revocations(*vault_,
                                             Set({Person(3, {In(d3), Here(), In(d4)}, 20)}));
  // Every other device it lists is revoked, a failure only logged; this copy's own is not.
  EXPECT_THAT(Revoked(), ElementsAre(d3.device_id, d4.device_id));
  EXPECT_EQ(log.Count("[person] revoking device " + vsync::ShortHex(d3.device_id) +
                      " here: the node is away"),
            1);
  EXPECT_EQ(log.Count("[person] device " + vsync::ShortHex(d4.device_id) +
                      " (device 3) revoked from this vault, as the person set says"),
            1);
  // This copy shows apart and revoked at once.
  const reconcile::Apart want{
      .device = "", .theirs = 0, .ours = Ring()->KeyGen(), .behind = true, .revoked = true};
  EXPECT_EQ(Apart(), want);
  // A later set where no revoked record names it clears that.
  person_->hooks().answer_person_revocations(*vault_, Set({}));
  EXPECT_EQ(Apart(), std::nullopt);
}

TEST_F(DeviceRevocation, ThiefNewDevice) {
  // The thief holds the person's root: it certifies a new device of its own in the vault. Its
  // copy of O3 is revoked, so the device reaches the set, if at all, only under that record.
  const vsync::DeviceFile stolen = OtherDevice(true), d1 = OtherDevice(true);
  const vsync::PersonSet set =
      Set({Person(1, {In(d1)}), Person(3, {In(stolen)}, base::NowUnixMillis())});
  ASSERT_TRUE(SavePersonSet(id_dir_.root(), set).ok());
  // The membership that carries the thief's record arrives; O1's device, named beside it, shows
  // that the run it starts has been.
  ASSERT_TRUE(arrived_);
  arrived_();
  ASSERT_TRUE(reconcile::Eventually([&] { return Ring()->DevicePub(d1.device_id).has_value(); }));
  EXPECT_FALSE(Listed(stolen.device_id));
  // Never listed, so there is nothing of it to revoke either.
  person_->hooks().answer_person_revocations(*vault_, set);
  EXPECT_THAT(Revoked(), IsEmpty());
  EXPECT_FALSE(Listed(stolen.device_id));
}

}  // namespace
}  // namespace tavry::identity
