// The authenticated channel between two devices of one scope: a handshake in which each side
// proves that it holds the scope's sync key without sending it, then a record layer that seals
// each direction under a key of its own (ChaCha20-Poly1305).
//
//   auto channel = SecureChannel(conn, ring, /*initiator=*/true, ring.AuthFor(scope));
//   TAVRY_RETURN_IF_ERROR(channel->stream->Write(bytes));
//
// The channel sets no time limits: the deadlines on the connection apply. After any error of a
// read or a write the stream is broken and its holder ends it.
//
// Thread safety: one reader and one writer at a time; the two halves share no state.
#ifndef TAVRY_VSYNC_SESSION_SECURE_CHANNEL_H_
#define TAVRY_VSYNC_SESSION_SECURE_CHANNEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/keys/keyring.h"
#include "vsync/session/record_aead.h"

namespace tavry::vsync {

inline const base::Error ErrSyncAuthFailed =
    base::Error::New("vsync: sync peer authentication failed");
inline const base::Error ErrFrameOpen = base::Error::New("vsync: sync stream frame failed to open");

inline constexpr size_t kNonceSize = 32;
inline constexpr size_t kMaxRecordPlain = 65536;
inline constexpr size_t kRecordTagSize = 16;
inline constexpr size_t kMaxRecordSealed = kMaxRecordPlain + kRecordTagSize;

using HandshakeNonce = std::array<uint8_t, kNonceSize>;

struct Handshake {
  HandshakeNonce ni{};  // the initiator's nonce, first in every tag
  HandshakeNonce nr{};
  ScopeAuth proven;
};

// The keys a responder tries, in order: each scope at its current generation, and at the one
// before only while the ring is in a rotation, so that a device cut off by a rotation cannot open
// sessions with the key it kept. The home scope comes first.
std::vector<ScopeAuth> SessionCandidates(const Keyring& ring);

// The initiator's four steps with `auth`; ErrSyncAuthFailed when the responder's proof does not
// match; read and write errors of `conn` unchanged.
base::Result<Handshake> InitiatorHandshake(base::Conn& conn, const ScopeAuth& auth);
// The responder's steps, trying each of `candidates` in order against the initiator's proof. No
// match: ErrSyncAuthFailed and nothing written after this side's nonce.
base::Result<Handshake> ResponderHandshake(base::Conn& conn, std::span<const ScopeAuth> candidates);

// The record layer over `conn` (which it does not own and which must outlive it).
class SecureStream final : public base::Conn {
 public:
  SecureStream(base::Conn& conn, bool initiator, const Handshake& handshake);
  SecureStream(const SecureStream&) = delete;
  SecureStream& operator=(const SecureStream&) = delete;

  // Opened bytes of the current record first; else the next record, read whole. A record that
  // does not open, or one claiming more than kMaxRecordSealed bytes (refused before its body is
  // read), gives ErrFrameOpen; the connection's errors (its end included) come unchanged.
  base::Result<size_t> Read(std::span<char> into) override;
  // Records of at most kMaxRecordPlain bytes, each in one write of the connection; nothing for
  // empty bytes.
  base::Result<void> Write(std::string_view bytes) override;

 private:
  base::Conn& conn_;
  RecordAead seal_;
  RecordAead open_;
  uint64_t seal_ctr_ = 0;
  uint64_t open_ctr_ = 0;
  std::string sealed_;            // the write half's record buffer
  std::vector<uint8_t> opening_;  // the read half's record buffer
  std::vector<uint8_t> plain_;    // what the last record opened held beyond the reader's buffer
  size_t plain_at_ = 0;           // how much of it was handed out
};

struct Channel {
  std::unique_ptr<SecureStream> stream;
  Handshake handshake;
};

// The handshake in its role, then the record layer. The initiator passes the credential of the
// scope it dials (none: ErrSyncAuthFailed, nothing sent); the responder passes none and tries
// SessionCandidates(ring).
base::Result<Channel> SecureChannel(base::Conn& conn, const Keyring& ring, bool initiator,
                                    const std::optional<ScopeAuth>& auth);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_SECURE_CHANNEL_H_
