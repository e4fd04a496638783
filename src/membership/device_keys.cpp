/*
 * Collects the signing keys of devices from the home document and then from each scope, keeping
 * only records whose certificate verifies. BuildDeviceKeys reads the home first, and since Add
 * never replaces an entry, that order lets the home's key stand against a scope's. MarkUnlisted is
 * a later pass that clears a flag on home entries and removes nothing.
 */
#include "membership/device_keys.h"

#include <algorithm>

#include "base/hex_digit.h"
#include "base/log.h"
#include "vident/identity.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// 32 hex digits of either case as 16 bytes; nothing otherwise.
std::optional<std::array<uint8_t, 16>> Parse16(const std::string& hex) {
  if (hex.size() != 32) return std::nullopt;
  std::array<uint8_t, 16> out{};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = base::HexDigitValue(hex[2 * i]), lo = base::HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte, the high one first: "a3" gives 10 << 4 | 3 = 0xa3.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

// The key a device record is believed for, when it is.
std::optional<DeviceKey> Believed(const RuleTable& table, const rights::Device& d,
                                  const vsync::DeviceID& id) {
  // The sizes are checked before the copies below, which fill fixed arrays and would run past
  // their end on longer input.
  if (d.sign_pub.size() != 32 || d.box_pub.size() != 32) return std::nullopt;
  auto member = table.members.find(d.user);
  if (member == table.members.end() || !table.certified.count(d.user)) return std::nullopt;
  auto user = Parse16(d.user);
  if (!user) return std::nullopt;
  std::array<uint8_t, 32> box{};
  std::copy(d.box_pub.begin(), d.box_pub.end(), box.begin());
  if (!vident::VerifyDeviceCert(member->second.sign_pub, d.sign_pub, d.cert_at, id, box, d.cert))
    return std::nullopt;
  DeviceKey k;
  std::copy(d.sign_pub.begin(), d.sign_pub.end(), k.key.begin());
  k.user = *user;
  // A revoked device is still returned, with its mark, so its ID stays taken and Find can tell it
  // from an unknown one.
  k.revoked = !d.Active();
  return k;
}

void AddFrom(DeviceKeyTable& out, const Membership& doc, const RuleTable& table,
             const Membership* home) {
  for (const auto& [hex, d] : doc.devices) {
    auto id = Parse16(hex);
    // The map key and the record's own ID must be the same text. Parse16 takes either letter case,
    // so two map keys can still name one device; the check for a known device below deals with the
    // second.
    if (!id || d.id != hex) continue;
    if (home != nullptr && home->members.count(d.user)) continue;  // the home speaks for them
    auto key = Believed(table, d, *id);
    if (!key) continue;
    key->home = home == nullptr;
    const DeviceKey* known = out.Find(*id);
    if (known != nullptr) {
      if (known->key != key->key) {
        base::Logf("[identity] device {} is published with a second key; the first one stands",
                   vsync::ShortHex(*id));
      }
      continue;
    }
    out.Add(*id, *key);
  }
}

}  // namespace

const DeviceKey* DeviceKeyTable::Find(const vsync::DeviceID& device) const {
  auto it = keys_.find(device);
  return it == keys_.end() ? nullptr : &it->second;
}

bool DeviceKeyTable::Add(const vsync::DeviceID& device, const DeviceKey& key) {
  // try_emplace leaves an existing entry untouched and then reports false.
  return keys_.try_emplace(device, key).second;
}

void DeviceKeyTable::MarkUnlisted(
    const std::function<bool(const vsync::DeviceID&, const DeviceKey&)>& listed) {
  for (auto& [device, key] : keys_) {
    if (key.home && !listed(device, key)) key.listed = false;
  }
}

DeviceKeyTable BuildDeviceKeys(const Membership& home, const RuleTable& home_table,
                               std::span<const ScopeDoc> scopes) {
  DeviceKeyTable out;
  AddFrom(out, home, home_table, nullptr);
  for (const auto& [doc, table] : scopes) {
    if (doc != nullptr && table != nullptr) AddFrom(out, *doc, *table, &home);
  }
  return out;
}

}  // namespace tavry::membership
