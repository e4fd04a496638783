/*
 * Turns a shared secret into a group generator, multiplies it by a scalar to get the point to
 * send, and hashes the shared point with the transcript into the session key. The CpaceParty
 * constructor does the first two steps and Finish the last, after checking the peer's point.
 * Variable-length inputs are hashed with a length prefix, so bytes cannot shift from one field
 * into the next unnoticed.
 */
#include "vsync/pairing/cpace.h"

#include <sodium.h>

#include <string_view>

#include "base/panic.h"

namespace tavry::vsync {

using base::ByteSpan;

namespace {

constexpr std::string_view kDsi = "CPaceRistretto255";
constexpr std::string_view kDsiIsk = "CPaceRistretto255_ISK";
// SHA-512's input block: the generator string pads the secret out to the end of the first one.
constexpr size_t kHashBlock = 128;

// Must agree with the prefix AppendLv writes, since the padding is computed from it: 127 takes one
// byte, 128 takes two.
size_t Leb128Size(size_t n) {
  size_t size = 1;
  while (n >= 128) {
    n >>= 7;
    ++size;
  }
  return size;
}

template <typename Bytes>
void AppendLv(Bytes& out, ByteSpan data) {
  size_t n = data.size();
  // The loop runs at least once, so empty data still gets a length byte of 0. A length of 200 is
  // written as 0xC8 0x01, the low seven bits first.
  do {
    uint8_t byte = n & 0x7f;
    n >>= 7;
    if (n != 0) byte |= 0x80;
    out.push_back(byte);
  } while (n != 0);
  out.insert(out.end(), data.begin(), data.end());
}

class Sha512 {
 public:
  Sha512() { crypto_hash_sha512_init(&state_); }
  ~Sha512() { base::Wipe(&state_, sizeof state_); }
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  void Update(ByteSpan data) { crypto_hash_sha512_update(&state_, data.data(), data.size()); }
  void UpdateLv(ByteSpan data) {
    std::vector<uint8_t> lv;
    AppendLv(lv, data);
    Update(lv);
  }
  base::SecretArray<64> Final() {
    base::SecretArray<64> out;
    crypto_hash_sha512_final(&state_, out.data());
    return out;
  }

 private:
  crypto_hash_sha512_state state_;
};

CpacePoint Times(const CpaceScalar& scalar, const CpacePoint& point) {
  CpacePoint out{};
  // Only a neutral result fails, which a generator from the hash map never gives for a scalar
  // that is not zero.
  if (crypto_scalarmult_ristretto255(out.data(), scalar.data(), point.data()) != 0) {
    throw base::Panic("vsync: key exchange point is the neutral element");
  }
  return out;
}

// libsodium never returns zero here, which Times depends on.
CpaceScalar RandomScalar() {
  CpaceScalar scalar;
  crypto_core_ristretto255_scalar_random(scalar.data());
  return scalar;
}

}  // namespace

base::SecretBytes CpaceGeneratorString(ByteSpan prs, ByteSpan ci, ByteSpan sid) {
  size_t used = Leb128Size(prs.size()) + prs.size() + Leb128Size(kDsi.size()) + kDsi.size();
  // The extra 1 is the padding's own length byte. With a 10-byte secret, `used` is 1 + 10 + 1 + 17
  // = 29 and the padding 98, so 29 + 1 + 98 fills the 128-byte block exactly. From 127 used bytes
  // on there is no padding.
  size_t zpad = used + 1 < kHashBlock ? kHashBlock - 1 - used : 0;
  base::SecretBytes out;
  out.reserve(used + zpad + 2 + ci.size() + sid.size() + 8);
  AppendLv(out, base::Bytes(kDsi));
  AppendLv(out, prs);
  AppendLv(out, std::vector<uint8_t>(zpad, 0));
  AppendLv(out, ci);
  AppendLv(out, sid);
  return out;
}

CpacePoint CpaceGenerator(ByteSpan prs, ByteSpan ci, ByteSpan sid) {
  Sha512 hash;
  hash.Update(CpaceGeneratorString(prs, ci, sid));
  base::SecretArray<64> digest = hash.Final();
  CpacePoint g{};
  crypto_core_ristretto255_from_hash(g.data(), digest.data());
  return g;
}

base::Result<CpacePoint> CpaceScalarMultVfy(const CpaceScalar& scalar, ByteSpan encoded) {
  // libsodium reads 32 bytes whatever the span holds, so the length has to be checked first.
  if (encoded.size() != kCpacePointSize) return ErrCpaceBadPoint;
  CpacePoint out{};
  // Fails for a non-canonical encoding and for a neutral product alike.
  if (crypto_scalarmult_ristretto255(out.data(), scalar.data(), encoded.data()) != 0) {
    return ErrCpaceBadPoint;
  }
  return out;
}

CpaceIsk CpaceIskIr(ByteSpan sid, const CpacePoint& k, ByteSpan ya, ByteSpan ada, ByteSpan yb,
                    ByteSpan adb) {
  Sha512 hash;
  hash.UpdateLv(base::Bytes(kDsiIsk));
  hash.UpdateLv(sid);
  hash.UpdateLv(k);
  hash.UpdateLv(ya);
  hash.UpdateLv(ada);
  hash.UpdateLv(yb);
  hash.UpdateLv(adb);
  return hash.Final();
}

CpaceParty::CpaceParty(ByteSpan prs, ByteSpan ci, ByteSpan sid)
    : CpaceParty(prs, ci, sid, RandomScalar(), {}) {}

CpaceParty::CpaceParty(ByteSpan prs, ByteSpan ci, ByteSpan sid, const CpaceScalar& scalar,
                       ByteSpan ad)
    : sid_(sid.begin(), sid.end()), ad_(ad.begin(), ad.end()), scalar_(scalar) {
  // Runs after the initializers because it needs `scalar_`. The secret itself is not kept, only
  // the point made from it.
  message_ = Times(scalar_, CpaceGenerator(prs, ci, sid));
}

base::Result<CpaceIsk> CpaceParty::Finish(ByteSpan peer_message, bool initiator,
                                          ByteSpan peer_ad) const {
  TAVRY_ASSIGN_OR_RETURN(CpacePoint k, CpaceScalarMultVfy(scalar_, peer_message));
  // Both sides must hash the initiator's message first, so the responder swaps the pairs; with
  // equal flags on both sides the keys would differ.
  if (initiator) return CpaceIskIr(sid_, k, message_, ad_, peer_message, peer_ad);
  return CpaceIskIr(sid_, k, peer_message, peer_ad, message_, ad_);
}

}  // namespace tavry::vsync
