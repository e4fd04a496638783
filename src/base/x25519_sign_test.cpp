#include "base/x25519_sign.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavry::base {
namespace {

TEST(X25519Sign, AProofVerifiesUnderItsOwnKeyOnly) {
  X25519Pair pair = X25519Random();
  X25519Pair other = X25519Random();
  ByteSpan message = Bytes("the transcript");
  auto proof = X25519Sign(pair.priv.span(), message);
  EXPECT_TRUE(X25519Verify(pair.pub, message, proof));
  EXPECT_FALSE(X25519Verify(other.pub, message, proof));
  EXPECT_FALSE(X25519Verify(pair.pub, Bytes("another transcript"), proof));
  EXPECT_FALSE(X25519Verify(pair.pub, message, ByteSpan(proof).first(95)));
  // A proof made with another key names that key's point, which does not map to this key.
  EXPECT_FALSE(X25519Verify(pair.pub, message, X25519Sign(other.priv.span(), message)));
}

TEST(X25519Sign, EveryChangedByteOfAProofIsRefused) {
  X25519Pair pair = X25519Random();
  ByteSpan message = Bytes("m");
  auto proof = X25519Sign(pair.priv.span(), message);
  for (size_t k = 0; k < proof.size(); ++k) {
    auto changed = proof;
    changed[k] ^= 0x01;
    EXPECT_FALSE(X25519Verify(pair.pub, message, changed)) << "byte " << k;
  }
}

TEST(X25519Sign, KeysWhosePointsHaveEitherSignBitSignAlike) {
  // Many keys: about half of them have a point whose sign bit is set, so both halves are met.
  for (int k = 0; k < 16; ++k) {
    X25519Pair pair = X25519Random();
    auto proof = X25519Sign(pair.priv.span(), Bytes("m"));
    EXPECT_TRUE(X25519Verify(pair.pub, Bytes("m"), proof));
  }
}

}  // namespace
}  // namespace tavry::base
