// The secret of a pairing code: what the person carries from the accepting device's screen to
// the joining device, after the node's slot and a "-". Ten characters of an alphabet of 32
// letters and digits (50 bits), upper-case, without I, L, O and U, which read as other
// characters; the joining side upper-cases what is typed.
//
// Thread safety: stateless.
#ifndef TAVRY_VSYNC_PAIRING_PAIRING_CODE_H_
#define TAVRY_VSYNC_PAIRING_PAIRING_CODE_H_

#include <string>
#include <string_view>

namespace tavry::vsync {

inline constexpr size_t kPairingSecretLength = 10;

// A fresh secret from the system's secure random source.
std::string NewPairingSecret();
// The code shown to the person: the slot, "-" and the secret.
std::string PairingCode(std::string_view slot, std::string_view secret);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_PAIRING_CODE_H_
