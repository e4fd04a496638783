// The small constructions the sharing logic hands keys from scope to scope with: a scope's box
// pair, a content key wrapped under a scope key, and a note's owner tag.
//
//   auto wrap = SealTo(scope_key, note_key);     // 72 bytes
//   auto key = OpenFrom(*wrap, scope_key);
#ifndef TAVRY_VSYNC_KEYS_KEY_WRAPS_H_
#define TAVRY_VSYNC_KEYS_KEY_WRAPS_H_

#include <array>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// The X25519 pair of HMAC(scope key, "tavry/scope-box"); both halves zero if X25519 fails.
struct ScopeBoxPair {
  PubKey pub{};
  base::Key32 priv;
};
ScopeBoxPair ScopeBox(const base::Key32& scope_key);

// A random nonce, then XChaCha20-Poly1305 of `key` under `wrapping` with "tavry/note-key-wrap".
base::Result<std::vector<uint8_t>> SealTo(const base::Key32& wrapping, const base::Key32& key);
// The wrapped key; "vsync: malformed chunk" for a short wrap, one that does not open, or one that
// does not hold exactly 32 bytes.
base::Result<base::Key32> OpenFrom(base::ByteSpan wrap, const base::Key32& wrapping);

// The first 16 bytes of SHA-256 over "tavry/note-owner", the scope id and the note id.
std::array<uint8_t, 16> NoteOwnerTag(const ScopeID& scope, const NoteID& note);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEY_WRAPS_H_
