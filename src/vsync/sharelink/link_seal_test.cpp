/*
 * Exercises link text and envelopes together, the way a link is followed: the text opens to a
 * pointer, whose envelope key opens the full body. FixedCrypto supplies predictable salts and
 * nonces so that both sealed forms can be compared with stored bytes, and can count stretchings to
 * show that a refusal comes before that cost. Other tests cover the secret and rendezvous derived
 * from the text, errors passed through, size limits and the reserved note id.
 */
#include "vsync/sharelink/link_seal.h"

#include <gtest/gtest.h>

#include "base/base64url.h"
#include "vsync/ids/note_ids.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_test_util.h"

namespace tavry::vsync {
namespace {

using testing::FixedCrypto;
using testing::FullScopeBody;
using testing::PointerBody;

// Fixed salt (0x11...) and nonce (0x22...): the link text's bytes after Base64.
constexpr std::string_view kPointerLinkHex =
    "0311111111111111111111111111111111222222222222222222222222222222222222222222222222e4d912ba"
    "88a4b2341b8dda89f720c976476af2abb561248e8fe1b9a8722ff67738f6605a3555d24adde1aa625ecef982eb"
    "31cc0561176ff8f3026cd591890e32a0b12b2d88c377c5654a683c9c5839f604b4a1cd7b009d5a30ac0e442d";
// Fixed nonce (0x11...): the envelope of FullScopeBody under PointerBody's envelope key.
constexpr std::string_view kEnvelopeHex =
    "021111111111111111111111111111111111111111111111110c89fbad7872b32502d8db9be1d7b1d58d02b158"
    "bc93f44a1da62d8c4eb14d41682241e6277cdd949a18862b2e81b471bbdebe83a43a07cd444605ba8efe2678c6"
    "2ad604f469a6b1e58150b072d1aba68458d41f1b5370c9dbc97a9c6baebade7c782e3cb429a36d8a0e3d4895e7"
    "d92d528561370d1de91032d0d03bcdc85ab79a7029ed69d9cc355c9ae87e67d4a387d3a6534973466825b41d4c"
    "b7c8429fab350d7a0ecdee0152646dad02b51ae1ae277771210723e2a7df6a8c0898dc33e552c3ec4677cdbb25"
    "ebcb2ea78256601791227acdb3f8f8dd3aac1923193f383518e68e3dac5834993768d8bf420d00589f5b6c1798"
    "c109864b9bf1df618de2f1f721cca0769173b86e617227d21190111bc043b0dc6d2b73c8248658dcfde93c5deb"
    "f110e62e643b7069b14154dab60b3cf8ff803b4d862655a55da7981acb3581a30bb690bf2dab2fe90c9fec8935"
    "767ac420af204a724e617adc223b4c";

// Matches with base::Is, so an error wrapped with extra text still counts. A failed ASSERT leaves
// just this helper, and the calling test goes on.
void ExpectError(const base::Result<LinkBody>& result, const base::Error& want,
                 std::string_view name) {
  ASSERT_FALSE(result.ok()) << name;
  EXPECT_TRUE(base::Is(result.error(), want)) << name << ": " << result.error().Text();
}

TEST(LinkSeal, GoldenLinkTextAndEnvelope) {
  auto text = SealLink("correct horse", PointerBody(), FixedCrypto());
  ASSERT_TRUE(text.ok());
  // The first random fill of a new FixedCrypto is 0x11 and the second 0x22. The link uses both,
  // for salt then nonce, while the envelope below asks once and so has a nonce of 0x11.
  EXPECT_EQ(base::Hex(*base::FromBase64Url(*text)), kPointerLinkHex);
  // Opened with the default LinkCrypto, so the key FixedCrypto stretched must equal the one real
  // Argon2id gives.
  auto pointer = OpenLink(*text, "correct horse");
  ASSERT_TRUE(pointer.ok());
  EXPECT_EQ(*pointer, PointerBody());

  auto envelope = SealEnvelope(FullScopeBody(), PointerBody().envelope_key, FixedCrypto());
  ASSERT_TRUE(envelope.ok());
  EXPECT_EQ(base::Hex(*envelope), kEnvelopeHex);
  auto full = OpenEnvelope(*envelope, pointer->envelope_key);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(*full, FullScopeBody());
}

TEST(LinkSeal, SecretFollowsTheTextNotThePassword) {
  // Same password and body, but the default random source, so salt and nonce differ.
  auto a = SealLink("pw", PointerBody());
  auto b = SealLink("pw", PointerBody());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  ASSERT_TRUE(LinkSecret(*a) && LinkSecret(*b));
  EXPECT_EQ(*LinkSecret(*a), *LinkSecret(std::string(*a)));
  EXPECT_FALSE(*LinkSecret(*a) == *LinkSecret(*b));
  EXPECT_FALSE(LinkSecret(a->substr(0, 54)));  // 40 bytes: no room for salt and nonce
  EXPECT_FALSE(LinkSecret("not a link!"));

  auto link = PointerBody().grant.link;
  RendezvousKey here = LinkRendezvousKey(*LinkSecret(*a), link);
  EXPECT_EQ(here.pub, LinkRendezvousKey(*LinkSecret(*a), link).pub);
  // The link id is the same, so the difference comes from the secret.
  EXPECT_NE(here.pub, LinkRendezvousKey(*LinkSecret(*b), link).pub);
}

TEST(LinkSeal, OpeningFailures) {
  int stretches = 0;
  auto crypto = FixedCrypto(&stretches);
  std::string text = *SealLink("right", PointerBody(), crypto);
  auto raw = *base::FromBase64Url(text);
  // Starts from the untouched bytes each time, so a case differs from the good link in one byte.
  auto with_byte = [&](size_t at, uint8_t value) {
    auto changed = raw;
    changed[at] = value;
    return base::Base64UrlEncode(changed);
  };
  ExpectError(OpenLink(text, "wrong"), ErrWrongLinkPassword, "wrong password");
  // Byte 5 lies in the salt, at 1 to 16; the key comes out different, which looks the same as a
  // wrong password.
  ExpectError(OpenLink(with_byte(5, raw[5] ^ 1), "right"), ErrWrongLinkPassword, "salt changed");
  ExpectError(OpenLink(with_byte(0, 4), "right"), ErrNotUsableLink, "form byte 4");
  ExpectError(OpenLink(base::Base64UrlEncode(std::span(raw).first(40)), "right"), ErrNotUsableLink,
              "40 bytes");

  auto not_base64 = OpenLink(text + "=", "right");
  ExpectError(not_base64, ErrNotUsableLink, "padding");
  EXPECT_TRUE(not_base64.error().Text().starts_with("vsync: not a usable share link: "));

  stretches = 0;
  // Every character is valid Base64, so it is the length that is refused, and the count of 0 shows
  // this happened before stretching.
  ExpectError(OpenLink(std::string(kMaxLinkInput + 1, 'A'), "right", crypto), ErrNotUsableLink,
              "oversized");
  EXPECT_EQ(stretches, 0);
}

TEST(LinkSeal, RandomSourceFailurePassesThrough) {
  const base::Error dry = base::Error::New("entropy ran dry");
  LinkCrypto failing = FixedCrypto();
  // Replaces the random source alone. SealLink then stops at its salt, before stretching, and
  // SealEnvelope at its nonce.
  failing.random = [&](std::span<uint8_t>) -> base::Result<void> { return dry; };
  auto text = SealLink("pw", PointerBody(), failing);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), dry);
  auto envelope = SealEnvelope(FullScopeBody(), PointerBody().envelope_key, failing);
  ASSERT_FALSE(envelope.ok());
  EXPECT_EQ(envelope.error(), dry);
}

TEST(LinkEnvelope, RefusesPointersOtherFormsAndOtherKeys) {
  const base::Key32 key = PointerBody().envelope_key;
  auto sealed = SealEnvelope(PointerBody(), key);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error(), ErrNotUsableLink);

  auto good = *SealEnvelope(FullScopeBody(), key);
  auto form3 = good;
  form3[0] = 3;
  // One byte short of the 25-byte head.
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + 24);
  auto flipped = good;
  flipped.back() ^= 1;
  // The oversized case starts with a valid form byte of 1, so the size is what refuses it.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    base::Key32 key;
  } cases[] = {
      {"form byte 3", form3, key},
      {"24 bytes", cut, key},
      {"changed tag", flipped, key},
      {"another key", good, base::Key32(testing::Filled<32>(1))},
      {"oversized", std::vector<uint8_t>(kMaxLinkInput + 1, 1), key},
  };
  for (const auto& c : cases) ExpectError(OpenEnvelope(c.bytes, c.key), ErrNotUsableLink, c.name);

  LinkBody huge = FullScopeBody();
  // 65535 still fits a two-byte length, but with the 25-byte head and 16-byte tag the envelope
  // would take at least 65576 bytes, over the limit of 65536.
  huge.realm_claim.assign(65535, 1);
  EXPECT_EQ(SealEnvelope(huge, key).error(), ErrNotUsableLink);
  EXPECT_EQ(SealLink("pw", huge, FixedCrypto()).error(), ErrNotUsableLink);
}

TEST(LinkEnvelope, ChunkKeyNamesAReservedEnvelopeNote) {
  LinkID link{testing::Filled<16>(0x1D)};
  ChunkKey key = EnvelopeChunkKey(link);
  // The reserved start f01de401, then ENVL as 454e564c, then the first 8 bytes of the link id.
  EXPECT_EQ(base::Hex(key.note), "f01de401454e564c1d1d1d1d1d1d1d1d");
  EXPECT_EQ(key.hash, base::Sha256Parts({base::Bytes("tavry/link-envelope-key"), link.bytes}));
  EXPECT_TRUE(IsLinkEnvelope(key.note));
  EXPECT_TRUE(IsReserved(key.note));
  EXPECT_FALSE(IsLinkEnvelope(PersonDocID(link.bytes)));
}

}  // namespace
}  // namespace tavry::vsync
