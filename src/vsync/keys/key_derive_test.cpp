// Every derivation of the keyring as fixed inputs to fixed outputs. The expected values were
// computed once, independently, with Python's hmac/hashlib and the cryptography package.
#include "vsync/keys/key_derive.h"

#include <gtest/gtest.h>

#include "vsync/keys/key_deletion.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::vsync {
namespace {

using namespace testing;
using base::Hex;

// The table pins the exact bytes of each derivation, so a changed label, part order or integer
// width fails here. Two values appear twice on purpose: kind 5 must give the asset key even with
// note generation 9, and kind 1 must give the note key of generation 2.
TEST(KeyDerive, FixedInputsGiveFixedOutputs) {
  base::Key32 master = Key(0);
  // Most rows hang from this key, so a fault in ScopeDerive fails many of them at once; look at
  // the "home key 0" row first.
  base::Key32 home0 = ScopeDerive("tavry", 0, master, kVault);
  RendezvousKey rz = DeriveRendezvousKey(home0);
  AdminKeyPair admin = AdminKeyFrom(master);
  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"home key 0", Hex(home0),
       "6cd29f8863c6003ad77e576e6c43f8313b496c80e923c96329d47140f58882e4"},
      {"home key 3", Hex(ScopeDerive("tavry", 3, master, kVault)),
       "cb7d748dc6c5baad3fa5c59bfe8491b3153aa5685b31a6b6dbe1f0fb7196c4d9"},
      {"note key", Hex(NoteKey("tavry", 2, home0, kNote)),
       "85b2aebc282e1941150dfe4912ba701dec51af78f4eac0a0491b3a25d03ce18c"},
      {"asset key", Hex(AssetKey("tavry", home0, kNote)),
       "e7d838f3f219ff6c053d068f6bf6801d62a82a3be72c158399d14bc5446545ce"},
      {"asset kind ignores note gen", Hex(DeriveContentKey("tavry", 5, 9, home0, kNote)),
       "e7d838f3f219ff6c053d068f6bf6801d62a82a3be72c158399d14bc5446545ce"},
      {"change kind takes note key", Hex(DeriveContentKey("tavry", 1, 2, home0, kNote)),
       "85b2aebc282e1941150dfe4912ba701dec51af78f4eac0a0491b3a25d03ce18c"},
      {"discovery", Hex(DiscoveryOf(home0)),
       "e019385eef1e085ae1391e69bfe697347281728125c8d724ece6dc0b09f79b12"},
      {"scope under home", Hex(ScopeDerive("tavry", 4, home0, kScope)),
       "cbe7f1bb758d17544f687732cde11373852cac3cfbade19d97ef431b83c6a21c"},
      {"scope manifest id", Hex(ScopeDocID("tavry/scope-manifest", kScope, ScopeDocPrefix("SCPE"))),
       "f01de401534350453f4d1e2a634963b7"},
      {"owner tag", Hex(NoteOwnerTag(kScope, kNote)), "5d14dd3018274809be47caaa12419956"},
      {"scope box", Hex(ScopeBox(home0).pub),
       "fe624806e71de3382449582da3365ea3e60a19903062c4668cb0c5fadc6d9e14"},
      {"rendezvous key", Hex(rz.pub),
       "ddf4225c29526301f00e0762836fe03b32bcaa70a26a624f6ce8fdb6a5e4ed5c"},
      {"admin key", Hex(admin.pub),
       "b242ee5e4bda5d0fc479625e8f589622710f14af8d15e28d4c0a71a7d210faa5"},
      {"segment 2", Hex(SegmentKey(rz, 2).pub),
       "3fa6f46ab0e54f0bea909a76124ef4659c5c4c27dbd41006c520ad3526f8d508"},
      {"bucket id", Hex(BucketID(admin.pub, rz.ID())),
       "51464a5794e60345806e173e7b17e5df37268c8d84567743a1049d66097f8ae2"},
      {"managers destroy key", Hex(ManagersDestroyKey(master, Seq<32>(0)).pub),
       "e7ede507801632d4a9d584f9be710435d2fe657ec7d3e45e3ae30ec69dc9a3c5"},
      {"sync tag", Hex(SyncTagWith("tavry/x", base::Bytes("ab"), base::Bytes("cd"), master)),
       "465a155249ae4d8d8b15ce322c56b651dab8b7e29ae7144cf1378f847e0bf64c"},
      {"proof", Hex(rz.Prove("put", base::Bytes("nonce"))),
       "d3a83ae9f007ab43e5cfc98a0395d155b8ce80f39202d99b3a2a157bfa9fcbf8e543b9aa92b165a857b0d48b67"
       "ee8e95f6e1c30437450ae0b837f8037e81f907"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // Swapping the two ids must change the tag, so their order is part of the result.
  EXPECT_NE(Hex(NoteOwnerTag(kNote, kScope)), Hex(NoteOwnerTag(kScope, kNote)));
}

// Covers the fallbacks of BucketID and SegmentKey, then the ways a proof can be refused.
TEST(Rendezvous, BucketIdsSegmentsAndProofs) {
  RendezvousKey rz = DeriveRendezvousKey(Key(1));
  // One byte short of a key: like an empty admin key, it makes BucketID return the rendezvous id
  // unchanged.
  std::vector<uint8_t> short_admin(31, 1);
  EXPECT_EQ(BucketID({}, rz.ID()), rz.ID());
  EXPECT_EQ(BucketID(short_admin, rz.ID()), rz.ID());
  // Segment 0 and negative numbers stand for the rendezvous key itself; derived segments start at
  // 1.
  EXPECT_EQ(SegmentKey(rz, 0).pub, rz.pub);
  EXPECT_EQ(SegmentKey(rz, -3).pub, rz.pub);
  EXPECT_NE(SegmentKey(rz, 1).pub, SegmentKey(rz, 2).pub);
  // Derivation is repeatable, so a segment key can be worked out again from the rendezvous key and
  // the number.
  EXPECT_EQ(SegmentKey(rz, 1).pub, SegmentKey(rz, 1).pub);

  auto proof = rz.Prove("put", base::Bytes("nonce"));
  EXPECT_TRUE(VerifyProofWith(rz.pub, "put", base::Bytes("nonce"), proof).ok());
  // The proof stays the same and one input changes per row. A different purpose or different data
  // fails verification, while empty data or a 31-byte key is refused with the other message.
  struct Case {
    std::string purpose, data;
    size_t key_len;
    std::string error;
  } cases[] = {
      {"put ", "nonce", 32, "vsync: the proof does not verify"},
      {"admin:put", "nonce", 32, "vsync: the proof does not verify"},
      {"put", "noncf", 32, "vsync: the proof does not verify"},
      {"put", "", 32, "vsync: this rendezvous is not a verification key"},
      {"put", "nonce", 31, "vsync: this rendezvous is not a verification key"},
  };
  for (const Case& c : cases) {
    auto r = VerifyProofWith(base::ByteSpan(rz.pub).first(c.key_len), c.purpose,
                             base::Bytes(c.data), proof);
    // Stops the test here on an unexpected success, because the next line needs an error to read.
    ASSERT_FALSE(r.ok()) << c.purpose;
    EXPECT_EQ(r.error().Text(), c.error) << c.purpose;
  }
  // The second argument comes before the first in the text: A0 onwards, then 00 onwards, then the
  // note.
  EXPECT_EQ(MoveIntoPurpose(Seq<32>(0), Seq<32>(0xA0), kNote),
            "move-into:" + Hex(Seq<32>(0xA0)) + ":" + Hex(Seq<32>(0)) + ":" + Hex(kNote));
}

TEST(KeyWraps, SealToAndOpenFrom) {
  base::Key32 scope_key = Key(3), content = Key(9);
  auto a = *SealTo(scope_key, content), b = *SealTo(scope_key, content);
  // 24 bytes of nonce, 32 of sealed key and a 16-byte authentication tag make 72.
  EXPECT_EQ(a.size(), 72u);
  // Sealing the same key twice gives different wraps, so wraps cannot be compared to find out
  // whether they hold the same key; both still open to it.
  EXPECT_NE(a, b);
  EXPECT_TRUE(*OpenFrom(a, scope_key) == content);
  EXPECT_TRUE(*OpenFrom(b, scope_key) == content);
  // A valid seal of 31 bytes under the same label is still refused.
  std::array<uint8_t, 24> nonce{};
  // Built by hand in the layout of a real wrap, nonce first and then the sealed bytes. It comes to
  // 24 + 31 + 16 = 71 bytes.
  std::vector<uint8_t> short_wrap(nonce.begin(), nonce.end());
  auto sealed31 = base::XChaChaSeal(base::ByteSpan(content).first(31),
                                    base::Bytes("tavry/note-key-wrap"), nonce, scope_key.span());
  short_wrap.insert(short_wrap.end(), sealed31.begin(), sealed31.end());
  // The three cases are a wrap cut to 23 bytes, too short even for the nonce; a whole wrap opened
  // with the wrong key; and the 31-byte content. They share one error text.
  for (const auto& [wrap, key] :
       {std::pair{std::vector<uint8_t>(a.begin(), a.begin() + 23), scope_key}, std::pair{a, Key(4)},
        std::pair{short_wrap, scope_key}}) {
    auto r = OpenFrom(wrap, key);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "vsync: malformed chunk");
  }
}

// Follows a notice signed by the admin key and one signed by a certified delegate, then a set of
// notices that must be refused.
TEST(Deletion, NoticesAndCertificates) {
  RendezvousKey admin = DeriveRendezvousKey(Key(1)), delegate = DeriveRendezvousKey(Key(2)),
                other = DeriveRendezvousKey(Key(3));
  Hash32 bucket = Seq<32>(7), bucket2 = Seq<32>(8);
  std::string by_admin = SignDeletion(admin, 1700000000000, false, bucket, {});
  // Values left at their default are omitted from the JSON, yet the notice verifies below, so the
  // reader must restore the same `false` that was signed.
  EXPECT_EQ(by_admin.find("\"files\""), std::string::npos);
  EXPECT_EQ(by_admin.find("\"cert\""), std::string::npos);
  EXPECT_TRUE(VerifyDeletion(by_admin, admin.pub, bucket).ok());
  EXPECT_EQ(VerifyDeletion(by_admin, admin.pub, bucket)->at, 1700000000000);

  // The certificate is put together by hand, bucket in bytes 0 to 31 and delegate key in 32 to 63,
  // with its purpose spelled out. This pins the format without relying on CertifyDestroy.
  std::array<uint8_t, 64> cert_data;
  std::copy(bucket.begin(), bucket.end(), cert_data.begin());
  std::copy(delegate.pub.begin(), delegate.pub.end(), cert_data.begin() + 32);
  auto cert = admin.Prove("tavry/destroy-delegate/v1", cert_data);
  EXPECT_TRUE(VerifyDestroyCert(admin.pub, delegate.pub, cert, bucket));
  // The bucket is part of the signed data, so a certificate for one bucket gives no right over
  // another.
  EXPECT_FALSE(VerifyDestroyCert(admin.pub, delegate.pub, cert, bucket2));
  EXPECT_FALSE(VerifyDestroyCert(admin.pub, delegate.pub, {}, bucket));
  // A time of 5 is enough, since the check only asks for a value above 0.
  std::string by_delegate = SignDeletion(delegate, 5, true, bucket, cert);
  EXPECT_TRUE(VerifyDeletion(by_delegate, admin.pub, bucket).ok());

  // `from` must occur in `s`; otherwise find gives npos and replace throws.
  auto tamper = [](std::string s, std::string_view from, std::string_view to) {
    return s.replace(s.find(from), from.size(), to);
  };
  std::string padded = by_admin;
  // The spaces go in before the closing brace, where JSON allows them, so the text still parses
  // and its signature still holds. Only the limit of 1024 bytes is left to refuse it.
  padded.insert(padded.size() - 1, std::string(1025 - padded.size(), ' '));
  // Removing "files" makes it read as false, so the last signed byte turns from 1 to 0 and the
  // signature fails. The certificate row fails because the certificate names the delegate's key,
  // not the signer's. The time 0 row is properly signed by the admin and fails on the time alone.
  const std::string refused[] = {
      padded,                                              // 1025 bytes, valid signature
      tamper(by_delegate, "\"files\":true,", ""),          // files changed
      tamper(by_admin, "1700000000000", "1700000000001"),  // time changed
      SignDeletion(delegate, 5, false, bucket, {}),        // delegate without certificate
      SignDeletion(other, 5, false, bucket, cert),         // certificate for another key
      SignDeletion(admin, 0, false, bucket, {}),           // time 0
      "",
      "{",
  };
  // Each row must give the same text, whether it fails on size, parsing, time, certificate or
  // signature.
  for (const std::string& n : refused) {
    auto r = VerifyDeletion(n, admin.pub, bucket);
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error().Text(), "vsync: the deletion notice does not verify");
  }
  // The notice itself is unchanged; the bucket given by the caller enters the signed bytes, so it
  // verifies for the first bucket only.
  EXPECT_FALSE(VerifyDeletion(by_admin, admin.pub, bucket2).ok());
}

}  // namespace
}  // namespace tavry::vsync
