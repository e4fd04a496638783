// Pairing frames: a 4-byte big-endian length and that many bytes, the unit of both the pairing
// and the keyring fetch; and sealed pairing frames, whose payload is a 24-byte nonce and the
// plaintext sealed with XChaCha20-Poly1305 under the pairing's session key.
//
// Neither side sends or takes a frame above kMaxPairingFrame, so a peer can make no one hold
// more than that. An empty frame is valid (a refusal, where the keyring fetch says so).
//
// Thread safety: each call belongs to the one task that owns the connection.
#ifndef TAVRY_VSYNC_PAIRING_FRAMES_H_
#define TAVRY_VSYNC_PAIRING_FRAMES_H_

#include <cstdint>
#include <vector>

#include "base/conn.h"
#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"

namespace tavry::vsync {

inline constexpr size_t kMaxPairingFrame = 1048576;

inline const base::Error ErrPairingFrameTooLarge =
    base::Error::New("vsync: pairing frame too large");
inline const base::Error ErrMalformedSealedFrame =
    base::Error::New("vsync: malformed sync request");
inline const base::Error ErrSealedFrameUnopened =
    base::Error::New("chacha20poly1305: message authentication failed");

// Writes the frame in one write. A payload above kMaxPairingFrame: ErrPairingFrameTooLarge with
// nothing written; else the connection's error.
base::Result<void> WritePairingFrame(base::Conn& conn, base::ByteSpan payload);
// Reads one frame: ErrPairingFrameTooLarge for a length above kMaxPairingFrame, before any of
// the body is read (the connection is out of step then); else the connection's error.
base::Result<std::vector<uint8_t>> ReadPairingFrame(base::Conn& conn);

// A sealed frame under `key` with a fresh nonce; WritePairingFrame's errors.
base::Result<void> WriteSealedFrame(base::Conn& conn, const base::Key32& key, base::ByteSpan plain);
// ReadPairingFrame's errors; ErrMalformedSealedFrame for a payload shorter than the nonce,
// ErrSealedFrameUnopened for one that does not open under `key`.
base::Result<base::SecretBytes> ReadSealedFrame(base::Conn& conn, const base::Key32& key);
// The plaintext of one sealed payload, with ReadSealedFrame's errors.
base::Result<base::SecretBytes> OpenSealedPayload(base::ByteSpan payload, const base::Key32& key);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_FRAMES_H_
