/*
 * Builds the two things that make a person's other device believable, a signed record in the
 * vault's home manifest and the set's own naming of it, separately, so that a test can give one
 * without the other.
 */
#include "identity/set_devices_test_util.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "identity/person_in_vault.h"
#include "identity/person_vault.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::identity::testing {

void AttachPerson(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  // PersonInVault is attached first, since the home rights are built on the `Self()` it yields.
  membership::HomeRights::AttachTo(vault, seams, PersonInVault::AttachTo(vault, seams).Self());
  PersonVault::AttachTo(vault, seams.person);
}

void RecordDevice(reconcile::Coordinator& vault, const vident::User& by, const vsync::DeviceFile& d,
                  const vsync::PubKey* certified_box) {
  const vsync::PubKey box = certified_box ? *certified_box : d.pub;
  const int64_t at = base::NowUnixMillis();
  notedoc::Device rec;
  rec.id = base::Hex(d.device_id);
  rec.user = by.id.Hex();
  rec.sign_pub = d.sign_pub;
  // The certificate signs `at`, and `cert_at` below must store that same value, because the check
  // is made against the stored one. With another `certified_box` the signature itself holds, but
  // not for the key `InVault` names.
  const std::array<uint8_t, 64> cert = by.CertifyDevice(d.device_id, d.sign_pub, box, at);
  rec.cert.assign(cert.begin(), cert.end());
  rec.cert_at = rec.added_at = at;
  rec.box_pub.assign(box.begin(), box.end());
  rec.name = "elsewhere";
  EXPECT_TRUE(vault.records()
                  .EditManifest([&](crdt::Doc& doc) { return notedoc::PutDevice(doc, rec); })
                  .ok());
}

vsync::DeviceFile CertifiedDevice(reconcile::Coordinator& vault, const vident::User& by,
                                  const vsync::PubKey* certified_box) {
  vsync::DeviceFile d = vsync::NewDeviceFile().value();
  RecordDevice(vault, by, d, certified_box);
  return d;
}

vsync::VaultDevice InVault(const vsync::VaultID& vault, const vsync::DeviceFile& device) {
  return {vault, cloudproto::DeviceID{device.device_id}, device.pub};
}

}  // namespace tavry::identity::testing
