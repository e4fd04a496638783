// A phrase's slot at the dev node, driven as the person's devices drive it: claimed, filled by two
// devices, rotated, and read back on a fresh device that knows only the phrase.
#include <gtest/gtest.h>

#include <string>

#include "cloudproto/recovery_records.h"
#include "cloudproto/service_codes.h"
#include "cloudproto/services.h"
#include "devnode/devnode_process_test_util.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/recovery_keys.h"
#include "vsync/person/recovery_words.h"

namespace tavry::vsync {
namespace {

namespace cp = tavry::cloudproto;
using devnode::testing::DevNode;

// Opens a new connection for each request, so nothing carries over between calls except what the
// node itself keeps. A refusal by the node comes back as the error, whose text the tests compare.
base::Result<cp::RecoveryResp> Ask(const DevNode& node, const cp::RecoveryReq& req) {
  auto conn = devnode::testing::Service(node.Address("tcp"), cp::Service::kRecovery);
  if (!conn) return base::Error::New("no connection to the node");
  return cp::Recovery(*conn, req);
}

gob::Bytes Vec(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Expects the 64-byte form, seed then public key, and returns the second half.
PubKey SignPub(const base::SecretArray<64>& priv) {
  PubKey pub;
  std::copy(priv.begin() + 32, priv.end(), pub.begin());
  return pub;
}

PersonSet SetNamed(uint8_t vault_id, const std::string& name, int64_t updated_at = 1) {
  PersonSet set;
  VaultEntry vault;
  vault.vault_id = VaultID{vault_id};
  vault.name = name;
  vault.updated_at = updated_at;
  set.vaults.push_back(vault);
  return set;
}

// What a device of the person does with a phrase record and its own set.
struct Writer {
  // A test may replace `record` after a rotation; the requests below read their writer key and
  // generation from it at the time of the call. Each takes `at` from the caller, so a test decides
  // the order the node sees.
  PhraseKeys keys;
  RecoveryPhrase record;
  DeviceID device{};

  // Signed by the phrase's key, not the writer's. The signature names generation 1 outright while
  // `gen` comes from the record, so call this before the record is rotated.
  cp::RecoveryReq Claim(int64_t at) const {
    return cp::RecoveryReq{.kind = "claim",
                           .address = record.address,
                           .pub = record.sign_pub,
                           .at = at,
                           .sig = Vec(keys.SignClaim(record.WriterPub(), 1, at)),
                           .writer = Vec(record.WriterPub()),
                           .gen = record.writer_gen};
  }
  // Sealing draws fresh random bytes, so two seals of one set differ. The part is therefore sealed
  // once, and the same bytes are signed and sent. The fingerprint comes from the set before
  // sealing.
  cp::RecoveryReq PutPart(const PersonSet& set, int64_t at) const {
    std::vector<uint8_t> part = *SealRecoveryPart(record, device, set);
    Hash32 fp = RecoveryFingerprint(record, set);
    Signature64 sig =
        SignPutPart(record.WriterKey(), record.writer_gen, at, part, record.address, device, fp);
    return cp::RecoveryReq{.kind = "putpart",
                           .address = record.address,
                           .at = at,
                           .blob = part,
                           .sig = Vec(sig),
                           .gen = record.writer_gen,
                           .part = device,
                           .fp = fp};
  }
  // `next` must come from record.Rotated(): its previous writer is then the current one, whose
  // signature the chain needs, and PrevWriterKey() has a value to dereference. This leaves
  // `record` as it was, so the caller switches to `next` itself.
  cp::RecoveryReq Rotate(const RecoveryPhrase& next, int64_t at) const {
    return cp::RecoveryReq{.kind = "rotate",
                           .address = record.address,
                           .at = at,
                           .sig = Vec(SignRotate(*next.PrevWriterKey(), next.WriterPub(),
                                                 next.writer_gen, at, record.address)),
                           .writer = Vec(next.WriterPub()),
                           .gen = next.writer_gen};
  }
};

// Recovery on a fresh device: parts count only when the node's writers chain to the phrase and
// the writer it names is the chain's last; each part must be signed by the writer of its
// generation. A first-version blob is read only when no part is held.
base::Result<PersonSet> Recover(const DevNode& node, std::string_view phrase) {
  TAVRY_ASSIGN_OR_RETURN(PhraseKeys keys, PhraseKeysFromPhrase(phrase));
  // A node that holds no slot for the phrase refuses "getparts".
  base::Result<cp::RecoveryResp> held =
      Ask(node, cp::RecoveryReq{.kind = "getparts", .address = keys.Address()});
  PersonSet recovered;
  // A failed call counts the same as a slot without parts: both go on to the first-version blob.
  if (held.ok() && !held->parts.empty()) {
    const cp::RecoveryResp& slot = *held;
    std::vector<WriterLink> chain;
    for (const cp::RecoveryLink& link : slot.chain) {
      // The copies below write into fixed arrays of 32 and 64 bytes, so the sizes have to be
      // checked first.
      if (link.writer.size() != 32 || link.sig.size() != 64) return ErrPartNotOpened;
      WriterLink& w = chain.emplace_back();
      std::copy(link.writer.begin(), link.writer.end(), w.writer.begin());
      std::copy(link.sig.begin(), link.sig.end(), w.signature.begin());
      w.gen = link.gen;
      w.at = link.at;
    }
    // The order matters: an empty chain fails the first test, so chain.back() is reached only when
    // there is a last link.
    if (!WriterChainHolds(SignPub(keys.SignKey()), keys.Address(), chain) ||
        slot.writer != Vec(chain.back().writer)) {
      return base::Error::New("the node's writer does not chain to the phrase");
    }
    for (const cp::RecoveryPart& part : slot.parts) {
      // Looking the writer up by the part's own generation keeps parts from before a rotation
      // readable: a part of generation 1 is checked against writer 1 even when the chain ends at
      // writer 2.
      auto link = std::find_if(chain.begin(), chain.end(),
                               [&](const WriterLink& w) { return w.gen == part.gen; });
      if (link == chain.end() || !VerifyPutPart(link->writer, part.gen, part.at, part.blob,
                                                keys.Address(), part.part, part.fp, part.sig)) {
        // A part with an unknown generation or a bad signature is passed over and the others still
        // count. A signed part that then fails to open ends the whole recovery with its error.
        continue;
      }
      TAVRY_ASSIGN_OR_RETURN(PersonSet set, keys.OpenPart(part.blob, part.part));
      recovered.Merge(set);
    }
    return recovered;
  }
  // Derived only here because it costs a second Argon2id run, which a phrase with parts never
  // needs.
  TAVRY_ASSIGN_OR_RETURN(RecoveryKeys first, RecoveryFromPhrase(phrase));
  TAVRY_ASSIGN_OR_RETURN(cp::RecoveryResp blob,
                         Ask(node, cp::RecoveryReq{.kind = "get", .address = first.Address()}));
  if (blob.blob.empty()) return base::Error::New("nothing to recover");
  return first.Open(blob.blob);
}

// Both writers start from one record and so share the seed of writer 1: either may sign until one
// of them rotates. Their device ids differ, which gives each its own part in the slot.
struct PhraseSlot {
  std::string phrase = NewPhrase();
  Writer a, b;
  PhraseSlot() {
    PhraseKeys keys = *PhraseKeysFromPhrase(phrase);
    RecoveryPhrase record = *keys.NewRecord(1700000000000, cloudproto::DeviceID{{0xA}});
    a = Writer{keys, record, DeviceID{0xA}};
    b = Writer{keys, record, DeviceID{0xB}};
  }
};

// The error text is evaluated only when the check fails, so error() isn't called on a good result.
void ExpectOk(const base::Result<cp::RecoveryResp>& resp) {
  EXPECT_TRUE(resp.ok()) << resp.error().Text();
}

TEST(RecoveryNode, TwoDevicesFillARotatedSlotThatAFreshDeviceRecovers) {
  DevNode node({});
  ASSERT_TRUE(node.ready());
  PhraseSlot slot;
  ExpectOk(Ask(node, slot.a.Claim(1000)));
  ExpectOk(Ask(node, slot.a.PutPart(SetNamed(1, "from a"), 1001)));
  ExpectOk(Ask(node, slot.b.PutPart(SetNamed(2, "from b, first"), 1002)));
  // The same request time again: 1001 is not after 1002, the time of b's put.
  auto replayed = Ask(node, slot.a.PutPart(SetNamed(1, "from a"), 1001));
  ASSERT_FALSE(replayed.ok());
  EXPECT_EQ(replayed.error().Text(), "recovery: a write no later than the slot's last");

  // Rotated changes nothing at the node; the slot moves to generation 2 only with the request that
  // follows.
  RecoveryPhrase next = *slot.b.record.Rotated();
  ExpectOk(Ask(node, slot.b.Rotate(next, 1003)));
  // 1004 is later than the rotation's 1003, so the time is fine and only a's old generation is
  // refused.
  auto old_writer = Ask(node, slot.a.PutPart(SetNamed(1, "from a"), 1004));
  ASSERT_FALSE(old_writer.ok()) << "the writer before the rotation may not write";
  EXPECT_EQ(old_writer.error().Text(), "recovery: not the slot's next writer generation");
  // Without this, b would go on signing as generation 1 and be refused as a was.
  slot.b.record = next;
  ExpectOk(Ask(node, slot.b.PutPart(SetNamed(2, "from b", 2), 1005)));

  auto recovered = Recover(node, slot.phrase);
  ASSERT_TRUE(recovered.ok()) << recovered.error().Text();
  // Two vaults mean that a's part outlived the rotation, and the name "from b" that b's second put
  // took the place of its first.
  ASSERT_EQ(recovered->vaults.size(), 2u);
  EXPECT_EQ(recovered->Vault(VaultID{1})->name, "from a") << "a's part under the first writer";
  EXPECT_EQ(recovered->Vault(VaultID{2})->name, "from b") << "b's part under the new writer";
}

TEST(RecoveryNode, AForeignWriterIsRefusedAndPartsWinOverAStaleBlob) {
  DevNode foreign({"--foreign-writer"});
  ASSERT_TRUE(foreign.ready());
  PhraseSlot slot;
  ExpectOk(Ask(foreign, slot.a.Claim(1000)));
  ExpectOk(Ask(foreign, slot.a.PutPart(SetNamed(1, "from a"), 1001)));
  // The node accepted the claim and the put, so the refusal comes from the reader's own check of
  // the chain.
  auto refused = Recover(foreign, slot.phrase);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "the node's writer does not chain to the phrase");

  DevNode stale({"--stale-recovery"});
  ASSERT_TRUE(stale.ready());
  RecoveryKeys first = *RecoveryFromPhrase(slot.phrase);
  PubKey first_pub = SignPub(first.SignKey());
  // Two puts at rising times with different names, so the name read back tells which blob the node
  // served.
  for (int64_t at : {1, 2}) {
    std::vector<uint8_t> blob = *first.Seal(SetNamed(1, at == 1 ? "old" : "newer"));
    ExpectOk(Ask(stale, cp::RecoveryReq{.kind = "put",
                                        .address = first.Address(),
                                        .pub = Vec(first_pub),
                                        .at = at,
                                        .blob = blob,
                                        .sig = Vec(first.SignPut(at, blob))}));
  }
  auto served = Recover(stale, slot.phrase);
  ASSERT_TRUE(served.ok()) << served.error().Text();
  EXPECT_EQ(served->vaults[0].name, "old") << "this node serves the first blob ever put";
  // The same phrase now also gets a second-version slot on this node, under another address. The
  // old blob is still there, so reading "from a" shows that parts are preferred.
  ExpectOk(Ask(stale, slot.a.Claim(1000)));
  ExpectOk(Ask(stale, slot.a.PutPart(SetNamed(1, "from a"), 1001)));
  auto parts = Recover(stale, slot.phrase);
  ASSERT_TRUE(parts.ok()) << parts.error().Text();
  EXPECT_EQ(parts->vaults[0].name, "from a");
}

}  // namespace
}  // namespace tavry::vsync
