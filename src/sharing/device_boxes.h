// This device's box key in each scope it holds, and the names and addressees a scope's
// membership document knows it by. Every device a scope's document records publishes there, once,
// an X25519 key of its own for that scope, signed by its person's user in the scope, so that a
// later key generation can be sealed to that device alone.
//
//   DeviceBoxes boxes(vault);
//   std::optional<DeviceBox> box = boxes.BoxFor(device_hex, scope);   // none without identity
//   std::vector<std::string> to = boxes.Addressees(doc.get(), scope);  // "d:<id>"..., member id
//   boxes.Publish();                                                    // the refresh's "boxes"
//
// Thread safety: any thread; the identity and the device file are read afresh on every call.
#ifndef TAVRY_SHARING_DEVICE_BOXES_H_
#define TAVRY_SHARING_DEVICE_BOXES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "membership/scopes/device_names.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

struct DeviceBox {
  std::array<uint8_t, 32> pub{};
  std::array<uint8_t, 64> sig{};  // by this person's user in the scope, over DeviceBoxBinding
};

class DeviceBoxes {
 public:
  // REQUIRES: `vault` has the person (PersonInVault) attached, and outlives this value.
  explicit DeviceBoxes(reconcile::Coordinator& vault) : vault_(vault) {}

  // The box key for `scope` under the device id `device_hex`, signed; none with no identity
  // loaded, an empty id, or a derived key that is all zero.
  std::optional<DeviceBox> BoxFor(const std::string& device_hex, const vsync::ScopeID& scope) const;
  // This device as the vault that holds `scope` knows it: its box key there (empty without an
  // identity), its id there and its signing key there.
  membership::DeviceInScope Me(const vsync::ScopeID& scope) const;
  // The device ids under which `manifest` (null: none) may know this device in `scope`.
  std::vector<std::string> Names(const crdt::Reader* manifest, const vsync::ScopeID& scope) const;
  // The ids of the devices `manifest` records under this device's signing key in `scope`'s
  // vault, sorted; none without an identity or document.
  std::vector<std::string> NamesOf(const crdt::Reader* manifest, const vsync::ScopeID& scope) const;
  // "d:" and each name, then this person's member id in the scope; none without an identity.
  std::vector<std::string> Addressees(const crdt::Reader* manifest,
                                      const vsync::ScopeID& scope) const;
  // For each held scope whose document records a live device under one of this device's names
  // with no box key yet: records the box of the first such name, commits and announces it.
  // Failures are logged ("[scopes] publishing this device's key in scope %x: %v") and the next
  // scope is tried. Nothing without an identity.
  void Publish() const;

 private:
  bool HasIdentity() const;
  void PublishIn(const vsync::ScopeID& scope) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_DEVICE_BOXES_H_
