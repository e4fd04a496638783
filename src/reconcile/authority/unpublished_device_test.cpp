// Another person's device is named to this device by the home membership changes it signs
// itself: no document stored here publishes it yet. Such a change lands only when its own
// pending records, taken in the order they arrive, certify the device along a chain from the
// founder pinned here and its signature verifies; then the device's note changes land too.
// Nothing lands this way that the store would refuse had it been told the device's key.
#include <gtest/gtest.h>

#include <algorithm>

#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/authority/authority_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::Arrival;
using testing::AuthorityLab;
using testing::LabDevice;
using testing::LabJudge;
using testing::LabPerson;
using testing::Part;
using vsync::Verdict;

void Must(const base::Result<bool>& r) { ASSERT_TRUE(r.ok()) << r.error().Text(); }

struct Row {
  std::string name;
  std::vector<Arrival> records;  // home membership changes, each signed through `device`
  LabDevice device;
  vsync::UserID16 as{};  // whom the device's changes name
  bool lands = false;
};

// A member record and a device record for it, as two changes by the device they list.
class Rows {
 public:
  explicit Rows(const AuthorityLab& lab) : lab_(lab), scope_(base::Hex(lab.home)) {}

  Row Listed(std::string name, const LabPerson& who, const std::optional<notedoc::Member>& member,
             const LabDevice& device, bool lands,
             const std::function<void(notedoc::Device&)>& spoil = {},
             const base::Ed25519Pair* signing = nullptr) const {
    Row row{std::move(name), {}, device, who.user, lands};
    if (member) {
      row.records.push_back(Edit(
          device, who, [m = *member](crdt::Doc& doc) { Must(notedoc::PutMember(doc, m)); }, {},
          signing));
    }
    notedoc::Device d = testing::DeviceRecord(scope_, device, who);
    if (spoil) spoil(d);
    std::vector<const Arrival*> before;
    for (const Arrival& a : row.records) before.push_back(&a);
    row.records.push_back(Edit(
        device, who, [d](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, d)); }, before, signing));
    return row;
  }

  std::vector<Row> All() const {
    const AuthorityLab& l = lab_;
    const LabPerson& j = l.joiner;
    const notedoc::Member by_link =
        testing::Redeemed(l.home, testing::LinkID(1), j, l.olga, 4000, 3500);
    const LabPerson stranger = testing::NewPerson();
    const LabPerson forger_s = testing::NewPerson();
    const LabPerson impostor = testing::NewPerson();
    std::vector<Row> rows;
    rows.push_back(Listed("a member joined by the founder's link", j, by_link, j.device, true));
    rows.push_back(Listed("a certified writer's second device", l.will, std::nullopt,
                          testing::NewDevice(), true));
    rows.push_back(Listed("a member certified by no one but themselves", stranger,
                          testing::Certified(scope_, stranger, stranger, "writer", 3500),
                          stranger.device, false));
    rows.push_back(Listed("a member a reader certified", forger_s,
                          testing::Certified(scope_, forger_s, l.rita, "writer", 3500),
                          forger_s.device, false));
    rows.push_back(
        Listed("a device of a removed member", l.remy, std::nullopt, testing::NewDevice(), false));
    rows.push_back(Listed("a device certificate that does not verify", j, by_link, j.device, false,
                          [](notedoc::Device& d) { d.cert[0] ^= 1; }));
    rows.push_back(
        Listed("records signed with another key", j, by_link, j.device, false, {}, &impostor.keys));
    return rows;
  }

 private:
  Arrival Edit(const LabDevice& device, const LabPerson& who,
               const std::function<void(crdt::Doc&)>& edit,
               const std::vector<const Arrival*>& on = {},
               const base::Ed25519Pair* signing = nullptr) const {
    return lab_.Edit(lab_.manifest(), device, who.user, vsync::kHomeManifestID, edit, on, signing);
  }

  const AuthorityLab& lab_;
  const std::string scope_;
};

bool Stored(LabJudge& judge, const Arrival& a) {
  return judge.store().questions().Holds(a.key.note, {a.key.hash});
}

bool Held(LabJudge& judge, const Arrival& a) {
  for (const vsync::HeldChange& held : judge.store().questions().HeldChanges()) {
    if (held.key == a.key) return true;
  }
  return false;
}

// Takes the records in `order`, trying the held ones again after each as the vault does after
// every batch of arrivals; then the device's change of the note. Whether that change landed.
bool TakeAll(LabJudge& judge, const std::vector<const Arrival*>& order, const Arrival& note) {
  for (const Arrival* a : order) {
    (void)judge.Take(*a);
    (void)judge.store().ingest().Requarantine();
  }
  const bool landed = judge.Take(note) == Verdict::kAllow;
  (void)judge.store().ingest().Requarantine();
  return landed;
}

TEST(UnpublishedDevice, ARecordsOwnBatchNamesTheDeviceOnlyAlongTheFoundersChain) {
  const AuthorityLab lab;
  for (const Row& row : Rows(lab).All()) {
    std::vector<const Arrival*> order;
    for (const Arrival& a : row.records) order.push_back(&a);
    const Arrival note = lab.Change(row.device, row.as, lab.note, Part::kBody);
    // Oldest first, and the other way round: a record whose parent is still to come waits.
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(row.name + (reversed ? ", newest first" : ", oldest first"));
      if (reversed) std::reverse(order.begin(), order.end());
      const std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
      const std::string before = judge->Text(lab.note);
      EXPECT_EQ(TakeAll(*judge, order, note), row.lands);
      for (const Arrival* a : order) EXPECT_EQ(Stored(*judge, *a), row.lands);
      if (!row.lands) {
        EXPECT_EQ(judge->Text(lab.note), before);
        EXPECT_TRUE(Held(*judge, note)) << "the device's change waits, it is not lost";
      }
      // The same arrivals at a store told the device's key: what landed above lands there.
      const std::unique_ptr<LabJudge> told = lab.JudgeFor(&lab.olga);
      vsync::PubKey key{};
      std::copy(row.device.keys.pub.begin(), row.device.keys.pub.end(), key.begin());
      told->Believe(row.device.id, key);
      (void)TakeAll(*told, order, note);
      for (const Arrival* a : order) {
        EXPECT_TRUE(!Stored(*judge, *a) || Stored(*told, *a));
      }
    }
  }
}

// Olga takes the joiner out with a removal written on top of the joiner's own records, which
// name a device no document here publishes yet. Whatever order they come in, the records land
// with the removal, as Olga had them when she wrote it; the device's note change after it,
// which the cutoff does not cover, does not.
TEST(UnpublishedDevice, RecordsARemovalWasWrittenOnLandWithIt) {
  const AuthorityLab lab;
  const LabPerson& j = lab.joiner;
  const Row joined = Rows(lab).Listed(
      "joined", j, testing::Redeemed(lab.home, testing::LinkID(1), j, lab.olga, 4000, 3500),
      j.device, true);
  std::vector<const Arrival*> on;
  for (const Arrival& a : joined.records) on.push_back(&a);
  auto by_olga = [&](const std::function<void(crdt::Doc&)>& edit) {
    Arrival a =
        lab.Edit(lab.manifest(), lab.olga.device, lab.olga.user, vsync::kHomeManifestID, edit, on);
    return a;
  };
  const Arrival cutoff = by_olga([&](crdt::Doc& doc) {
    Must(notedoc::SetCutoffBy(doc, j.hex, {{vsync::NoteHex(lab.note), std::string(64, 'a')}},
                              lab.olga.hex, lab.olga.keys.priv.span()));
  });
  on.push_back(&cutoff);
  const Arrival removal = by_olga([&](crdt::Doc& doc) {
    Must(notedoc::RemoveMemberBy(doc, j.hex, lab.olga.hex, 9600, lab.olga.keys.priv.span()));
  });
  const Arrival note = lab.Change(j.device, j.user, lab.note, Part::kBody);
  const std::vector<const Arrival*> records = {&joined.records[0], &joined.records[1]};
  const std::pair<const char*, std::vector<const Arrival*>> orders[] = {
      {"removal first", {&cutoff, &removal, records[0], records[1]}},
      {"records first", {records[0], records[1], &cutoff, &removal}},
  };
  for (const auto& [name, order] : orders) {
    SCOPED_TRACE(name);
    const std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.owner);
    EXPECT_FALSE(TakeAll(*judge, order, note));
    for (const Arrival* a : order) EXPECT_TRUE(Stored(*judge, *a));
  }
}

}  // namespace
}  // namespace tavry::reconcile
