// Attacks on the vault's people in the rights lab: in each row a member who may write the
// membership document, but not manage the vault, tries to change who its people are; every honest
// device must still read the roster as its managers wrote it, and refusals write nothing.
#include <gtest/gtest.h>

#include <functional>

#include "base/clock.h"
#include "base/crypto.h"
#include "keygen/home_admin.h"
#include "membership/manifest_read.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/roster.h"
#include "people/roster.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

struct Attack {
  const char* name;
  // Runs the attack; answers the person id whose roster row every honest device then checks.
  std::function<std::string(VaultLab&)> attack;
  bool listed;  // the row is on every honest device's roster
  bool left;    // and shows as left
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

std::string HomeHeads(LabVault& device) {
  return HeadsKey(**device.vault->records().PeekManifest());
}

notedoc::ByteString SignedBy(const LabVault& who, const notedoc::ByteString& message) {
  const auto sig = base::Ed25519Sign(who.identity->user.sign_priv.span(), message);
  return {sig.begin(), sig.end()};
}

const RosterEntry* RowOf(const std::vector<RosterEntry>& rows, const std::string& id) {
  for (const RosterEntry& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// A refused call on `device` leaves its home document as it was.
template <typename Call>
void RefusedUnchanged(LabVault& device, Call call) {
  const std::string before = HomeHeads(device);
  const base::Result<void> got = call();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), keygen::ErrOnlyOwnerOrAdmin.Text());
  EXPECT_EQ(HomeHeads(device), before);
}

class PeopleAdversary : public testing::TestWithParam<Attack> {};

TEST_P(PeopleAdversary, HonestDevicesReadTheRosterAsItsManagersWroteIt) {
  VaultLab lab;
  const std::string person = GetParam().attack(lab);
  for (LabVault* device : lab.Honest()) {
    const std::vector<RosterEntry> rows = Roster(*device->vault).VaultRoster().value();
    const RosterEntry* row = RowOf(rows, person);
    EXPECT_EQ(row != nullptr, GetParam().listed) << device->name;
    if (row != nullptr) {
      EXPECT_EQ(row->left_at != 0, GetParam().left) << device->name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PeopleAdversary,
    testing::Values(
        Attack{"ReaderAddsRosterPerson",
               [](VaultLab& l) {
                 const std::string vault = base::Hex(l.o1.vault->VaultId());
                 notedoc::Person p{.id = std::string(32, 'e'),
                                   .name = "Eve",
                                   .role = "owner",
                                   .added_at = l.Tick(),
                                   .added_by = l.r1.Id()};
                 p.sig = SignedBy(l.r1, notedoc::VaultPersonBinding(vault, p));
                 ForgeOn(l.r1, [&](crdt::Doc& d) { ASSERT_TRUE(notedoc::PutPerson(d, p).ok()); });
                 l.Spread(l.r1);
                 return p.id;
               },
               false, false},
        Attack{"ReaderMarksPersonLeft",
               [](VaultLab& l) {
                 const std::string pat =
                     People(*l.o1.vault).AddPendingPerson("Pat", "writer").value();
                 l.Spread(l.o1);
                 const std::string vault = base::Hex(l.o1.vault->VaultId());
                 ForgeOn(l.r1, [&](crdt::Doc& d) {
                   const notedoc::Person entry = notedoc::VaultPeople(d).at(pat);
                   const int64_t at = base::NowUnixMillis();
                   const auto sig = SignedBy(
                       l.r1, notedoc::RosterRetirementBinding(vault, entry, at, l.r1.Id()));
                   ASSERT_TRUE(notedoc::RetirePerson(d, pat, at, l.r1.Id(), sig).value());
                 });
                 l.Spread(l.r1);
                 return pat;
               },
               true, false},
        Attack{"WriterRemovesEverywhere",
               [](VaultLab& l) {
                 RefusedUnchanged(l.m1, [&]() -> base::Result<void> {
                   TAVRY_RETURN_IF_ERROR(Roster(*l.m1.vault).RemovePersonEverywhere(l.r1.Id()));
                   return base::Ok();
                 });
                 return l.r1.Id();
               },
               false, false},
        Attack{"AdminReplacesOwnersKey",
               [](VaultLab& l) {
                 RefusedUnchanged(l.a1,
                                  [&] { return People(*l.a1.vault).ReplaceMemberKey(l.o1.Id()); });
                 return l.o1.Id();
               },
               false, false}),
    [](const testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavry::membership
