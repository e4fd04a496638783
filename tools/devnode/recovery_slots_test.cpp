// The node's recovery slots: who may write each kind, what a refusal says, what survives the
// node's death, and the fault switches that make it an older or a broken node.
#include "devnode/recovery_slots.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "cloudproto/services.h"
#include "devnode/devnode_process_test_util.h"
#include "vsync/person/person_set.h"
#include "vsync/person/personal_state.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::devnode {
namespace {

namespace cp = tavry::cloudproto;

gob::Bytes Vec(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Fresh on each call, so phrases, and the data folder named from it, differ between runs.
base::Key32 RandomSeed() {
  base::Key32 seed;
  base::RandomBytes(seed.mutable_span());
  return seed;
}

// A slot key of the person mailbox or a first-version blob: its own put and drop.
struct SlotKey {
  // Members are initialised in the order they are declared, so the key has to come before the
  // address derived from it.
  base::Ed25519Pair key = base::Ed25519Random();
  vsync::PubKey address = vsync::RecoveryAddress(key.pub);

  // The signature covers the time and the blob but not the `address` field, so a test can change
  // that field afterwards and still have a signature that holds.
  cp::RecoveryReq Put(int64_t at, std::vector<uint8_t> blob) const {
    return {.kind = "put",
            .address = address,
            .pub = Vec(key.pub),
            .at = at,
            .blob = blob,
            .sig = Vec(vsync::SignSlotPut(key.priv, at, blob))};
  }
};

// A phrase slot and its writer, as a device of the person drives it.
struct PhraseSlot {
  // Has to stay above `record`, which is made from it.
  vsync::PhraseKeys keys{RandomSeed()};
  vsync::RecoveryPhrase record = *keys.NewRecord(1, cp::DeviceID{{0xA}});

  // `by` signs and gives the public key, while the address stays that of `record`. Passing another
  // phrase's keys therefore builds a claim whose address does not match its key.
  cp::RecoveryReq Claim(int64_t at, const vsync::PhraseKeys& by) const {
    vsync::PubKey pub;
    base::SecretArray<64> sign = by.SignKey();
    // A 64-byte Ed25519 secret key holds the seed in its first half and the public key in its
    // second.
    std::copy(sign.begin() + 32, sign.end(), pub.begin());
    return {.kind = "claim",
            .address = record.address,
            .pub = Vec(pub),
            .at = at,
            .sig = Vec(by.SignClaim(record.WriterPub(), record.writer_gen, at)),
            .writer = Vec(record.WriterPub()),
            .gen = record.writer_gen};
  }
  // The writer key and the generation are passed separately, so a test can get either one wrong
  // alone. `device` names the part: the same value replaces a part, another adds one.
  cp::RecoveryReq PutPart(int64_t at, size_t size, const base::SecretArray<64>& writer,
                          uint32_t gen, uint8_t device = 0xA) const {
    std::vector<uint8_t> part(size, 0x5A);
    cp::DeviceID id{{device}};
    vsync::Hash32 fp{};
    return {.kind = "putpart",
            .address = record.address,
            .at = at,
            .blob = part,
            .sig = Vec(vsync::SignPutPart(writer, gen, at, part, record.address, id, fp)),
            .gen = gen,
            .part = id,
            .fp = fp};
  }
  // `by` is the writer being replaced and signs; `next` supplies the new writer and its
  // generation.
  cp::RecoveryReq Rotate(int64_t at, const base::SecretArray<64>& by,
                         const vsync::RecoveryPhrase& next) const {
    return {
        .kind = "rotate",
        .address = record.address,
        .at = at,
        .sig = Vec(vsync::SignRotate(by, next.WriterPub(), next.writer_gen, at, record.address)),
        .writer = Vec(next.WriterPub()),
        .gen = next.writer_gen};
  }
  // Carries no generation, so a replaced writer is caught by its signature here, while its
  // "putpart" already fails on the generation.
  cp::RecoveryReq DropAll(int64_t at, const base::SecretArray<64>& by) const {
    return {.kind = "dropall",
            .address = record.address,
            .at = at,
            .sig = Vec(vsync::SignDropAllAsWriter(by, at, record.address))};
  }
};

// All rows run in order on one node, and later ones depend on what earlier ones left behind: the
// put at 10 makes the one at 9 too old, and the rotation at 13 makes the first writer's key
// useless. A row cannot be moved or removed without checking those after it.
TEST(RecoverySlots, EachKindIsWrittenOnlyByTheSlotsKey) {
  auto slots = *RecoverySlots::Open(Faults{}, "");
  SlotKey mine, other;
  PhraseSlot phrase;
  vsync::PhraseKeys stranger{RandomSeed()};
  const vsync::RecoveryPhrase next = *phrase.record.Rotated();
  const base::SecretArray<64> writer = phrase.record.WriterKey();
  const base::SecretArray<64> intruder = base::Ed25519Random().priv;

  // Still correctly signed by `mine`; only the address is another's, so the address check has to
  // catch it.
  cp::RecoveryReq wrong_address = mine.Put(5, {1});
  wrong_address.address = other.address;
  // The reverse case: key and address match, and only the signature comes from another key.
  cp::RecoveryReq another_key = mine.Put(5, {1});
  another_key.sig = Vec(vsync::SignSlotPut(other.key.priv, 5, std::vector<uint8_t>{1}));
  cp::RecoveryReq claim_elsewhere = phrase.Claim(10, phrase.keys);
  claim_elsewhere.address = other.address;

  struct Row {
    const char* what;
    cp::RecoveryReq req;
    std::string err;
    // Zero except where a put meets a newer or equal write, as that refusal reports the held time.
    int64_t at = 0;  // the answer's
  };
  // Each refused request is wrong in one respect, so that it reaches the check it is meant for.
  // The part over the limit, for example, has the right writer, generation and a later time, and
  // fails on its size alone.
  const Row rows[] = {
      {"put before a claim is a slot of its own", mine.Put(10, {1, 2, 3}), ""},
      {"put by another key", another_key, "recovery: the signature does not hold"},
      {"put at another's address", wrong_address,
       "recovery: the address is not that of the signing key"},
      {"put at the held time", mine.Put(10, {4}), "a newer write is held", 10},
      {"put before the held time", mine.Put(9, {4}), "a newer write is held", 10},
      {"put of a blob of the limit", mine.Put(11, std::vector<uint8_t>(kMaxRecoverySlot, 7)), ""},
      {"put one byte over", mine.Put(12, std::vector<uint8_t>(kMaxRecoverySlot + 1, 7)),
       "recovery: the slot would hold over 1048576 bytes"},
      {"putpart before a claim", phrase.PutPart(10, 8, writer, 1),
       "nothing is claimed at that address"},
      {"claim by another phrase", phrase.Claim(10, stranger),
       "recovery: the address is not that of the signing key"},
      {"claim at another address", claim_elsewhere,
       "recovery: the address is not that of the signing key"},
      {"claim by the phrase", phrase.Claim(10, phrase.keys), ""},
      {"claim not later than the standing one", phrase.Claim(10, phrase.keys),
       "recovery: a write no later than the slot's last"},
      {"putpart by the writer", phrase.PutPart(11, 8, writer, 1), ""},
      {"putpart at a wrong generation", phrase.PutPart(12, 8, writer, 2),
       "recovery: not the slot's next writer generation"},
      {"putpart by another key", phrase.PutPart(12, 8, intruder, 1),
       "recovery: the signature does not hold"},
      {"putpart replayed", phrase.PutPart(11, 8, writer, 1),
       "recovery: a write no later than the slot's last"},
      {"putpart over the part limit", phrase.PutPart(12, kMaxRecoveryPart + 1, writer, 1),
       "recovery: a part over 262144 bytes"},
      {"rotate by a non-writer", phrase.Rotate(13, intruder, next),
       "recovery: the signature does not hold"},
      {"rotate by the writer", phrase.Rotate(13, writer, next), ""},
      {"putpart under the old writer", phrase.PutPart(14, 8, writer, 1),
       "recovery: not the slot's next writer generation"},
      {"putpart under the new writer", phrase.PutPart(14, 8, next.WriterKey(), 2, 0xB), ""},
      {"dropall by the old writer", phrase.DropAll(15, writer),
       "recovery: the signature does not hold"},
      {"an unknown kind", cp::RecoveryReq{.kind = "list"}, "unknown recovery request"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the results of the rest.
  for (const Row& row : rows) {
    cp::RecoveryResp resp = slots->Answer(row.req);
    EXPECT_EQ(resp.err, row.err) << row.what;
    EXPECT_EQ(resp.at, row.at) << row.what;
  }

  cp::RecoveryResp blob = slots->Answer({.kind = "get", .address = mine.address});
  EXPECT_EQ(blob.blob.size(), kMaxRecoverySlot);
  // The oversized put at 12 was refused and must not have moved the time on from 11.
  EXPECT_EQ(blob.at, 11);
  // A put and a claim were refused at this address, and neither may have left anything there.
  EXPECT_TRUE(slots->Answer({.kind = "get", .address = other.address}).blob.empty());
  cp::RecoveryResp parts = slots->Answer({.kind = "getparts", .address = phrase.record.address});
  EXPECT_EQ(parts.gen, 2u);
  EXPECT_EQ(parts.writer, Vec(next.WriterPub()));
  // One part is from before the rotation, by device 0xA at 11, and one from after it, by 0xB at
  // 14: a rotation keeps the parts of the earlier writer.
  EXPECT_EQ(parts.parts.size(), 2u);
  // The claim and the one rotation.
  EXPECT_EQ(parts.chain.size(), 2u);
  // 16 is later than the last accepted write, the part at 14; the new writer signs, as the old one
  // was just refused.
  EXPECT_EQ(slots->Answer(phrase.DropAll(16, next.WriterKey())).err, "");
  // The request succeeds with an empty list because dropping the parts leaves the claim standing.
  EXPECT_TRUE(slots->Answer({.kind = "getparts", .address = phrase.record.address}).parts.empty());
  EXPECT_EQ(slots->Answer({.kind = "getparts", .address = other.address}).err,
            "nothing is claimed at that address");
}

TEST(RecoverySlots, ASlotKeepsAtMost64Parts) {
  auto slots = *RecoverySlots::Open(Faults{}, "");
  PhraseSlot phrase;
  ASSERT_EQ(slots->Answer(phrase.Claim(10, phrase.keys)).err, "");
  const base::SecretArray<64> writer = phrase.record.WriterKey();
  for (uint8_t d = 0; d < kMaxRecoveryParts; ++d) {
    // Every part has the same time, 11, which passes because a time is compared only with that of
    // the part it replaces.
    ASSERT_EQ(slots->Answer(phrase.PutPart(11, 16, writer, 1, d)).err, "") << int{d};
  }
  // The loop used the ids 0 to 63, so id 64 would be the 65th part.
  EXPECT_EQ(slots->Answer(phrase.PutPart(11, 16, writer, 1, kMaxRecoveryParts)).err,
            "recovery: the slot keeps at most 64 parts");
  // A device that has a part replaces it.
  EXPECT_EQ(slots->Answer(phrase.PutPart(12, 16, writer, 1, 3)).err, "");
}

TEST(RecoverySlots, FaultSwitchesMakeAnOlderOrARefusingNode) {
  SlotKey mine;
  Faults older;
  // Kinds missing from the list are answered as unknown, as by a node that predates them.
  older.recovery_kinds = {"put", "get"};
  auto old_node = *RecoverySlots::Open(older, "");
  EXPECT_EQ(old_node->Answer(mine.Put(1, {1})).err, "");
  EXPECT_EQ(old_node->Answer({.kind = "getparts", .address = mine.address}).err,
            "unknown recovery request");

  Faults refusing;
  refusing.refuse_recovery_kind = "put";
  refusing.refuse_recovery_text = "the node is full";
  auto full = *RecoverySlots::Open(refusing, "");
  EXPECT_EQ(full->Answer(mine.Put(1, {1})).err, "the node is full");
  // Only the named kind is refused. Nothing was stored, so this reads an empty slot, which is no
  // error.
  EXPECT_EQ(full->Answer({.kind = "get", .address = mine.address}).err, "");

  // The same switches given on the command line: the kinds are split at commas, and the refusal at
  // "=" into its kind and its text, which may contain spaces.
  const std::string_view args[] = {"--recovery-kinds", "put,get", "--refuse-recovery",
                                   "claim=no more claims", "--silent-recovery"};
  base::Result<Options> parsed = ParseOptions(args);
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_EQ(parsed->faults.recovery_kinds, (std::vector<std::string>{"put", "get"}));
  EXPECT_EQ(parsed->faults.refuse_recovery_kind, "claim");
  EXPECT_EQ(parsed->faults.refuse_recovery_text, "no more claims");
  EXPECT_TRUE(parsed->faults.silent_recovery);
  // Without "=" there is no telling kind from text, so parsing has to fail.
  const std::string_view bad[] = {"--refuse-recovery", "no kind"};
  EXPECT_FALSE(ParseOptions(bad).ok());
}

// Opens a new connection for each request and so goes through the running node process, where the
// tests above call `RecoverySlots` directly.
base::Result<cp::RecoveryResp> Ask(const testing::DevNode& node, const cp::RecoveryReq& req) {
  auto conn = testing::Service(node.Address("tcp"), cp::Service::kRecovery);
  if (!conn) return base::Error::New("no connection to the node");
  return cp::RecoveryAnswer(*conn, req);
}

TEST(RecoverySlots, SigkillAndARestartOnTheDataKeepEverySlot) {
  // A random name keeps runs from finding each other's slots.
  const std::string data = (std::filesystem::temp_directory_path() /
                            ("recovery-slots-" + base::Hex(RandomSeed().span())))
                               .string();
  SlotKey mine;
  PhraseSlot phrase;
  {
    // Lives in a scope of its own, so that it is gone before the second node opens the same
    // folder.
    testing::DevNode node({"--data", data});
    ASSERT_TRUE(node.ready());
    ASSERT_EQ(Ask(node, mine.Put(10, {1, 2, 3}))->err, "");
    ASSERT_EQ(Ask(node, phrase.Claim(10, phrase.keys))->err, "");
    ASSERT_EQ(Ask(node, phrase.PutPart(11, 8, phrase.record.WriterKey(), 1))->err, "");
    // SIGKILL cannot be caught, so the node gets no chance to save anything on its way out. What
    // the second node finds was written while the first was still serving.
    node.Kill(SIGKILL);
  }
  testing::DevNode node({"--data", data});
  ASSERT_TRUE(node.ready());
  base::Result<cp::RecoveryResp> blob = Ask(node, {.kind = "get", .address = mine.address});
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(blob->blob, (gob::Bytes{1, 2, 3}));
  // The held time came back too: the write before is still refused.
  EXPECT_EQ(Ask(node, mine.Put(10, {4}))->err, "a newer write is held");
  base::Result<cp::RecoveryResp> parts =
      Ask(node, {.kind = "getparts", .address = phrase.record.address});
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->parts.size(), 1u);
  // The claim came back as well; without it "getparts" would be refused.
  EXPECT_EQ(parts->chain.size(), 1u);
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace tavry::devnode
