/*
 * Tests the envelope format, the signature binding, sealing and opening, the verdicts on arriving
 * changes, and the chunk inspection helpers. The envelope tests work on raw bytes built from one
 * fixed author with two heads, so their offsets and sizes depend on that author. The later tests
 * mostly go through a fixture that ties a real device key, signer, ring and author index together.
 * Its key directory starts empty, and tests that need a known author publish the key themselves.
 */
#include "vsync/changes/envelope.h"

#include <gtest/gtest.h>

#include "vsync/changes/change_authority.h"
#include "vsync/changes/change_seal.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using testing::kDevice;
using testing::kNote;
using testing::Seq;

const ChunkKey kKey{kNote, Seq<32>(1)};

// The two heads add 64 bytes to each envelope and message, which the sizes in the tests below
// count on. Changing their number means changing those sizes.
Attribution Author(Provenance prov = {}) {
  return Attribution{kDevice, Seq<16>(30), {Seq<32>(60), Seq<32>(90)}, false, std::move(prov)};
}

// Member order matters: `signer` is built from `key`, and `sealing` takes pointers to `ring`,
// `signer` and `authors`, so it has to come last. A copied Fixture would still seal through the
// members of the original.
struct Fixture {
  vident::DeviceKey key = *vident::NewDeviceKey();
  DeviceSigner signer{kDevice, Seq<16>(30), key};
  DeviceKeys keys;
  AuthorIndex authors;
  KeyringPtr ring = testing::OwnerRing().ring;
  ChangeSealing sealing{ring.get(), &signer, &authors, {}, {}};
};

TEST(Envelope, RoundTripAndVersion) {
  std::vector<uint8_t> change = {1, 2, 3};
  Signature sig = Seq<64>(7);
  // The second provenance has an empty field and characters that the JSON escapes, so the round
  // trip covers both.
  for (const Provenance& prov : {Provenance{}, Provenance{"agent", "r1", "", "x<&>"}}) {
    auto bytes = EncodeEnvelope(sig, change, Author(prov));
    EXPECT_EQ(bytes[1], prov.IsZero() ? 2 : 3);
    auto env = DecodeEnvelope(bytes);
    ASSERT_TRUE(env.ok()) << env.error().Text();
    EXPECT_EQ(env->attribution, Author(prov));
    EXPECT_TRUE(std::equal(env->signature.begin(), env->signature.end(), sig.begin()));
    EXPECT_EQ(std::vector<uint8_t>(env->change.begin(), env->change.end()), change);
  }
  // The exact text matters because these bytes are signed: the empty "r" is left out and "<" is
  // escaped.
  EXPECT_EQ(ProvenanceJson({"a", "", "p", "<"}), R"({"c":"a","p":"p","v":"\u003c"})");
  // A provenance of empty fields is no provenance: no "P" section in the binding.
  EXPECT_EQ(EnvelopeMessage(kKey, Author()).size(), 97u + 64);
}

TEST(Envelope, MalformedInputs) {
  // Builds a version 3 envelope around any text by keeping the first 100 bytes of a plain one and
  // adding L, the text and a zeroed signature. The sizes always agree, so a refusal comes from L
  // or from the JSON itself.
  auto v3 = [](std::string json) {
    auto bytes = EncodeEnvelope({}, {}, Author());
    bytes[1] = 3;
    std::vector<uint8_t> out(bytes.begin(),
                             bytes.begin() + 36 + 32 * 2);  // fixed part and two heads
    out.push_back(uint8_t(json.size() >> 8));
    out.push_back(uint8_t(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    out.resize(out.size() + 64);
    return out;
  };
  auto truncated = EncodeEnvelope({}, {}, Author());
  // One byte short of the 164 that two heads and a signature need.
  truncated.resize(36 + 64 + 63);
  auto many_heads = EncodeEnvelope({}, {}, Author());
  // 255 heads would need 36 + 8160 + 64 = 8260 bytes, while the payload holds 164.
  many_heads[35] = 255;
  auto v4 = EncodeEnvelope({}, {}, Author());
  v4[1] = 4;
  auto zero_len = v3("");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const base::Error& want;
  } cases[] = {
      {"35 bytes", std::vector<uint8_t>(35, 'V'), ErrNoSignature},
      {"no V", std::vector<uint8_t>(200, 'W'), ErrNoSignature},
      {"version 4", v4, ErrUnrecognizedChunk},
      {"signature cut", truncated, ErrMalformedEnvelope},
      {"head count past the payload", many_heads, ErrMalformedEnvelope},
      {"L = 0", zero_len, ErrMalformedEnvelope},
      {"L = 1025", v3(R"({"c":")" + std::string(1017, 'a') + "\"}"), ErrMalformedEnvelope},
      {"empty object", v3("{}"), ErrMalformedEnvelope},
      {"not JSON", v3("{\"c\""), ErrMalformedEnvelope},
      {"number field", v3(R"({"c":1})"), ErrMalformedEnvelope},
  };
  for (const Case& c : cases) {
    auto env = DecodeEnvelope(c.bytes);
    ASSERT_FALSE(env.ok()) << c.name;
    EXPECT_TRUE(base::Is(env.error(), c.want)) << c.name << ": " << env.error().Text();
  }
  // The accepted side of the limit: 8 + 1016 = 1024 bytes of JSON, one less than the "L = 1025"
  // case above.
  EXPECT_TRUE(DecodeEnvelope(v3(R"({"c":")" + std::string(1016, 'a') + "\"}")).ok());
}

TEST(Envelope, SignatureBindsEveryAttributedField) {
  Fixture f;
  Attribution who = Author({"agent", "", "", ""});
  Signature sig = f.signer.Sign(EnvelopeMessage(kKey, who), kNote);
  // The unmodified pair has to verify first, or the failures below would prove nothing.
  ASSERT_TRUE(VerifyChangeSignature(f.key.pub, sig, kKey, who));
  // Each entry alters a single field. The head case touches the last byte of the second head,
  // which shows that the signature covers the list to its end.
  std::vector<std::pair<const char*, std::function<void(ChunkKey&, Attribution&)>>> flips = {
      {"attested", [](ChunkKey&, Attribution& a) { a.attested = true; }},
      {"device", [](ChunkKey&, Attribution& a) { a.device[3] ^= 1; }},
      {"user", [](ChunkKey&, Attribution& a) { a.user[0] ^= 1; }},
      {"head", [](ChunkKey&, Attribution& a) { a.manifest[1][31] ^= 1; }},
      {"provenance", [](ChunkKey&, Attribution& a) { a.prov.client = "agenu"; }},
      {"note", [](ChunkKey& k, Attribution&) { k.note[0] ^= 1; }},
      {"hash", [](ChunkKey& k, Attribution&) { k.hash[9] ^= 1; }},
  };
  for (auto& [name, flip] : flips) {
    // Fresh copies for each flip keep changes from piling up, which could hide a field the
    // signature does not cover.
    ChunkKey k = kKey;
    Attribution a = who;
    flip(k, a);
    EXPECT_FALSE(VerifyChangeSignature(f.key.pub, sig, k, a)) << name;
  }
  std::vector<uint8_t> short_key(31), long_key(33);
  EXPECT_FALSE(VerifyChangeSignature(short_key, sig, kKey, who));
  EXPECT_FALSE(VerifyChangeSignature(long_key, sig, kKey, who));
}

TEST(ChangeSeal, SealOpenAndRecordTheAuthor) {
  Fixture f;
  std::vector<uint8_t> change = {9, 8, 7, 6};
  auto chunk = SealChange(f.sealing, change, kKey);
  ASSERT_TRUE(chunk.ok()) << chunk.error().Text();
  AuthorIndex fresh;
  // The reader has no signer, as opening needs none, and its index starts empty, so the author
  // found below can only have come out of the envelope.
  ChangeSealing reader{f.ring.get(), nullptr, &fresh, {}, {}};
  auto opened = OpenChange(reader, *chunk, kKey);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->kind, kKindChange);
  EXPECT_EQ(opened->payload, change);
  ASSERT_TRUE(fresh.Get(kKey).has_value());
  EXPECT_EQ(fresh.Get(kKey)->device, kDevice);

  // A byte of the sealed chunk flipped: the ring refuses it and the store is told.
  int failures = 0;
  reader.on_auth_failure = [&] { ++failures; };
  (*chunk)[chunk->size() - 1] ^= 1;
  EXPECT_FALSE(OpenChange(reader, *chunk, kKey).ok());
  EXPECT_EQ(failures, 1);

  // Seals the change again because the first chunk was altered above.
  auto inspected = InspectChunk(*f.ring, *SealChange(f.sealing, change, kKey), kKey);
  EXPECT_FALSE(inspected.error.has_value());
  EXPECT_TRUE(inspected.result.is_signed);
  EXPECT_EQ(inspected.result.change, change);
}

TEST(ChangeSeal, RefusedBeforeSigning) {
  Fixture f;
  ChangeSealing no_signer{f.ring.get(), nullptr, &f.authors, {}, {}};
  EXPECT_TRUE(base::Is(SealChange(no_signer, {}, kKey).error(), ErrNoIdentity));
  // {"c":"..."} is 8 bytes around the text.
  f.signer.SetProvenance({std::string(1016, 'a'), "", "", ""});
  EXPECT_TRUE(SealChange(f.sealing, {}, kKey).ok());
  f.signer.SetProvenance({std::string(1017, 'a'), "", "", ""});
  // A key of its own, since the successful seal above already recorded an author under kKey.
  ChunkKey other{kNote, Seq<32>(2)};
  EXPECT_TRUE(base::Is(SealChange(f.sealing, {}, other).error(), ErrProvenanceTooLong));
  // The length check returns before the author is recorded, so a refused change leaves no entry.
  EXPECT_FALSE(f.authors.Get(other).has_value());
}

TEST(ChangeSeal, WhatIsSignedIsWhatVerifiersRebuild) {
  Fixture f;
  f.keys.Publish(kDevice, f.key.pub);
  // Invalid UTF-8 in a provenance, and more manifest heads than the count byte holds.
  f.signer.SetProvenance({"agent\xff", "", "", ""});
  // The count byte stops at 255, so the signer must sign the shortened list, not all 300 heads.
  f.signer.SetManifest(Heads(300, Seq<32>(5)));
  auto chunk = *SealChange(f.sealing, std::vector<uint8_t>{1}, kKey);
  auto payload = f.ring->Open(chunk, kKey)->payload;
  auto env = *DecodeEnvelope(payload);
  EXPECT_EQ(env.attribution.manifest.size(), kMaxManifestHeads);
  EXPECT_EQ(env.attribution.prov.client, "agent\xef\xbf\xbd");
  // The message is rebuilt from the decoded attribution. This would fail if the signer had signed
  // the raw \xff byte or the full manifest.
  EXPECT_TRUE(VerifyEnvelope(&f.keys, env.signature, kKey, env.attribution).ok());
}

TEST(ChangeAuthority, UnknownAuthorsAreHeldNeverPassed) {
  Fixture f;
  KnownAuthors authority(f.keys);
  auto chunk = *SealChange(f.sealing, std::vector<uint8_t>{1}, kKey);
  // Kept in a local because `env` holds views into it.
  auto payload = f.ring->Open(chunk, kKey)->payload;
  auto env = *DecodeEnvelope(payload);
  int bad = 0;
  auto on_bad = [&](const ChunkKey&, const Attribution&) { ++bad; };
  // No key is published for the device yet, so the change is held; the next line expects the same
  // with no key directory at all.
  EXPECT_EQ(JudgeArrivedChange(&f.keys, authority, kKey, env, on_bad), Verdict::kHold);
  EXPECT_EQ(JudgeArrivedChange(nullptr, authority, kKey, env, on_bad), Verdict::kHold);
  f.keys.Publish(kDevice, f.key.pub);
  EXPECT_EQ(JudgeArrivedChange(&f.keys, authority, kKey, env, on_bad), Verdict::kAllow);
  f.keys.Publish(kDevice, vident::NewDeviceKey()->pub);  // another key: the signature fails
  EXPECT_EQ(JudgeArrivedChange(&f.keys, authority, kKey, env, on_bad), Verdict::kRefuse);
  // Only the refusal reports a bad signature; the two holds and the allowed change do not.
  EXPECT_EQ(bad, 1);
}

TEST(ChunkInspect, HeadsAndHeavyChanges) {
  std::vector<uint8_t> chunk = {'V', 'L', 'T', '4', 3, 0x01, 0x02, 0x00, 0x05};
  // After the four magic bytes come the kind (3) and two big-endian 16-bit numbers: 01 02 is
  // 0x0102 and 00 05 is 5.
  EXPECT_EQ(ReadChunkHead(chunk), (ChunkHead{3, 0x0102, 5}));
  chunk[3] = '5';
  EXPECT_FALSE(ReadChunkHead(chunk).has_value());
  EXPECT_FALSE(ReadChunkHead(base::ByteSpan(chunk).first(8)).has_value());

  ChunkKey key{Seq<16>(222), Seq<32>(1)};
  // A change of exactly kHeavyChange does not count as heavy. One byte more returns true the first
  // time and false on the repeat, so the function keeps state between calls; a test reusing this
  // key could see a different answer.
  EXPECT_FALSE(NoteHeavyCommit(kHeavyChange, key));
  EXPECT_TRUE(NoteHeavyCommit(kHeavyChange + 1, key));
  EXPECT_FALSE(NoteHeavyCommit(kHeavyChange + 1, key));
}

}  // namespace
}  // namespace tavry::vsync
