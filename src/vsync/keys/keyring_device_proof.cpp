/*
 * Signs a message with the device's X25519 private key, giving 96 bytes.
 */
#include "base/x25519_sign.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

std::array<uint8_t, 96> Keyring::SignAsDevice(base::ByteSpan message) const {
  return base::X25519Sign(priv_.span(), message);
}

}  // namespace tavry::vsync
