/*
 * Seals and opens byte strings and implements the in-memory key store. Seal puts the nonce in
 * front of the ciphertext and tag, and Open takes it from there, so the two must agree on that
 * layout.
 */
#include "atrest/atrest.h"
#include "base/mutex.h"

namespace tavry::atrest {

base::Result<std::vector<uint8_t>> Seal(std::string_view label, base::ByteSpan plain,
                                        const base::Key32& key) {
  // Allocated once at its final size: 5 plain bytes give 24 + 5 + 16 = 45.
  std::vector<uint8_t> out(base::kXNonceSize + plain.size() + base::kXTagSize);
  std::span<uint8_t, base::kXNonceSize> nonce(out.data(), base::kXNonceSize);
  base::RandomBytes(nonce);
  base::XChaChaSealInto(out.data() + base::kXNonceSize, plain, base::Bytes(label), nonce,
                        key.span());
  return out;
}

base::Result<base::SecretBytes> Open(std::string_view label, base::ByteSpan sealed,
                                     const base::Key32& key) {
  // Guards the fixed-size span and the subspan below, which need at least 24 bytes.
  if (sealed.size() < base::kXNonceSize) return ErrWrongKey;
  std::span<const uint8_t, base::kXNonceSize> nonce(sealed.data(), base::kXNonceSize);
  auto plain =
      base::XChaChaOpen(sealed.subspan(base::kXNonceSize), base::Bytes(label), nonce, key.span());
  if (!plain) return ErrWrongKey;
  return std::move(*plain);
}

base::Result<void> MemoryKeystore::Delete(std::string_view name) {
  base::MutexLock lock(mu_);
  // Erasing a missing name does nothing, so Delete succeeds either way.
  items_.erase(std::string(name));
  return base::Ok();
}

base::Result<Keystore::Item> MemoryKeystore::Get(std::string_view name) {
  base::MutexLock lock(mu_);
  auto it = items_.find(std::string(name));
  if (it == items_.end()) return Item{};
  return Item{it->second, true};
}

base::Result<void> MemoryKeystore::Put(std::string_view name, const base::Key32& secret) {
  base::MutexLock lock(mu_);
  // Replaces an existing secret, where a plain insert would keep the old one.
  items_.insert_or_assign(std::string(name), secret);
  return base::Ok();
}

}  // namespace tavry::atrest
