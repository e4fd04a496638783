// The link text a user receives: a body (in practice a pointer to the envelope at the node) sealed
// under the link's password. URL-safe Base64 without padding of
//
//   form byte(1: 1, 2 or 3)  salt(16)  nonce(24)  XChaCha20-Poly1305 of the plain form
//
// with the associated data "tavry/share-link/v1" and the key Argon2id of the password and salt
// (2 passes, 32 MiB, 1 lane, 32 bytes).
//
//   TAVRY_ASSIGN_OR_RETURN(std::string text, SealLink(password, pointer));
//   TAVRY_ASSIGN_OR_RETURN(LinkBody pointer, OpenLink(text, password));
//   auto secret = LinkSecret(text);   // finds the envelope; does not open anything
//
// Thread safety: pure functions; the random source and the stretching are injected.
#ifndef TAVRY_VSYNC_SHARELINK_LINK_SEAL_H_
#define TAVRY_VSYNC_SHARELINK_LINK_SEAL_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::vsync {

// A link text or envelope longer than this is refused before any key is derived: real ones are a
// few hundred bytes, and hostile input must not buy password stretching by the megabyte.
inline constexpr size_t kMaxLinkInput = 65536;

// Where sealing takes its randomness and opening its password key, so that tests can fix salts
// and nonces and count the stretching.
struct LinkCrypto {
  // Fills the span with random bytes.
  std::function<base::Result<void>(std::span<uint8_t>)> random;
  // The key of a password and a salt.
  std::function<base::Result<base::Key32>(std::string_view password, base::ByteSpan salt)> stretch;
};

// The system's random source and StretchLinkPassword.
const LinkCrypto& SystemLinkCrypto();

// Argon2id (version 19) of the password with the salt: 2 passes, 32,768 KiB, 1 lane, 32 bytes.
// Fails only for what Argon2 refuses (a salt under 8 bytes, memory it cannot have).
base::Result<base::Key32> StretchLinkPassword(std::string_view password, base::ByteSpan salt);

// The link text; the random source's or stretching's error unchanged; ErrNotUsableLink when the
// body cannot be written or the text would exceed kMaxLinkInput.
base::Result<std::string> SealLink(std::string_view password, const LinkBody& body,
                                   const LinkCrypto& crypto = SystemLinkCrypto());

// The body; ErrNotUsableLink for text over kMaxLinkInput, text that is not Base64 (the
// decoder's message after ": "), too short, of an unknown form or whose plain form does not
// decode; ErrWrongLinkPassword when it does not open under the password.
base::Result<LinkBody> OpenLink(std::string_view text, std::string_view password,
                                const LinkCrypto& crypto = SystemLinkCrypto());

// HMAC-SHA256 keyed by all the bytes the text decodes to over "tavry/link-secret/v2"; nothing for
// text that is not a link. It depends on the sealed text, not on the password.
std::optional<base::Key32> LinkSecret(std::string_view text);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SHARELINK_LINK_SEAL_H_
