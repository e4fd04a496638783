/*
 * Derives this device's box key for each scope from the device file, signs it with the person's
 * user there, and records it in scope documents that still lack it. Me gathers the device's id and
 * keys in a scope, and Names, NamesOf and Addressees build on it. Publish walks the held scopes:
 * the document's own records pick the device id to fill, BoxFor signs for that id, and an edit
 * commits the result. Nothing is cached here, so a changed identity or device file shows at the
 * next call.
 */
#include "sharing/device_boxes.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/log.h"
#include "base/panic.h"
#include "identity/identity.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::sharing {
namespace {

// A vault without a person attached is a broken precondition and panics. That differs from a
// person with no identity loaded, where Current() is null and the methods here return empty or
// partial results instead.
const identity::PersonInVault& PersonOf(reconcile::Coordinator& vault) {
  const identity::PersonInVault* person = identity::PersonInVault::Of(vault);
  if (person == nullptr) throw base::Panic("sharing: the vault has no person attached");
  return *person;
}

// The device file the keys file is sealed to; an empty one before the registry is attached.
vsync::DeviceFile DeviceFileOf(reconcile::Coordinator& vault) {
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault);
  return registry != nullptr ? registry->Device() : vsync::DeviceFile{};
}

// An all-zero public key is taken to mean that there is no box key, so it is neither signed nor
// passed on.
bool AllZero(const std::array<uint8_t, 32>& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

}  // namespace

bool DeviceBoxes::HasIdentity() const { return PersonOf(vault_).Current() != nullptr; }

std::optional<DeviceBox> DeviceBoxes::BoxFor(const std::string& device_hex,
                                             const vsync::ScopeID& scope) const {
  if (!HasIdentity() || device_hex.empty()) return std::nullopt;
  auto [pub, priv] = identity::ScopeDeviceBox(DeviceFileOf(vault_), scope);
  if (AllZero(pub)) return std::nullopt;
  const vident::User user = PersonOf(vault_).IdentityIn(scope);
  DeviceBox box{.pub = pub};
  // The signature covers the scope, the device id and the key together, so a box signed for one
  // device id or scope does not verify for another. The id passed in must therefore be the one the
  // box is stored under.
  box.sig =
      base::Ed25519Sign(user.sign_priv.span(),
                        notedoc::DeviceBoxBinding(membership::HexScope(scope), device_hex, pub));
  return box;
}

membership::DeviceInScope DeviceBoxes::Me(const vsync::ScopeID& scope) const {
  const identity::PersonInVault& person = PersonOf(vault_);
  membership::DeviceInScope me;
  const vsync::DeviceID device = vault_.DeviceId();
  // Set before the identity test, so without an identity the result still carries the device's id,
  // with both keys empty.
  me.id_hex = base::Hex(person.DeviceIDIn(scope, device));
  if (person.Current() == nullptr) return me;
  const std::array<uint8_t, 32> box = identity::ScopeDeviceBox(DeviceFileOf(vault_), scope).first;
  if (!AllZero(box)) me.box_pub.assign(box.begin(), box.end());
  const vident::DeviceKey key = person.DeviceKeyIn(scope, device);
  me.sign_pub.assign(key.pub.begin(), key.pub.end());
  return me;
}

std::vector<std::string> DeviceBoxes::Names(const crdt::Reader* manifest,
                                            const vsync::ScopeID& scope) const {
  // Unlike NamesOf and Addressees, this does not stop without an identity: Me then supplies an id
  // alone.
  return membership::ScopeDeviceNames(manifest, Me(scope));
}

std::vector<std::string> DeviceBoxes::NamesOf(const crdt::Reader* manifest,
                                              const vsync::ScopeID& scope) const {
  if (manifest == nullptr || !HasIdentity()) return {};
  // Matches on the signing key and not on the id, so it also finds records that carry this
  // device's key under a different id.
  return membership::DevicesUnderKey(*manifest, Me(scope).sign_pub);
}

std::vector<std::string> DeviceBoxes::Addressees(const crdt::Reader* manifest,
                                                 const vsync::ScopeID& scope) const {
  if (!HasIdentity()) return {};
  return membership::ScopeAddressees(Names(manifest, scope),
                                     PersonOf(vault_).IdentityIn(scope).id.Hex());
}

void DeviceBoxes::Publish() const {
  if (!HasIdentity()) return;
  // Held by name so that the set outlives the loop, even if the ring moves on to a new one while
  // scopes are being edited.
  const std::shared_ptr<const vsync::ScopeSet> set = vault_.sync().CurrentKeyring()->Scopes();
  for (const auto& entry : set->scopes) PublishIn(entry.first);
}

void DeviceBoxes::PublishIn(const vsync::ScopeID& scope) const {
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return;
  // Decided on the peeked document, so a scope with nothing to fill costs no commit, and repeated
  // calls of Publish settle once the box is recorded.
  const std::optional<std::string> target =
      membership::BoxTarget(**manifest, Names(manifest->get(), scope));
  if (!target) return;
  // Signed for the id found in the document, which may be another of this device's names than the
  // one Me gives.
  const std::optional<DeviceBox> box = BoxFor(*target, scope);
  if (!box) return;
  const std::string hex = membership::HexScope(scope);
  // The records' own door loads the document afresh, commits and announces the commit, but
  // does not refresh the scopes: this runs inside a refresh.
  auto edited = vault_.records().EditScopeManifest(scope, [&](crdt::Doc& doc) {
    notedoc::Device d{.id = *target};
    d.box_pub.assign(box->pub.begin(), box->pub.end());
    d.box_sig.assign(box->sig.begin(), box->sig.end());
    return notedoc::SetDeviceBox(doc, hex, d);
  });
  // The failure is logged and not returned, so that Publish goes on to the next scope. The
  // document then still lacks the box, and a later Publish tries again.
  if (!edited.ok()) {
    base::Logf("[scopes] publishing this device's key in scope {}: {}", hex, edited.error().Text());
  }
}

}  // namespace tavry::sharing
