// The device keys the membership documents vouch for: which Ed25519 key signs for which device,
// as which user, and whether the device has been revoked. Only what a member's own certificate
// vouches for is believed, and a scope never speaks for the home document's devices. A key signs
// only while its device is active and, for the home document's devices of this person, listed in
// the vault's keyring, which wraps the vault's key to exactly those: a device left out of it stays
// out. Another member's devices are theirs to certify and revoke in the document.
//
//   DeviceKeyTable keys = BuildDeviceKeys(home, home_table, {{&scope_doc, &scope_table}});
//   keys.MarkUnlisted([&](const vsync::DeviceID& d, const DeviceKey& k) {
//     return !Mine(k.user) || Lists(ring, d);
//   });
//   if (const DeviceKey* k = keys.Find(device); k && k->Signs()) ...;
#ifndef TAVRY_MEMBERSHIP_DEVICE_KEYS_H_
#define TAVRY_MEMBERSHIP_DEVICE_KEYS_H_

#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "membership/rights/records.h"
#include "membership/rights/rule_table.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

using rights::Membership;
using rights::RuleTable;

struct DeviceKey {
  vsync::PubKey key{};
  std::array<uint8_t, 16> user{};  // the member the device belongs to
  bool revoked = false;            // the device is revoked
  bool home = false;               // published by the home document
  bool listed = true;              // a home device the vault's keyring lists
  // Whether signatures made with the key are believed. A removed member's live device still
  // signs: what it wrote up to the member's cutoff lands, and the change authority, which judges
  // the removal against that cutoff, refuses the rest.
  bool Signs() const { return !revoked && listed; }
};

class DeviceKeyTable {
 public:
  const DeviceKey* Find(const vsync::DeviceID& device) const;
  size_t size() const { return keys_.size(); }
  // Adds the key unless the device is known already; whether it was added.
  bool Add(const vsync::DeviceID& device, const DeviceKey& key);
  // Marks each home device that `listed` says no to as one the keyring lacks. The entry stays,
  // so that no scope can publish another key under its id.
  void MarkUnlisted(const std::function<bool(const vsync::DeviceID&, const DeviceKey&)>& listed);

 private:
  absl::flat_hash_map<vsync::DeviceID, DeviceKey> keys_;
};

// A scope's membership document beside its rule table (for its certified members).
using ScopeDoc = std::pair<const Membership*, const RuleTable*>;

// The device keys of the home document, then of each scope. A device record counts when its id
// is 32 hex digits, its signing and box keys are 32 bytes, its member is certified in that
// document and its certificate verifies under that member's key. The home document's records
// come first and are never replaced; a scope adds only devices of its own members who have no
// record in the home document. A second key for a known device is ignored and logged.
DeviceKeyTable BuildDeviceKeys(const Membership& home, const RuleTable& home_table,
                               std::span<const ScopeDoc> scopes);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_DEVICE_KEYS_H_
