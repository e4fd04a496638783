/*
 * Pins the derived keys, IDs and certificate signature to fixed values, so a change in labels,
 * field order or number encoding shows up as a failure. Inputs are simple byte sequences, which
 * makes a one-step change of vault or device easy to write. The remaining tests alter one input at
 * a time and expect a different key or a refused certificate, and check that random pairs really
 * sign.
 */
#include "vident/identity.h"

#include <gtest/gtest.h>

namespace tavry::vident {
namespace {

// Gives N consecutive bytes from `first`: Seq<16>(100) is 100 to 115. The cast would wrap past
// 255, which no call here reaches.
template <size_t N>
std::array<uint8_t, N> Seq(uint8_t first) {
  std::array<uint8_t, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = uint8_t(first + i);
  return out;
}
Root TestRoot() { return Root(Seq<32>(0)); }

// Expected values computed once with Python's hmac/hashlib and the cryptography package.
TEST(DeriveUser, FixedInputsGiveFixedKeys) {
  // Both cases use the same root and vault, so the differences between their values come from the
  // epoch alone.
  struct Case {
    uint32_t epoch;
    std::string sign_pub, box_priv, box_pub, id;
  } cases[] = {
      {0, "ac1ce3281314e8f6dcf5d7c6685b24abdeb03c4db2dd49a822997cc8cafca929",
       "fb1903ef8f54cf70d1cf2e4f7c12fdac735db8ac0af5aebf4ed545b4067a632f",
       "974aa346690aa1258348319103c3000b6c45d5de135c7c84874500c5770d8a03",
       "7c79e68dafe446dd7b327d93a537d2bf"},
      {7, "d2680a91fa39a7208667b61e503f4511056d6598faec227711efc5ac6c6d204c",
       "893454676542362087078bf48f305775a98c817b6e07b6521f799f7d454fbbfe",
       "ed4be70ac1ba76a2445754ee2c6d4e72f2eb3c71e0e5be15a76e5362045ce816",
       "0ecbd7ac8d65007a9c9a97605f997cd6"},
  };
  for (const Case& c : cases) {
    User u = DeriveUser(TestRoot(), Seq<16>(100), c.epoch);
    EXPECT_EQ(base::Hex(u.sign_pub), c.sign_pub);
    EXPECT_EQ(base::Hex(u.box_priv), c.box_priv);
    EXPECT_EQ(base::Hex(u.box_pub), c.box_pub);
    EXPECT_EQ(u.id.Hex(), c.id);
    EXPECT_EQ(u.id, UserIDFor(u.sign_pub));
    // The second half of the 64-byte private key must repeat the public key, the layout Ed25519
    // signing in libsodium expects.
    EXPECT_EQ(base::Hex(std::span(u.sign_priv.data() + 32, 32)), c.sign_pub);
    EXPECT_EQ(u.vault, Seq<16>(100));
    EXPECT_EQ(u.epoch, c.epoch);
  }
  // Another vault: another user.
  EXPECT_NE(DeriveUser(TestRoot(), Seq<16>(101), 0).id, DeriveUser(TestRoot(), Seq<16>(100), 0).id);
}

TEST(DeriveDeviceKey, PerVaultAndPerDevice) {
  DeviceKey k = DeriveDeviceKey(TestRoot(), Seq<16>(100), Seq<16>(200));
  EXPECT_EQ(base::Hex(k.pub), "126d10039d934eb473cf089d2eaa95da41145a7fe4840ca57119f364817e2e01");
  // Only the device changes here, and only the vault in the next line, so each is shown to enter
  // the derivation by itself.
  EXPECT_NE(DeriveDeviceKey(TestRoot(), Seq<16>(100), Seq<16>(201)).pub, k.pub);
  EXPECT_NE(DeriveDeviceKey(TestRoot(), Seq<16>(101), Seq<16>(200)).pub, k.pub);
}

TEST(Hex, TwoLowerCaseDigitsPerByte) {
  UserID id;
  id.bytes[0] = 0xAB;
  // A byte of zero must still give two digits, or the text would be shorter than 32 characters.
  EXPECT_EQ(id.Hex(), "ab000000000000000000000000000000");
  EXPECT_EQ(Hex(VaultID{}).size(), 32u);
}

TEST(DeviceCert, SignsFixedMessageAndRefusesAnyChange) {
  User u = DeriveUser(TestRoot(), Seq<16>(100), 0);
  DeviceID dev = Seq<16>(200);
  std::array<uint8_t, 32> sign_pub, box_pub;
  // Constant fill is enough, since the certificate signs these bytes without using them as keys.
  sign_pub.fill(7);
  box_pub.fill(9);
  const int64_t t = 1700000000000;
  auto sig = u.CertifyDevice(dev, sign_pub, box_pub, t);
  // Ed25519 signatures are deterministic, so the same key and message can be compared with a
  // stored signature.
  EXPECT_EQ(base::Hex(sig),
            "c2fd4a3b0ea33a6a08c140bcc9bb8fea536ab6e87cb2c80e83cd08d37c19580019add6b241b4f3eb6736"
            "cbd8df740302acef37e24b39c03b68c784c7db3d080b");
  EXPECT_TRUE(VerifyDeviceCert(u.sign_pub, sign_pub, t, dev, box_pub, sig));
  // One millisecond is enough to break the certificate, because the time is part of the signed
  // message.
  EXPECT_FALSE(VerifyDeviceCert(u.sign_pub, sign_pub, t + 1, dev, box_pub, sig));
  auto dev2 = dev;
  // Flips the lowest bit of the last byte, 215 to 214; the keys below are likewise altered by one
  // bit, at their first and last bytes.
  dev2[15] ^= 1;
  EXPECT_FALSE(VerifyDeviceCert(u.sign_pub, sign_pub, t, dev2, box_pub, sig));
  auto sp2 = sign_pub, bp2 = box_pub;
  sp2[0] ^= 1;
  bp2[31] ^= 1;
  EXPECT_FALSE(VerifyDeviceCert(u.sign_pub, sp2, t, dev, box_pub, sig));
  EXPECT_FALSE(VerifyDeviceCert(u.sign_pub, sign_pub, t, dev, bp2, sig));
  // Wrong lengths answer false without a check.
  std::vector<uint8_t> long_sig(sig.begin(), sig.end());
  // The first 64 bytes remain a valid signature, so only the length check can refuse this one. The
  // 33-byte user key below works the same way.
  long_sig.push_back(0);
  std::vector<uint8_t> user33(u.sign_pub.begin(), u.sign_pub.end());
  user33.push_back(0);
  EXPECT_FALSE(VerifyDeviceCert(u.sign_pub, sign_pub, t, dev, box_pub, long_sig));
  EXPECT_FALSE(
      VerifyDeviceCert(u.sign_pub, sign_pub, t, dev, box_pub, base::ByteSpan(sig).first(63)));
  EXPECT_FALSE(
      VerifyDeviceCert(u.sign_pub, base::ByteSpan(sign_pub).first(31), t, dev, box_pub, sig));
  EXPECT_FALSE(VerifyDeviceCert(user33, sign_pub, t, dev, box_pub, sig));
}

TEST(NewDeviceKey, FreshPairsSign) {
  auto a = NewDeviceKey(), b = NewDeviceKey();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->pub, b->pub);
  // Signing with the private half and verifying with the public half shows that the two belong
  // together.
  auto sig = base::Ed25519Sign(a->priv.span(), base::Bytes("x"));
  EXPECT_TRUE(base::Ed25519Verify(a->pub, base::Bytes("x"), sig));
}

}  // namespace
}  // namespace tavry::vident
