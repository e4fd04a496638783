/*
 * Builds keyrings in memory and plays a fixed input as a connection. RingWith makes a device and
 * has VaultFile list it; RingOf then opens that file and sets the keys.
 */
#include "vsync/session/channel_test_util.h"

#include <algorithm>
#include <cstring>

namespace tavry::vsync::testing {

base::Key32 FilledKey(uint8_t fill) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(fill);
  return base::Key32(bytes);
}

namespace {

ScopeKeys Chain(const std::map<uint16_t, base::Key32>& keys) {
  ScopeKeys out;
  out.keys = keys;
  // The map is ordered, so its last key is the highest: generations 1 and 3 give 3, no keys give
  // 0.
  out.gen = keys.empty() ? 0 : keys.rbegin()->first;
  return out;
}

}  // namespace

KeyringFile VaultFile(const VaultID& vault, std::span<const DeviceFile> devices, bool rotating) {
  KeyringFile file;
  file.version = 1;
  file.vault_id = vault;
  file.home_only = true;
  for (const DeviceFile& device : devices)
    file.devices.push_back({device.device_id, device.pub, {}});
  // Copies the first device, so `devices` must not be empty when `rotating` is set.
  if (rotating) file.retiring.push_back(file.devices.front());
  return file;
}

KeyringPtr RingOf(const KeyringFile& file, const DeviceFile& device, const KeyChain& home,
                  const SharedKeys& shared) {
  KeyringPtr ring = *Open(file, device);
  ring->SetHomeKeys(Chain(home));
  std::map<ScopeID, ScopeKeys> scopes;
  for (const auto& [scope, keys] : shared) scopes[scope] = Chain(keys);
  ring->SetScopeKeys(std::move(scopes), nullptr);
  return ring;
}

KeyringPtr RingWith(const VaultID& vault, const KeyChain& home, const SharedKeys& shared,
                    bool rotating) {
  DeviceFile device = *NewDeviceFile();
  return RingOf(VaultFile(vault, std::span(&device, 1), rotating), device, home, shared);
}

base::Result<size_t> ScriptConn::Read(std::span<char> into) {
  ++reads_;
  if (at_ == input_.size()) return base::ErrEndOfStream;
  // Ten bytes read through a 4-byte span come as 4, 4 and 2; the next call reports the end and is
  // counted too.
  size_t n = std::min(into.size(), input_.size() - at_);
  std::memcpy(into.data(), input_.data() + at_, n);
  at_ += n;
  return n;
}

base::Result<void> ScriptConn::Write(std::string_view bytes) {
  ++writes_;
  written_.append(bytes);
  return base::Ok();
}

}  // namespace tavry::vsync::testing
