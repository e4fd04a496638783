// Known-answer vectors for every primitive as the project calls it.
#include "base/crypto.h"

#include <argon2.h>
#include <gtest/gtest.h>

namespace tavry::base {
namespace {

// The optional is dereferenced unchecked, so `hex` must have an even length and only hexadecimal
// digits. The vector it returns can have any length, as the HMAC keys and associated data here
// need.
std::vector<uint8_t> H(std::string_view hex) { return *FromHex(hex); }
// Gives the fixed-size array that spans such as `std::span<const uint8_t, 32>` accept implicitly,
// which a vector does not. `hex` needs exactly 2 * N digits: 64 for A<32>, 48 for A<24>.
template <size_t N>
std::array<uint8_t, N> A(std::string_view hex) {
  std::array<uint8_t, N> out;
  auto v = H(hex);
  EXPECT_EQ(v.size(), N);
  std::copy_n(v.begin(), N, out.begin());
  return out;
}

TEST(Crypto, Ed25519Rfc8032TestOne) {
  auto seed = A<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  Ed25519Pair pair = Ed25519FromSeed(seed);
  EXPECT_EQ(Hex(pair.pub), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // `{}` is the empty message of the RFC vector. Ed25519 signing is deterministic, so the
  // signature can be compared with fixed bytes.
  auto sig = Ed25519Sign(pair.priv.span(), {});
  EXPECT_EQ(Hex(sig),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc6"
            "1e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(Ed25519Verify(pair.pub, {}, sig));
  // Changes the first byte from e5 to e4; one flipped bit must be enough to refuse the signature.
  sig[0] ^= 1;
  EXPECT_FALSE(Ed25519Verify(pair.pub, {}, sig));
  EXPECT_FALSE(Ed25519Verify(ByteSpan(pair.pub).first(31), {}, sig));
}

TEST(Crypto, X25519Rfc7748Alice) {
  // This scalar is not clamped yet. Clamping turns its first byte 77 into 70 and its last byte 2a
  // into 6a, so the expected public key also relies on X25519Base doing that step.
  auto priv = A<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  EXPECT_EQ(Hex(*X25519Base(priv)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

TEST(Crypto, XChaCha20Poly1305DraftVector) {
  auto key = A<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  auto nonce = A<24>("404142434445464748494a4b4c4d4e4f5051525354555657");
  auto ad = H("50515253c0c1c2c3c4c5c6c7");
  std::string_view plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  auto sealed = XChaChaSeal(Bytes(plain), ad, nonce, key);
  // The ciphertext is as long as the text, 114 bytes, and the 16-byte tag follows it: the last 32
  // digits below.
  EXPECT_EQ(Hex(sealed),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a8"
            "2f4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369"
            "488f76b2383565d3fff921f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
  auto opened = XChaChaOpen(sealed, ad, nonce, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
  // The last byte belongs to the tag, so the ciphertext is intact here and the refusal comes from
  // the tag check alone.
  sealed.back() ^= 1;
  EXPECT_FALSE(XChaChaOpen(sealed, ad, nonce, key));
}

TEST(Crypto, HmacSha256Rfc4231) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    std::string want;
  } cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {H("4a656665"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than a block, which a plain 32-byte-key HMAC would mishandle.
      {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(HmacSha256(c.key, {Bytes(c.data)})), c.want) << c.data;
    // Fed in two parts, the same tag.
    std::string_view d = c.data;
    // "Hi There" becomes "Hi " and "There": where the parts are cut must not affect the tag,
    // because only their concatenation is hashed.
    EXPECT_EQ(Hex(HmacSha256(c.key, {Bytes(d.substr(0, 3)), Bytes(d.substr(3))})), c.want);
  }
}

TEST(Crypto, Argon2idRfc9106) {
  // The library the at-rest key is stretched with, on the RFC's vector (which also uses a secret
  // and associated data, so it goes through the full context).
  std::vector<uint8_t> pwd(32, 1), salt(16, 2), secret(8, 3), ad(12, 4), out(32);
  // Zeroing the context leaves the allocation callbacks null, so the library uses its own
  // allocator, and the flags empty.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = 32;
  ctx.pwd = pwd.data();
  ctx.pwdlen = 32;
  ctx.salt = salt.data();
  ctx.saltlen = 16;
  ctx.secret = secret.data();
  ctx.secretlen = 8;
  ctx.ad = ad.data();
  ctx.adlen = 12;
  ctx.t_cost = 3;
  // Counted in KiB. 32 is the smallest memory Argon2 allows for four lanes, 8 KiB for each.
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2id_ctx(&ctx), ARGON2_OK);
  EXPECT_EQ(Hex(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Crypto, SealedBoxRoundTripAndRefusals) {
  X25519Pair a = X25519Random(), b = X25519Random();
  auto box = SealedBoxSeal(Bytes("secret"), a.pub);
  // 6 + 48 = 54 bytes: the overhead is a 32-byte ephemeral public key and a 16-byte authenticator.
  EXPECT_EQ(box.size(), 6 + kSealedBoxOverhead);
  auto opened = SealedBoxOpen(box, a.pub, a.priv.span());
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "secret");
  // The box was sealed to `a`, so a different, equally valid pair must get nothing.
  EXPECT_FALSE(SealedBoxOpen(box, b.pub, b.priv.span()));
  // 47 bytes is one short of the overhead, too little even for the box of an empty message.
  EXPECT_FALSE(SealedBoxOpen(ByteSpan(box).first(47), a.pub, a.priv.span()));
}

TEST(Crypto, Base64AndHex) {
  EXPECT_EQ(*FromBase64("YWI="), H("6162"));
  // Empty text is valid and decodes to zero bytes: the optional holds an empty vector, unlike the
  // refusals below.
  EXPECT_TRUE(FromBase64(std::string_view())->empty());
  // In order: padding left out, padding before a data character, a character outside the alphabet,
  // and data after the padding.
  for (std::string_view bad : {"YWI", "YW=I", "Y!I=", "YWI=YWI"}) EXPECT_FALSE(FromBase64(bad));
  // An empty key and empty parts are valid HMAC inputs (RFC 2104 pads the key with zeros).
  EXPECT_EQ(Hex(HmacSha256(ByteSpan(), {ByteSpan()})),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(Hex(H("ab00ff")), "ab00ff");
  EXPECT_FALSE(FromHex("abc"));
  EXPECT_FALSE(FromHex("zz"));
}

TEST(Secret, CompareAndZero) {
  // Both keys are compared without being filled first, so the test relies on a new Key32 being all
  // zeros.
  Key32 a, b;
  EXPECT_TRUE(a.IsZero());
  // The last byte is the one set, so a comparison or zero test that stopped before byte 31 would
  // fail here.
  b[31] = 1;
  EXPECT_FALSE(b.IsZero());
  EXPECT_FALSE(a == b);
  a[31] = 1;
  EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace tavry::base
