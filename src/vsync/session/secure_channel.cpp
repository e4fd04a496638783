/*
 * Runs the key-proving handshake over a raw connection, then carries bytes as sealed,
 * length-prefixed records. SecureChannel picks the role: the initiator proves the one credential
 * it was given, while the responder tries the ring's candidates against that proof. Either way the
 * two nonces and the proven key end up in a Handshake, from which SecureStream derives one key per
 * direction. Each end counts records for itself and uses the count as the nonce, so records must
 * be opened in the order they were sealed.
 */
#include "vsync/session/secure_channel.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/crypto.h"

namespace tavry::vsync {
namespace {

// Both nonces must be in h before the call. They bind the tag to one handshake, and the label
// separates its uses, so an "init" proof sent back does not pass as a "resp" proof.
base::Key32 Tag(const base::Key32& key, std::string_view label, const Handshake& h) {
  return base::HmacSha256(key, {base::Bytes(label), h.ni, h.nr});
}

base::Result<void> WriteBytes(base::Conn& conn, std::span<const uint8_t> bytes) {
  return conn.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

base::Result<void> ReadBytes(base::Conn& conn, std::span<uint8_t> into) {
  return base::ReadFull(conn, {reinterpret_cast<char*>(into.data()), into.size()});
}

// The first four bytes stay zero and the counter fills the rest in big-endian order: n = 1 gives
// zeros and a final 01.
RecordNonce NonceOf(uint64_t n) {
  RecordNonce nonce{};
  auto counter = base::BigEndian64(n);
  std::copy(counter.begin(), counter.end(), nonce.begin() + 4);
  return nonce;
}

}  // namespace

std::vector<ScopeAuth> SessionCandidates(const Keyring& ring) {
  std::vector<ScopeAuth> out;
  // An owner's ring holds the previous master while it rotates; every ring's file lists the
  // devices the previous master is still sealed to until the rotation is finished.
  bool rotating = ring.Rotating() || !ring.File().retiring.empty();
  Keyring::GenKey home = ring.HomeKey();
  if (!home.key.IsZero()) out.push_back({ring.HomeScope(), home.key});
  // Generation 0 has no predecessor, hence the guard. A ring at generation 4 in a rotation offers
  // 4, then 3.
  if (rotating && home.gen > 0) {
    if (auto previous = ring.HomeKeyAt(home.gen - 1)) out.push_back({ring.HomeScope(), *previous});
  }
  for (const ScopeID& scope : ring.JoinedScopes()) {
    if (scope == ring.HomeScope()) continue;
    auto keys = ring.ScopeKeysFor(scope);
    if (!keys) continue;
    if (auto current = ring.AuthFor(scope)) out.push_back(*current);
    if (rotating && keys->gen > 0) {
      if (auto previous = ring.ScopeKeyAt(keys->gen - 1, scope)) out.push_back({scope, *previous});
    }
  }
  return out;
}

base::Result<Handshake> InitiatorHandshake(base::Conn& conn, const ScopeAuth& auth) {
  Handshake h;
  base::RandomBytes(h.ni);
  TAVRY_RETURN_IF_ERROR(WriteBytes(conn, h.ni));
  TAVRY_RETURN_IF_ERROR(ReadBytes(conn, h.nr));
  TAVRY_RETURN_IF_ERROR(WriteBytes(conn, Tag(auth.key, "init", h)));
  base::Key32 theirs;
  TAVRY_RETURN_IF_ERROR(ReadBytes(conn, theirs.mutable_span()));
  if (!(theirs == Tag(auth.key, "resp", h))) return ErrSyncAuthFailed;
  h.proven = auth;
  return h;
}

base::Result<Handshake> ResponderHandshake(base::Conn& conn,
                                           std::span<const ScopeAuth> candidates) {
  Handshake h;
  base::RandomBytes(h.nr);
  TAVRY_RETURN_IF_ERROR(ReadBytes(conn, h.ni));
  TAVRY_RETURN_IF_ERROR(WriteBytes(conn, h.nr));
  base::Key32 proof;
  TAVRY_RETURN_IF_ERROR(ReadBytes(conn, proof.mutable_span()));
  // The initiator names no scope on the wire, so the tag is recomputed under each key until one
  // fits. The reply must use the key that matched.
  for (const ScopeAuth& candidate : candidates) {
    if (!(Tag(candidate.key, "init", h) == proof)) continue;
    TAVRY_RETURN_IF_ERROR(WriteBytes(conn, Tag(candidate.key, "resp", h)));
    h.proven = candidate;
    return h;
  }
  return ErrSyncAuthFailed;
}

namespace {

base::Key32 DirectionKey(const Handshake& h, bool initiators) {
  return Tag(h.proven.key, initiators ? "key-init" : "key-resp", h);
}

}  // namespace

// The flag is inverted for open_, so what one end seals under "key-init" the other end opens under
// "key-init".
SecureStream::SecureStream(base::Conn& conn, bool initiator, const Handshake& handshake)
    : conn_(conn),
      seal_(DirectionKey(handshake, initiator), RecordAead::kSeal),
      open_(DirectionKey(handshake, !initiator), RecordAead::kOpen) {}

base::Result<size_t> SecureStream::Read(std::span<char> into) {
  while (plain_at_ == plain_.size()) {
    std::array<uint8_t, 4> head;
    TAVRY_RETURN_IF_ERROR(ReadBytes(conn_, head));
    uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 |
                      uint32_t(head[3]);
    // Below 16 there is no room for the tag and the subtraction further down would wrap; the upper
    // bound caps the resize.
    if (length > kMaxRecordSealed || length < kRecordTagSize) return ErrFrameOpen;
    opening_.resize(length);
    TAVRY_RETURN_IF_ERROR(ReadBytes(conn_, opening_));
    // A record that fits the reader's buffer opens straight into it, saving a copy of every
    // byte.
    size_t size = length - kRecordTagSize;
    bool direct = into.size() >= size;
    // With a 10-byte buffer, a 100-byte record goes to plain_ and is handed out over ten calls;
    // with 100 bytes or more it bypasses plain_, which stays empty.
    plain_.resize(direct ? 0 : size);
    plain_at_ = 0;
    auto* out = direct ? reinterpret_cast<uint8_t*>(into.data()) : plain_.data();
    if (!open_.Open(NonceOf(open_ctr_), opening_, {out, size})) {
      plain_.clear();
      return ErrFrameOpen;
    }
    ++open_ctr_;
    // An empty record has nothing to return, so the loop goes on to the next one instead of giving
    // a count of 0.
    if (direct && size > 0) return size;
  }
  size_t n = std::min(into.size(), plain_.size() - plain_at_);
  std::memcpy(into.data(), plain_.data() + plain_at_, n);
  plain_at_ += n;
  return n;
}

base::Result<void> SecureStream::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), kMaxRecordPlain);
    // Five bytes make a 25-byte buffer: 4 of length, 5 sealed, 16 of tag. The length field says
    // 21, leaving itself out.
    sealed_.resize(4 + n + kRecordTagSize);
    auto length = base::BigEndian32(uint32_t(n + kRecordTagSize));
    std::copy(length.begin(), length.end(), sealed_.begin());
    auto* out = reinterpret_cast<uint8_t*>(sealed_.data()) + 4;
    seal_.Seal(NonceOf(seal_ctr_), {reinterpret_cast<const uint8_t*>(bytes.data()), n},
               {out, n + kRecordTagSize});
    TAVRY_RETURN_IF_ERROR(conn_.Write(sealed_));
    ++seal_ctr_;
    bytes.remove_prefix(n);
  }
  return base::Ok();
}

base::Result<Channel> SecureChannel(base::Conn& conn, const Keyring& ring, bool initiator,
                                    const std::optional<ScopeAuth>& auth) {
  base::Result<Handshake> h = ErrSyncAuthFailed;
  if (initiator) {
    if (!auth || auth->key.IsZero()) return ErrSyncAuthFailed;
    h = InitiatorHandshake(conn, *auth);
  } else {
    h = ResponderHandshake(conn, SessionCandidates(ring));
  }
  if (!h.ok()) return h.error();
  return Channel{std::make_unique<SecureStream>(conn, initiator, *h), *h};
}

}  // namespace tavry::vsync
