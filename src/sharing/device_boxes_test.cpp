/*
 * Runs the publishing and lookup of device box keys on a test vault: device records are written
 * into a scope's document by hand, the registry is refreshed, and the document is read back to see
 * which records gained a box that verifies. Founded supplies the scope and the record writer, and
 * its readers fetch the manifest on every call, so they see what the last refresh wrote. The tests
 * cover the pace of publishing, the names and addressees of a device, and a revoked record.
 */
#include "sharing/device_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

// A scope founded on the device, and records under this device's signing key written straight
// into its document (no refresh, so nothing is published yet).
struct Founded {
  // ASSERT macros cannot be used in a constructor, so a failed founding is recorded with EXPECT
  // and the scope falls back to a zeroed id instead of reading an empty result.
  explicit Founded(SharingDevice& device) : d(device) {
    auto s = ScopeFounding(*d.vault).CreateScope("boxes");
    EXPECT_TRUE(s.ok()) << s.error().Text();
    scope = s.ok() ? *s : vsync::ScopeID{};
    user = d.self->IdentityIn(scope);
  }
  void AddRecord(const std::string& id, bool revoked) {
    const auto key = d.self->DeviceKeyIn(scope, d.vault->DeviceId()).pub;
    auto edited =
        d.vault->records().EditScopeManifest(scope, [&](crdt::Doc& doc) -> base::Result<bool> {
          notedoc::Device rec{
              .id = id, .user = user.id.Hex(), .sign_pub = {key.begin(), key.end()}};
          rec.added_at = 5;
          TAVRY_ASSIGN_OR_RETURN(bool put, notedoc::PutDevice(doc, rec));
          if (!revoked) return put;
          return notedoc::RevokeDeviceBy(doc, id, user.id.Hex(), 10, 0, user.sign_priv.span());
        });
    ASSERT_TRUE(edited.ok()) << edited.error().Text();
  }
  notedoc::DeviceMap Devices() const {
    auto doc = d.vault->records().PeekScopeManifest(scope);
    EXPECT_TRUE(doc.ok());
    return doc.ok() ? notedoc::Devices(**doc) : notedoc::DeviceMap{};
  }
  // The id must already have a record, since at() throws otherwise. A filled box_pub is not
  // enough: the box has to verify against the scope's members.
  bool Boxed(const std::string& id) const {
    auto doc = d.vault->records().PeekScopeManifest(scope);
    const notedoc::DeviceMap all = notedoc::Devices(**doc);
    return notedoc::VerifiedDeviceBox(notedoc::Members(**doc), HexScope(scope), all.at(id))
        .has_value();
  }
  SharingDevice& d;
  vsync::ScopeID scope{};
  vident::User user;
};

// The letters fix the sort order as well: kFirst sorts before kSecond, and the first test expects
// the boxes to appear in that order.
const std::string kFirst(32, 'a'), kSecond(32, 'b'), kRevoked(32, 'c');

TEST(DeviceBoxes, EachRefreshPublishesAtMostOneBoxPerScope) {
  SharingDevice d;
  Founded f(d);
  f.AddRecord(kFirst, false);
  f.AddRecord(kSecond, false);
  EXPECT_FALSE(f.Boxed(kFirst));
  d.registry->RefreshScopes();
  EXPECT_TRUE(f.Boxed(kFirst));
  EXPECT_FALSE(f.Boxed(kSecond));
  d.registry->RefreshScopes();
  EXPECT_TRUE(f.Boxed(kSecond));
  // Every name boxed: a further refresh changes nothing.
  const notedoc::DeviceMap before = f.Devices();
  d.registry->RefreshScopes();
  EXPECT_EQ(f.Devices(), before);
}

TEST(DeviceBoxes, NamesAndAddresseesOfAnUnlistedDevice) {
  SharingDevice d;
  Founded f(d);
  vsync::ScopeID elsewhere{};
  // This id was never founded here, so there is no document for it and the lookups are given
  // nullptr.
  elsewhere[0] = 0x42;
  const DeviceBoxes boxes(*d.vault);
  const std::string own = base::Hex(d.self->DeviceIDIn(elsewhere, d.vault->DeviceId()));
  const std::string member = d.self->IdentityIn(elsewhere).id.Hex();
  EXPECT_EQ(boxes.Names(nullptr, elsewhere), std::vector<std::string>{own});
  EXPECT_EQ(boxes.Addressees(nullptr, elsewhere), (std::vector<std::string>{"d:" + own, member}));
  EXPECT_TRUE(boxes.NamesOf(nullptr, elsewhere).empty());

  // Listed: by its box key first, then its own id, then by its signing key.
  f.AddRecord(kFirst, false);
  auto doc = d.vault->records().PeekScopeManifest(f.scope);
  ASSERT_TRUE(doc.ok());
  const std::string founding = base::Hex(d.self->DeviceIDIn(f.scope, d.vault->DeviceId()));
  EXPECT_EQ(boxes.Names(doc->get(), f.scope), (std::vector<std::string>{founding, kFirst}));
  // The founding id is derived and may fall on either side of kFirst, so the expected list is
  // sorted rather than written down.
  std::vector<std::string> under_key{kFirst, founding};
  std::sort(under_key.begin(), under_key.end());
  EXPECT_EQ(boxes.NamesOf(doc->get(), f.scope), under_key);

  // With no person there is nobody to address and no box to give. An empty name is refused even on
  // the device that has a person.
  SharingDevice unsigned_device(/*with_person=*/false);
  const DeviceBoxes none(*unsigned_device.vault);
  EXPECT_TRUE(none.Addressees(nullptr, elsewhere).empty());
  EXPECT_FALSE(none.BoxFor(own, elsewhere).has_value());
  EXPECT_FALSE(boxes.BoxFor("", elsewhere).has_value());
}

// A device record revoked in the scope never gets a box key, so no later generation is sealed to
// it, however many refreshes pass.
TEST(ScopesAdversary, BoxForRevokedDevice) {
  SharingDevice d;
  Founded f(d);
  f.AddRecord(kRevoked, true);
  // ASSERT, because an empty box on a record that was still active would prove nothing about
  // revoked ones.
  ASSERT_FALSE(f.Devices().at(kRevoked).Active());
  // A refresh publishes at most one box in a scope, so after a single pass the record might lack
  // one merely because another was ahead of it.
  for (int i = 0; i < 3; ++i) d.registry->RefreshScopes();
  EXPECT_TRUE(f.Devices().at(kRevoked).box_pub.empty());
}

}  // namespace
}  // namespace tavry::sharing
