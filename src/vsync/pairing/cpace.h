// CPace, the balanced password-authenticated key exchange of the CFRG draft, over ristretto255
// with SHA-512: both sides map the low-entropy secret (with a channel identifier and a session
// id) to a generator, exchange one point each, and derive the intermediate session key.
//
//   CpaceParty a(secret, ci, sid);   // one side, a fresh random scalar
//   send(a.Message());
//   TAVRY_ASSIGN_OR_RETURN(CpaceIsk isk, a.Finish(peer_message, /*initiator=*/true));
//
// Both sides get the same key only when they used the same secret, channel identifier and
// session id; an eavesdropper learns nothing that lets it test guesses offline.
//
// Thread safety: a CpaceParty is immutable once made; the free functions share nothing.
#ifndef TAVRY_VSYNC_PAIRING_CPACE_H_
#define TAVRY_VSYNC_PAIRING_CPACE_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"

namespace tavry::vsync {

// A message of the other side that is no valid point, or that makes the shared point the
// neutral element: the exchange is abandoned.
inline const base::Error ErrCpaceBadPoint =
    base::Error::New("vsync: the pairing device sent no valid key exchange point");

inline constexpr size_t kCpacePointSize = 32;
using CpacePoint = std::array<uint8_t, kCpacePointSize>;
using CpaceScalar = base::SecretArray<32>;
// The intermediate session key: a SHA-512 output.
using CpaceIsk = base::SecretArray<64>;

// The generator string of the draft: each of the domain label, the secret, a zero padding that
// fills the first hash block, the channel identifier and the session id, prefixed with its
// LEB128 length.
base::SecretBytes CpaceGeneratorString(base::ByteSpan prs, base::ByteSpan ci, base::ByteSpan sid);
// The generator: the SHA-512 of the generator string mapped into the group.
CpacePoint CpaceGenerator(base::ByteSpan prs, base::ByteSpan ci, base::ByteSpan sid);
// `scalar` times the point `encoded`: ErrCpaceBadPoint when `encoded` is no canonical encoding
// of a point or the product is the neutral element.
base::Result<CpacePoint> CpaceScalarMultVfy(const CpaceScalar& scalar, base::ByteSpan encoded);
// The key of the initiator-responder form: SHA-512 over the length-prefixed ISK label, `sid` and
// `k`, then the initiator's point and associated data and the responder's, each
// length-prefixed.
CpaceIsk CpaceIskIr(base::ByteSpan sid, const CpacePoint& k, base::ByteSpan ya, base::ByteSpan ada,
                    base::ByteSpan yb, base::ByteSpan adb);

class CpaceParty {
 public:
  // A side with a fresh random scalar and no associated data.
  CpaceParty(base::ByteSpan prs, base::ByteSpan ci, base::ByteSpan sid);
  // A side with a given scalar and associated data (the draft's test vectors fix both).
  CpaceParty(base::ByteSpan prs, base::ByteSpan ci, base::ByteSpan sid, const CpaceScalar& scalar,
             base::ByteSpan ad);

  // The point this side sends.
  const CpacePoint& Message() const { return message_; }
  // The session key once the other side's point (and associated data) arrived; `initiator` says
  // whether this side's message comes first in the transcript. ErrCpaceBadPoint for a point
  // that is invalid or gives the neutral element.
  base::Result<CpaceIsk> Finish(base::ByteSpan peer_message, bool initiator,
                                base::ByteSpan peer_ad = {}) const;

 private:
  std::vector<uint8_t> sid_;
  std::vector<uint8_t> ad_;
  CpaceScalar scalar_;
  CpacePoint message_{};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_CPACE_H_
