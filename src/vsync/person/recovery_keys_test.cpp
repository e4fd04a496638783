/*
 * Tests the recovery code from the bottom up: the word coding of phrases, the keys a phrase
 * derives, then the sealing, signatures and writer chain built on those keys. The derivation test
 * is the one that runs Argon2id here. The later tests build their key structs straight from
 * testing::KeyOf seeds, which keeps them quick and makes a second phrase just another seed.
 */
#include "vsync/person/recovery_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "base/crypto.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/recovery_words.h"

namespace tavry::vsync {
namespace {

// Takes literals only: the hex must be valid and no longer than PhraseBytes, because the result is
// dereferenced unchecked and copied without a bound.
PhraseBytes FromHex(std::string_view hex) {
  PhraseBytes out{};
  auto bytes = *base::FromHex(hex);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The last vector below pairs this phrase with its entropy, so the expected keys in the derivation
// test rest on an entropy already checked.
constexpr std::string_view kPhrase =
    "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic";

TEST(RecoveryWords, PublishedVectorsAndRoundTrips) {
  // Twelve words of 11 bits carry 132 bits: 128 of entropy and 4 of checksum. For all-zero entropy
  // the last word is seven zero bits and the checksum 0011, index 3 counted from zero, hence
  // "about" rather than a twelfth "abandon".
  const struct {
    std::string_view entropy, phrase;
  } vectors[] = {
      {"00000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "about"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
      {"9e885d952ad362caeb4efe34a8e91bd2", kPhrase},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(internal::PhraseFromEntropy(FromHex(v.entropy)), v.phrase);
    EXPECT_EQ(*PhraseEntropy(v.phrase), FromHex(v.entropy));
  }
  // Random phrases reach words and checksums that the fixed vectors don't. The ASSERT must come
  // before the comparison, which dereferences the entropy.
  for (int k = 0; k < 1000; ++k) {
    std::string phrase = NewPhrase();
    auto entropy = PhraseEntropy(phrase);
    ASSERT_TRUE(entropy.ok()) << phrase;
    EXPECT_EQ(internal::PhraseFromEntropy(*entropy), phrase);
  }
}

TEST(RecoveryWords, ReadsTypedPhrasesAndRefusesOthers) {
  const PhraseBytes want = FromHex("9e885d952ad362caeb4efe34a8e91bd2");
  // Case, leading and trailing space, tabs, doubled spaces and CRLF must not matter, nor must the
  // UTF-8 forms of U+00A0 and U+3000 that pasted text or an input method may leave between or
  // after words.
  for (std::string_view typed :
       {"  OZONE drill Grab fiber curtain grace pudding thank cruise elder eight picnic\n",
        "ozone\tdrill  grab\r\nfiber curtain grace pudding thank cruise elder eight picnic",
        "ozone\xC2\xA0"
        "drill grab fiber curtain grace pudding thank cruise elder eight "
        "picnic\xE3\x80\x80"}) {
    auto read = PhraseEntropy(typed);
    ASSERT_TRUE(read.ok()) << typed;
    EXPECT_EQ(*read, want);
  }
  // In turn: eleven words, thirteen, a word off the list, a listed word cut short, twelve listed
  // words whose checksum fails, and no text. One error text covers them all, so a caller can't
  // tell which rule failed.
  for (std::string_view bad : {
           "ozone drill grab fiber curtain grace pudding thank cruise elder eight",
           "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic ozone",
           "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnics",
           "ozon drill grab fiber curtain grace pudding thank cruise elder eight picnic",
           "ozone drill grab fiber curtain grace pudding thank cruise elder eight pizza",
           "",
       }) {
    auto refused = PhraseEntropy(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().Text(), "vsync: that is not a recovery phrase");
  }
}

// Vectors from Debian's python3-argon2 (hash_secret_raw, Argon2id, 3 passes, 65,536 KiB, 1 lane)
// and the standard Ed25519 and X25519 public keys of the derived seeds.
TEST(RecoveryKeys, DeriveTheSameKeysOnEveryDevice) {
  // One phrase gives the two versions different seeds and different addresses, so their slots at a
  // node never coincide for it.
  auto first = RecoveryFromPhrase(kPhrase);
  auto second = PhraseKeysFromPhrase(kPhrase);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(base::Hex(first->seed),
            "86c0831ebd07fa4c64be41bff442377a350f63a26962fb4011a5952cff76ecb6");
  EXPECT_EQ(base::Hex(second->seed),
            "cd88437767163e42e5b7584c2d9f188e1209257ebd7e8843c0e56e401f7aa2bd");
  EXPECT_EQ(base::Hex(first->Address()),
            "2fb2d2d12ffa04cac375304ec0a8d125281ee55d1c885715c121f17a12187e99");
  EXPECT_EQ(base::Hex(second->Address()),
            "2dea19d054dce804612b54b73a5276c3d63825b6302da2c1983d9c97ed4030a3");
  // SignKey holds the 32-byte seed and then the public key, so the public half starts at offset
  // 32.
  EXPECT_EQ(base::Hex(std::span(second->SignKey().begin() + 32, 32)),
            "55a34e83c7f3869a64056416c02e3dd2eb22e21c0e1e94abdc419bba5172d78e");
  EXPECT_EQ(base::Hex(second->Box().pub),
            "ca10f081f39b296eccd48ec07aa4c04fecc5e36af23ab26e3909e64b8c386d5a");
  EXPECT_EQ(base::Hex(second->Box().priv),
            "05167c887a3b6d4e447ed9fef9157f4e0c9d65038e712e172fec21c56b6fe530");
  EXPECT_EQ(RecoveryFromPhrase("not a phrase").error(), ErrNotAPhrase);
}

TEST(RecoveryKeys, BlobsAndPartsOpenUnderTheirPhraseOnly) {
  const RecoveryKeys first{testing::KeyOf(1)};
  const PhraseKeys second{testing::KeyOf(2)}, other{testing::KeyOf(3)};
  const PersonSet set = testing::FullPersonSet();
  auto blob = first.Seal(set);
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(first.Open(*blob)->Fingerprint(), set.Fingerprint());
  // Byte 4 is the version, right after the four bytes of "PREC". `newer` is copied from the cut
  // blob, so it is just as short.
  std::vector<uint8_t> short_blob(blob->begin(), blob->begin() + 29), newer = short_blob;
  newer[4] = 2;
  EXPECT_EQ(first.Open(short_blob).error(), ErrBlobNotOpened);
  // The key is wrong and the blob is cut, yet the newer version is what gets reported: it is
  // judged before length and key, so an older build can tell "newer" from "wrong phrase".
  EXPECT_EQ(RecoveryKeys{testing::KeyOf(9)}.Open(newer).error(), ErrNewerBlob);
  EXPECT_EQ(RecoveryKeys{testing::KeyOf(9)}.Open(*blob).error(), ErrBlobNotOpened);

  RecoveryPhrase record = *second.NewRecord(1700000000000, cloudproto::DeviceID{{4}});
  EXPECT_EQ(record.address, second.Address());
  EXPECT_EQ(record.writer_gen, 1u);
  EXPECT_TRUE(record.Live());
  const DeviceID part_id{4}, other_id{5};
  auto part = SealRecoveryPart(record, part_id, set);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(second.OpenPart(*part, part_id)->Fingerprint(), set.Fingerprint());
  // The box key fits here. The refusal comes from the part id sealed inside, which keeps one
  // device's part from being served as another's.
  EXPECT_EQ(second.OpenPart(*part, other_id).error(), ErrPartNotOpened);
  EXPECT_EQ(other.OpenPart(*part, part_id).error(), ErrPartNotOpened);

  const uint8_t version2[] = {2};
  // A part's version lies inside the seal, unlike a blob's, so this one has to be sealed to the
  // right box key to be seen at all. It carries no set, which shows that the version is judged
  // before any decoding.
  std::vector<uint8_t> newer_plain =
      base::Concat({base::Bytes("PRC2"), version2, record.address, part_id});
  EXPECT_EQ(second.OpenPart(base::SealedBoxSeal(newer_plain, record.box_pub), part_id).error(),
            ErrNewerPart);
}

TEST(RecoveryKeys, SignaturesCheckAndWritersChainToThePhrase) {
  const PhraseKeys keys{testing::KeyOf(2)};
  const PubKey address = keys.Address();
  const base::SecretArray<64> sign_key = keys.SignKey();
  PubKey phrase_pub;
  std::copy(sign_key.begin() + 32, sign_key.end(), phrase_pub.begin());
  RecoveryPhrase gen1 = *keys.NewRecord(1, cloudproto::DeviceID{{4}});
  RecoveryPhrase gen2 = *gen1.Rotated();
  // The phrase's key signs link 1. Link 2 is signed with gen2.PrevWriterKey(), which is gen 1's
  // writer key because Rotated moved that seed to prev_writer.
  std::vector<WriterLink> chain = {
      {gen1.WriterPub(), 1, 10, keys.SignClaim(gen1.WriterPub(), 1, 10)},
      {gen2.WriterPub(), 2, 20,
       SignRotate(*gen2.PrevWriterKey(), gen2.WriterPub(), 2, 20, address)},
  };
  EXPECT_TRUE(WriterChainHolds(phrase_pub, address, chain));
  RecoveryPhrase gen3 = *gen2.Rotated();
  EXPECT_EQ(gen3.writer_gen, 3u);
  EXPECT_EQ(gen3.prev_writer, gen2.writer);
  EXPECT_FALSE(gen1.PrevWriterKey().has_value());
  EXPECT_TRUE(Retired(std::nullopt));
  // Every field stays right and only the signer changes, so the signature check alone must refuse
  // this chain.
  std::vector<WriterLink> foreign = chain;
  foreign[1].signature =
      SignRotate(base::Ed25519Random().priv, gen2.WriterPub(), 2, 20, address);  // not gen 1's
  EXPECT_FALSE(WriterChainHolds(phrase_pub, address, foreign));
  std::vector<WriterLink> skipping = chain;
  skipping[1].gen = 3;
  EXPECT_FALSE(WriterChainHolds(phrase_pub, address, skipping));
  // An empty chain has no writer 1 and doesn't hold, so a caller may use chain.back() once this
  // function has returned true.
  EXPECT_FALSE(WriterChainHolds(phrase_pub, address, {}));

  std::vector<uint8_t> part = {1, 2, 3};
  Hash32 fp = RecoveryFingerprint(gen2, testing::FullPersonSet());
  auto sig = SignPutPart(gen2.WriterKey(), 2, 30, part, address, DeviceID{4}, fp);
  EXPECT_TRUE(VerifyPutPart(gen2.WriterPub(), 2, 30, part, address, DeviceID{4}, fp, sig));
  // Each refusal changes one thing from the good call: the time, the writer's key, then a key one
  // byte short, which must give false rather than be read past its end.
  EXPECT_FALSE(VerifyPutPart(gen2.WriterPub(), 2, 31, part, address, DeviceID{4}, fp, sig));
  EXPECT_FALSE(VerifyPutPart(gen1.WriterPub(), 2, 30, part, address, DeviceID{4}, fp, sig));
  EXPECT_FALSE(VerifyPutPart(base::ByteSpan(gen2.WriterPub()).first(31), 2, 30, part, address,
                             DeviceID{4}, fp, sig));
  EXPECT_NE(RecoveryFingerprint(gen1, testing::FullPersonSet()), fp) << "keyed by the writer";
  auto drop = SignDropAllAsWriter(gen2.WriterKey(), 40, address);
  EXPECT_TRUE(VerifyDropAll(gen2.WriterPub(), 40, address, drop));
  // The address is part of the signed message, so a drop signed for one slot doesn't verify for
  // another.
  EXPECT_FALSE(VerifyDropAll(gen2.WriterPub(), 40, PubKey{}, drop));
}

}  // namespace
}  // namespace tavry::vsync
