/*
 * Tests the sync values without a document: the filter, the message that carries filters, and the
 * per-peer state. Round trips show that reading undoes writing, fixed byte strings pin the wire
 * form, and malformed inputs must fail with an error that names the field.
 */
#include <gtest/gtest.h>

#include "crdt/encoding/leb128.h"
#include "crdt/sync/state.h"

namespace tavry::crdt::sync {
namespace {

// Bytes differ by seed and by position, so swapped or shifted hashes do not compare equal.
ChangeHash Hash(uint8_t seed) {
  ChangeHash h;
  for (size_t i = 0; i < h.bytes.size(); i++) h.bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return h;
}

TEST(Bloom, SizesAndMembership) {
  BloomFilter empty = BloomFilter::FromHashes({});
  EXPECT_TRUE(empty.bits().empty());
  EXPECT_TRUE(empty.ToBytes().empty());
  EXPECT_FALSE(empty.ContainsHash(Hash(1)));
  std::vector<ChangeHash> three{Hash(1), Hash(2), Hash(3)};
  EXPECT_EQ(BloomFilter::FromHashes(three).bits().size(), 4u);  // 30 bits rounded up

  std::vector<ChangeHash> in;
  // 200 entries make 2000 bits, or 250 bytes.
  for (uint8_t i = 0; i < 200; i++) in.push_back(Hash(i));
  BloomFilter f = BloomFilter::FromHashes(in);
  BloomFilter back = BloomFilter::FromBytes(f.ToBytes()).value();
  int false_hits = 0;
  for (int i = 0; i < 200; i++) {
    EXPECT_TRUE(back.ContainsHash(in[i]));
    ChangeHash other = in[i];
    // Bytes 0 and 5 feed the first two probe numbers, x and y, so the changed hash takes another
    // path through the bits. The limit of 20 in 200 leaves wide room above the expected rate.
    other.bytes[0] ^= 0x55;
    other.bytes[5] ^= 0x11;
    false_hits += back.ContainsHash(other) ? 1 : 0;
  }
  EXPECT_LT(false_hits, 20);
}

TEST(Bloom, MalformedBytes) {
  Bytes good = BloomFilter::FromHashes(std::vector<ChangeHash>{Hash(1), Hash(2)}).ToBytes();
  // Two entries need 20 bits, so 3 bytes; one is cut off.
  Bytes short_bits(good.begin(), good.end() - 1);
  Bytes huge_claim;  // 2^32-1 entries in a few bytes
  encoding::AppendULEB128(huge_claim, UINT32_MAX);
  encoding::AppendULEB128(huge_claim, 10);
  encoding::AppendULEB128(huge_claim, 7);
  // One entry of 10 bits needs the two bytes given, so the probe count of 100 is the only thing
  // wrong.
  Bytes many_probes{1, 10, 100, 0, 0};
  for (const Bytes& bad : {short_bits, huge_claim, many_probes, Bytes{0x80}}) {
    base::Result<BloomFilter> f = BloomFilter::FromBytes(bad);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().Text().rfind("bloom filter: ", 0), 0u);
  }
  // A filter without probes is never built here; read, it contains nothing.
  EXPECT_FALSE(BloomFilter::FromBytes(Bytes{1, 8, 0, 0xFF})->ContainsHash(Hash(1)));
}

TEST(Message, RoundTripAndFixedForms) {
  EXPECT_EQ(State().Encode(), (Bytes{0x43, 0x00}));
  Message first;
  first.have.push_back(Have{});
  // Version, no heads, no need, one have with an empty hash list and a filter of length 0, no
  // changes.
  EXPECT_EQ(first.Encode(), (Bytes{0x42, 0, 0, 1, 0, 0, 0}));

  Message m;
  m.heads = {Hash(1), Hash(2)};
  m.need = {Hash(3)};
  m.have.push_back(Have{.last_sync = {Hash(4)}, .bloom = BloomFilter::FromHashes(m.heads)});
  // The empty change must survive as a length of 0 and not vanish.
  m.changes = {Bytes{1, 2, 3}, Bytes{}};
  Message back = Message::Decode(m.Encode()).value();
  EXPECT_EQ(back.heads, m.heads);
  EXPECT_EQ(back.need, m.need);
  ASSERT_EQ(back.have.size(), 1u);
  EXPECT_EQ(back.have[0].last_sync, m.have[0].last_sync);
  EXPECT_EQ(back.have[0].bloom.ToBytes(), m.have[0].bloom.ToBytes());
  EXPECT_EQ(back.changes, m.changes);
  EXPECT_EQ(back.Encode(), m.Encode());
}

TEST(Message, HostileCountsFailBeforeAllocating) {
  // Builds a message of four counts, heads, need, have and changes in that order, all 0 but the
  // chosen one; -1 chooses none and gives a valid empty message.
  auto claim = [](int field, uint64_t count) {
    Bytes out{0x42};
    for (int i = 0; i < 4; i++) encoding::AppendULEB128(out, i == field ? count : 0);
    return out;
  };
  Bytes good = claim(-1, 0);
  ASSERT_TRUE(Message::Decode(good).ok());
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes cut_change = claim(-1, 0);
  // The last byte is the change count. A count of 1 passes the check, as one byte is left, and the
  // failure comes from the length 5.
  cut_change.back() = 1;
  cut_change.push_back(5);  // one change claiming 5 bytes, none there
  struct Case {
    Bytes input;
    std::string error;
  };
  for (const Case& t : std::vector<Case>{
           {claim(0, uint64_t{1} << 40), "sync message: heads: count exceeds the message"},
           {claim(1, 1000), "sync message: need: count exceeds the message"},
           {claim(2, uint64_t{1} << 60), "sync message: have: count exceeds the message"},
           {claim(3, UINT64_MAX), "sync message: changes: count exceeds the message"},
           {cut_change, "sync message: change: unexpected end of data"},
           {trailing, "sync message: trailing bytes"},
           {Bytes{}, "sync message: version: unexpected end of data"},
       }) {
    base::Result<Message> m = Message::Decode(t.input);
    ASSERT_FALSE(m.ok()) << t.error;
    EXPECT_EQ(m.error().Text(), t.error);
  }
}

TEST(State, ResetKeepsOnlySharedHeads) {
  State s;
  s.shared_heads = {Hash(1)};
  // Fills fields of each kind, so one that Reset forgot would show below.
  s.SetTheirState({Hash(2)}, {Hash(3)}, {Have{}});
  s.sent_hashes.insert(Hash(4));
  s.in_flight = s.have_responded = true;
  s.Reset();
  EXPECT_EQ(s.shared_heads, std::vector<ChangeHash>{Hash(1)});
  EXPECT_FALSE(s.TheirHeadsKnown() || s.TheirHaveKnown() || s.in_flight || s.have_responded);
  EXPECT_TRUE(s.their_heads.empty() && s.sent_hashes.empty());
}

}  // namespace
}  // namespace tavry::crdt::sync
