/*
 * Frames byte strings with a length prefix and, for sealed frames, encrypts the payload first. The
 * sealed calls are built on the plain ones, so the size limit is enforced in one pair of functions
 * on the bytes that actually travel.
 */
#include "vsync/pairing/frames.h"

#include <array>
#include <span>
#include <string_view>

namespace tavry::vsync {

using base::Result;

Result<void> WritePairingFrame(base::Conn& conn, base::ByteSpan payload) {
  if (payload.size() > kMaxPairingFrame) return ErrPairingFrameTooLarge;
  std::array<uint8_t, 4> head = base::BigEndian32(static_cast<uint32_t>(payload.size()));
  // Header and body are joined into one buffer to go out in a single write: a 5-byte payload
  // becomes 00 00 00 05 and the 5 bytes, 9 in all.
  std::string frame(head.begin(), head.end());
  frame.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  return conn.Write(frame);
}

Result<std::vector<uint8_t>> ReadPairingFrame(base::Conn& conn) {
  std::array<uint8_t, 4> head{};
  TAVRY_RETURN_IF_ERROR(
      base::ReadFull(conn, std::span(reinterpret_cast<char*>(head.data()), head.size())));
  const uint32_t n = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 |
                     uint32_t(head[3]);
  // The length is the peer's word, so it is checked before the buffer is allocated; four bytes
  // could otherwise ask for almost 4 GiB.
  if (n > kMaxPairingFrame) return ErrPairingFrameTooLarge;
  std::vector<uint8_t> payload(n);
  if (n != 0) {
    Result<void> read =
        base::ReadFull(conn, std::span(reinterpret_cast<char*>(payload.data()), payload.size()));
    if (!read.ok()) {
      // A frame cut short is a short read, even when it was cut right after its header.
      if (base::Is(read.error(), base::ErrEndOfStream)) return base::ErrUnexpectedEnd;
      return read.error();
    }
  }
  return payload;
}

Result<void> WriteSealedFrame(base::Conn& conn, const base::Key32& key, base::ByteSpan plain) {
  // Sealing adds 40 bytes, so a plaintext above 1,048,536 bytes passes here and is refused by
  // WritePairingFrame instead.
  if (plain.size() > kMaxPairingFrame) return ErrPairingFrameTooLarge;
  std::vector<uint8_t> payload(base::kXNonceSize + plain.size() + base::kXTagSize);
  std::span<uint8_t, base::kXNonceSize> nonce(payload.data(), base::kXNonceSize);
  base::RandomBytes(nonce);
  base::XChaChaSealInto(payload.data() + base::kXNonceSize, plain, {}, nonce, key.span());
  return WritePairingFrame(conn, payload);
}

Result<base::SecretBytes> OpenSealedPayload(base::ByteSpan payload, const base::Key32& key) {
  // Without this check the fixed-size nonce span would reach past the payload. A payload of 24 to
  // 39 bytes gets through but has no room for a tag, so it fails to open.
  if (payload.size() < base::kXNonceSize) return ErrMalformedSealedFrame;
  std::span<const uint8_t, base::kXNonceSize> nonce(payload.data(), base::kXNonceSize);
  auto plain = base::XChaChaOpen(payload.subspan(base::kXNonceSize), {}, nonce, key.span());
  if (!plain) return ErrSealedFrameUnopened;
  return std::move(*plain);
}

Result<base::SecretBytes> ReadSealedFrame(base::Conn& conn, const base::Key32& key) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> payload, ReadPairingFrame(conn));
  return OpenSealedPayload(payload, key);
}

}  // namespace tavry::vsync
