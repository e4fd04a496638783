// The personal reading state between two devices of one person and past a device of another
// person, each a whole vault with its own identity folder, over live home-scope sessions and
// slots at the dev node over TLS.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "identity/person_node_test_util.h"
#include "identity/personal_vault.h"
#include "identity/vault_in_person_set.h"
#include "reconcile/coordinator/notices/notices.h"
#include "vsync/ids/note_ids.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::identity {
namespace {

using reconcile::Notice;
using reconcile::Notices;

constexpr size_t kA = 0, kB = 1, kOther = 2;

class PersonalNode : public PersonDevices {
 protected:
  void SetUp() override {
    attach_person_ = [](reconcile::Coordinator& vault) { PersonalVault::AttachTo(vault); };
    MakePersons(3, InstallPersonalRounds);
    if (HasFatalFailure()) return;
    // A and B as a person's second device leaves them: each set lists the other and the vault
    // with its node (the vault's membership, which offers it, is not attached here). The third
    // device is another person's.
    for (auto pair : {std::pair{kA, kB}, std::pair{kB, kA}}) {
      const auto i = pair.first, j = pair.second;
      ASSERT_TRUE(UpdatePersonSet(*persons_[i], dirs_[i].root(), [&](vsync::PersonSet& set) {
                    set.devices.push_back(vsync::testing::RecordOf(*Pv(j).device()));
                    vsync::VaultEntry& entry = set.vaults.emplace_back();
                    entry.vault_id = dev(i).vault->VaultId();
                    entry.node = dev(i).vault->records().SettingsInEffect().cloud_url;
                    return true;
                  }).ok());
    }
    for (size_t i = 0; i < 3; ++i) AdoptPerson(Pv(i));
    // The first device to carry makes the key; it reaches B with the set.
    ASSERT_TRUE(reconcile::Eventually([&] { return Carry(kA).PersonalKey(true).has_value(); }));
    ASSERT_TRUE(reconcile::Eventually([&] {
      return SetOf(kA).Fingerprint() == SetOf(kB).Fingerprint() && KnowsRunning(kB, kA) &&
             KnowsRunning(kA, kB);
    }));
  }

  PersonalCarry& Carry(size_t i) { return PersonalVault::Of(*dev(i).vault)->carry(); }
  Notices& NoticesOf(size_t i) { return Notices::Of(*dev(i).vault); }
  // Whether device i's set says which device j runs the vault as.
  bool KnowsRunning(size_t i, size_t j) {
    const vsync::PersonSet set = SetOf(i);
    const vsync::PersonDevice* d = set.Device(Pv(j).device()->device_id);
    if (d == nullptr) return false;
    for (const vsync::VaultDevice& in : d->in_vaults) {
      if (in.vault == dev(j).vault->VaultId() && in.device == dev(j).id()) return true;
    }
    return false;
  }
  bool Filed(size_t i, const std::string& key) {
    for (const Notice& n : NoticesOf(i).Filed()) {
      if (n.key == key) return true;
    }
    return false;
  }
  // The same two notices on every device: one of a note, one of a share.
  void FileEverywhere(const std::string& note, const std::string& share) {
    const int64_t at = base::NowUnixMillis() - 1000;
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (!dev(i).vault) continue;
      NoticesOf(i).Add({{.kind = "reply", .key = "reply:" + note, .note = note, .at = at},
                        {.kind = "share", .key = share, .at = at}});
    }
  }
};

const std::string kNote1(32, '1'), kNote2(32, '2');

TEST_F(PersonalNode, ClearsReachTheOtherDeviceLiveAndFromTheSlotButNoOtherPerson) {
  FileEverywhere(kNote1, "share:one");
  const uint64_t other_heard = PersonalVault::Of(*dev(kOther).vault)->Heard();
  NoticesOf(kA).MarkNoteSeen(*vsync::ParseNoteIDHex(kNote1));
  NoticesOf(kA).MarkNoticeSeen("share:one");
  ASSERT_TRUE(reconcile::Eventually([&] { return NoticesOf(kB).Filed().empty(); }));
  // Another person's device hears the message on its session with A, and adopts nothing.
  ASSERT_TRUE(reconcile::Eventually(
      [&] { return PersonalVault::Of(*dev(kOther).vault)->Heard() > other_heard; }));
  EXPECT_TRUE(Filed(kOther, "reply:" + kNote1));
  EXPECT_TRUE(Filed(kOther, "share:one"));
  EXPECT_TRUE(NoticesOf(kOther).Personal().Empty());

  // B is closed while A clears another notice; it takes the clear from A's slot when it opens,
  // with no mailbox round to read it.
  FileEverywhere(kNote2, "share:two");
  dev(kB).vault.reset();
  const uint64_t puts = node_->recovery().Requests("put");
  NoticesOf(kA).MarkNoteSeen(*vsync::ParseNoteIDHex(kNote2));
  FlushPersonal(*persons_[kA]);
  ASSERT_TRUE(reconcile::Eventually([&] { return node_->recovery().Requests("put") > puts; }));
  OpenDevice(dev(kB));
  ASSERT_TRUE(reconcile::Eventually([&] { return !Filed(kB, "reply:" + kNote2); }));
  EXPECT_TRUE(Filed(kB, "share:two"));
  EXPECT_TRUE(Filed(kOther, "reply:" + kNote2));
}

}  // namespace
}  // namespace tavry::identity
