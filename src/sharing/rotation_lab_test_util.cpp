/*
 * Reads a scope's keys and membership document for rotation tests and writes test records into
 * that document. Each read loads the stored state again, so a value taken earlier does not follow
 * later writes. The writes all pass through Edit; AddDevice and Revoke build their records around
 * it and sign with the member's own key.
 */
#include "sharing/rotation_lab_test_util.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/scope_store.h"
#include "vident/identity.h"

namespace tavry::sharing {

vsync::ScopeKeys RotationLab::Held(const vsync::ScopeID& scope) const {
  const membership::HeldKeys held = d.registry->KeysFile().Load(d.registry->Device());
  auto it = held.find(scope);
  return it == held.end() ? vsync::ScopeKeys{} : it->second;
}

crdt::Doc RotationLab::Doc(const vsync::ScopeID& scope) const {
  return reconcile::ScopeStore::Of(*d.vault)
      .Load(membership::ManifestOf(d.vault->VaultId(), scope))
      .value();
}

std::vector<crdt::ChangeHash> RotationLab::Heads(const vsync::ScopeID& scope) const {
  return Doc(scope).Heads();
}

notedoc::ScopeKeyWrap RotationLab::Wrap(const vsync::ScopeID& scope, int64_t gen) const {
  const auto wraps = notedoc::ScopeKeyWraps(Doc(scope));
  auto it = wraps.find(gen);
  // Two records of one generation also give the empty one, so a test that expects a single
  // rotation fails instead of reading whichever comes first.
  if (it == wraps.end() || it->second.size() != 1) return {};
  return it->second.front();
}

void RotationLab::Edit(const vsync::ScopeID& scope,
                       const std::function<base::Result<bool>(crdt::Doc&)>& edit) {
  // A failed edit is recorded and ends this helper alone; the calling test runs on.
  ASSERT_TRUE(d.registry->EditScope(scope, edit).ok());
}

void RotationLab::AddDevice(const vsync::ScopeID& scope, const HomeMember& member,
                            const std::string& id, const base::X25519Pair* box) {
  notedoc::Device device;
  device.id = id;
  device.user = member.id;
  device.added_at = 1000;
  // Without a box the device has no box key or certificate, the case in which AddressRotation
  // turns to the member's own key.
  if (box != nullptr) {
    const base::Ed25519Pair key = base::Ed25519Random();
    device.sign_pub.assign(key.pub.begin(), key.pub.end());
    vident::User user;
    user.sign_pub = member.key.pub;
    user.sign_priv = member.key.priv;
    vsync::DeviceID device_id{};
    const std::vector<uint8_t> id_bytes = base::FromHex(id).value();
    std::copy(id_bytes.begin(), id_bytes.end(), device_id.begin());
    // Set before certifying, because the certificate is made over this same time.
    device.cert_at = 1000;
    const auto cert = user.CertifyDevice(device_id, key.pub, box->pub, device.cert_at);
    device.cert.assign(cert.begin(), cert.end());
    device.box_pub.assign(box->pub.begin(), box->pub.end());
    // The binding takes in the scope and the device id besides the key, so a device put into two
    // scopes needs a signature for each.
    const auto sig =
        base::Ed25519Sign(member.key.priv.span(),
                          notedoc::DeviceBoxBinding(membership::HexScope(scope), id, box->pub));
    device.box_sig.assign(sig.begin(), sig.end());
  }
  Edit(scope, [&](crdt::Doc& doc) { return notedoc::PutDevice(doc, device); });
}

void RotationLab::Revoke(const vsync::ScopeID& scope, const std::string& id, const HomeMember& by) {
  Edit(scope, [&](crdt::Doc& doc) {
    return notedoc::RevokeDeviceBy(doc, id, by.id, 2000, 0, by.key.priv.span());
  });
}

}  // namespace tavry::sharing
