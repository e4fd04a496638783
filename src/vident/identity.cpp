/*
 * Derives a person's keys for one vault from a secret root, and signs and checks certificates that
 * bind a device's keys to that person. HMAC-SHA256 keyed with the root turns a label, the vault
 * and an epoch or device ID into a seed or private key, and the public halves follow from it.
 * Signing and verifying build their message with the same helper, so both sides agree on the
 * bytes.
 */
#include "vident/identity.h"

#include <algorithm>

#include "base/panic.h"

namespace tavry::vident {
namespace {

using base::Bytes;

// The labels keep outputs for different purposes apart though they share a root. Changing one
// changes the keys, IDs or certificates made with it, so existing ones would no longer match.
constexpr std::string_view kUserSign = "tavry/user-sign";
constexpr std::string_view kUserBox = "tavry/user-box";
constexpr std::string_view kUserID = "tavry/user-id";
constexpr std::string_view kDeviceSign = "tavry/device-sign";
constexpr std::string_view kDeviceCert = "tavry/device-cert/v1";

base::Key32 derive(const Root& root, const VaultID& vault, std::string_view label, uint32_t epoch) {
  return base::HmacSha256(root, {Bytes(label), vault, base::BigEndian32(epoch)});
}

// The message is 20 + 16 + 32 + 32 + 8 = 108 bytes for a 32-byte signing key. Fields have no
// separators, so their order and fixed lengths are what make it unambiguous.
std::vector<uint8_t> CertMessage(const DeviceID& device, base::ByteSpan device_sign_pub,
                                 const std::array<uint8_t, 32>& device_box_pub, int64_t time) {
  return base::Concat({Bytes(kDeviceCert), device, device_sign_pub, device_box_pub,
                       base::BigEndian64(static_cast<uint64_t>(time))});
}

}  // namespace

User DeriveUser(const Root& root, const VaultID& vault, uint32_t epoch) {
  User user;
  base::Key32 seed = derive(root, vault, kUserSign, epoch);
  base::Ed25519Pair sign = base::Ed25519FromSeed(seed.span());
  user.sign_pub = sign.pub;
  user.sign_priv = sign.priv;
  // The box key comes from its own label, not from the signing seed, so the two private keys are
  // independent.
  user.box_priv = derive(root, vault, kUserBox, epoch);
  auto box_pub = base::X25519Base(user.box_priv.span());
  if (!box_pub) throw base::Panic("vident: deriving a box public key: X25519 failed");
  user.box_pub = *box_pub;
  user.id = UserIDFor(user.sign_pub);
  user.vault = vault;
  user.epoch = epoch;
  return user;
}

UserID UserIDFor(base::ByteSpan sign_pub) {
  auto digest = base::Sha256Parts({Bytes(kUserID), sign_pub});
  UserID id;
  // Keeps the first 16 of the digest's 32 bytes.
  std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
  return id;
}

DeviceKey DeriveDeviceKey(const Root& root, const VaultID& vault, const DeviceID& device) {
  // The device ID takes the epoch's place, so each device gets its own pair in a vault and the
  // pair does not change with the user's epoch.
  base::Key32 seed = base::HmacSha256(root, {Bytes(kDeviceSign), vault, device});
  base::Ed25519Pair pair = base::Ed25519FromSeed(seed.span());
  return {pair.pub, pair.priv};
}

base::Result<DeviceKey> NewDeviceKey() {
  // libsodium's random source cannot fail ("vident: device signing key: %w" has no cause here).
  base::Ed25519Pair pair = base::Ed25519Random();
  return DeviceKey{pair.pub, pair.priv};
}

std::array<uint8_t, 64> User::CertifyDevice(const DeviceID& device, base::ByteSpan device_sign_pub,
                                            const std::array<uint8_t, 32>& device_box_pub,
                                            int64_t time) const {
  return base::Ed25519Sign(sign_priv.span(),
                           CertMessage(device, device_sign_pub, device_box_pub, time));
}

bool VerifyDeviceCert(base::ByteSpan user_sign_pub, base::ByteSpan device_sign_pub, int64_t time,
                      const DeviceID& device, const std::array<uint8_t, 32>& device_box_pub,
                      base::ByteSpan signature) {
  // Spans carry no fixed length, so sizes are checked before the message is built and the
  // signature primitive reads its 32 and 64 bytes.
  if (user_sign_pub.size() != 32 || device_sign_pub.size() != 32 || signature.size() != 64) {
    return false;
  }
  return base::Ed25519Verify(user_sign_pub,
                             CertMessage(device, device_sign_pub, device_box_pub, time), signature);
}

}  // namespace tavry::vident
