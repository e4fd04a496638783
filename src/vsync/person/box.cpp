#include "vsync/person/box.h"

#include <sodium.h>

namespace tavry::vsync {

std::vector<uint8_t> SealBox(base::ByteSpan plain, const PubKey& receiver,
                             const base::Key32& own_priv) {
  std::vector<uint8_t> out(kBoxOverhead + plain.size());
  base::RandomBytes(std::span(out.data(), kBoxNonceSize));
  // Fails only for a receiver key of low order, whose box no one could open: random bytes in
  // its place are refused by the receiver like any box that does not open.
  if (crypto_box_easy(out.data() + kBoxNonceSize, plain.data(), plain.size(), out.data(),
                      receiver.data(), own_priv.data()) != 0) {
    base::RandomBytes(std::span(out.data() + kBoxNonceSize, out.size() - kBoxNonceSize));
  }
  return out;
}

std::optional<base::SecretBytes> OpenBox(base::ByteSpan box, const PubKey& sender,
                                         const base::Key32& own_priv) {
  if (box.size() < kBoxOverhead) return std::nullopt;
  base::SecretBytes plain(box.size() - kBoxOverhead);
  if (crypto_box_open_easy(plain.data(), box.data() + kBoxNonceSize, box.size() - kBoxNonceSize,
                           box.data(), sender.data(), own_priv.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace tavry::vsync
