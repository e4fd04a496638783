/*
 * Derives a scope's X25519 pair, wraps one 32-byte key under another, and computes a note's owner
 * tag. SealTo and OpenFrom are a pair: they must agree on the layout, nonce first and then
 * ciphertext with its tag, and on the associated data.
 */
#include "vsync/keys/key_wraps.h"

#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kWrapAD = "tavry/note-key-wrap";

}  // namespace

ScopeBoxPair ScopeBox(const base::Key32& scope_key) {
  base::Key32 priv = base::HmacSha256(scope_key, {base::Bytes("tavry/scope-box")});
  auto pub = base::X25519Base(priv.span());
  if (!pub) return {};
  return {*pub, priv};
}

base::Result<std::vector<uint8_t>> SealTo(const base::Key32& wrapping, const base::Key32& key) {
  // 24 bytes of nonce, 32 of key and 16 of tag make 72.
  std::vector<uint8_t> out(base::kXNonceSize + 32 + base::kXTagSize);
  std::span<uint8_t, base::kXNonceSize> nonce(out.data(), base::kXNonceSize);
  base::RandomBytes(nonce);
  base::XChaChaSealInto(out.data() + base::kXNonceSize, key, base::Bytes(kWrapAD), nonce,
                        wrapping.span());
  return out;
}

base::Result<base::Key32> OpenFrom(base::ByteSpan wrap, const base::Key32& wrapping) {
  // The fixed-size nonce span below does not check its length, so a shorter wrap would be read
  // past its end.
  if (wrap.size() < base::kXNonceSize) return ErrMalformedChunk;
  std::span<const uint8_t, base::kXNonceSize> nonce(wrap.data(), base::kXNonceSize);
  auto plain = base::XChaChaOpen(wrap.subspan(base::kXNonceSize), base::Bytes(kWrapAD), nonce,
                                 wrapping.span());
  if (!plain || plain->size() != 32) return ErrMalformedChunk;
  return base::Key32(std::span<const uint8_t, 32>(plain->data(), 32));
}

std::array<uint8_t, 16> NoteOwnerTag(const ScopeID& scope, const NoteID& note) {
  auto digest = base::Sha256Parts({base::Bytes("tavry/note-owner"), scope, note});
  std::array<uint8_t, 16> out;
  std::copy_n(digest.begin(), 16, out.begin());
  return out;
}

}  // namespace tavry::vsync
