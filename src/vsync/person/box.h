// The NaCl box between two devices that know each other's X25519 keys: X25519 between the
// sender's private and the receiver's public key, then XSalsa20-Poly1305, with a fresh random
// nonce in front of the box.
//
// Thread safety: stateless.
#ifndef TAVRY_VSYNC_PERSON_BOX_H_
#define TAVRY_VSYNC_PERSON_BOX_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline constexpr size_t kBoxNonceSize = 24;
// The nonce and the tag: anything shorter never opens.
inline constexpr size_t kBoxOverhead = kBoxNonceSize + 16;

// The nonce followed by the box, kBoxOverhead bytes longer than `plain`.
std::vector<uint8_t> SealBox(base::ByteSpan plain, const PubKey& receiver,
                             const base::Key32& own_priv);
// The plaintext; nothing when the box is too short or does not open (another key, changed bytes).
std::optional<base::SecretBytes> OpenBox(base::ByteSpan box, const PubKey& sender,
                                         const base::Key32& own_priv);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_BOX_H_
