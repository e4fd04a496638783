/*
 * Tests three things that describe a note's history: the snapshot record, the in-memory NoteGraph
 * and the graph file that persists it. The record and file tests encode, decode and compare, then
 * feed in damaged bytes and check which error comes back. The graph tests build small histories by
 * filling `deps` by hand and ask for heads, samples, missing changes and descendants. Small
 * helpers make hashes from numbers, so expected values can be written out directly.
 */
#include "vsync/docstore/snapshot_record.h"

#include <gtest/gtest.h>

#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/graph_file.h"

namespace tavry::vsync {
namespace {

// The hash depends on `n` alone, so Meta(1, 0).hash names the same change as Meta(1, 1000).
crdt::ChangeMeta Meta(uint8_t n, int64_t time, std::vector<crdt::ChangeHash> deps = {}) {
  crdt::ChangeMeta m;
  m.hash.bytes.fill(n);
  m.time = time;
  m.message = "m" + std::to_string(n);
  m.deps = std::move(deps);
  return m;
}

TEST(SnapshotRecord, EncodingsAndRoundTrip) {
  // The bytes are version 1, no entries and an empty document.
  EXPECT_EQ(EncodeSnapshotClock({}, {}, false, std::nullopt), (std::vector<uint8_t>{1, 0, 0}));
  // Version 2 with only the cut flag: an empty clock adds neither its flag nor a table.
  EXPECT_EQ(EncodeSnapshotClock({}, {}, true, SnapshotClock{}), (std::vector<uint8_t>{2, 1, 0, 0}));
  SnapshotClock clock{{std::string(8, 'a') + "x", 5}, {std::string(8, 'a') + "y", 9}, {"b", 2}};
  auto with_clock = EncodeSnapshotClock({}, {}, true, clock);
  // The second byte is the flags: cut and clock table.
  EXPECT_EQ(with_clock[1], 3);
  auto back = DecodeSnapshotClock(with_clock);
  ASSERT_TRUE(back.ok());
  // Actors sharing their first 8 bytes appear once, with the larger counter.
  EXPECT_EQ(*back->clock, (SnapshotClock{{std::string(8, 'a'), 9},
                                         {std::string("b") + std::string(7, '\0'), 2}}));
  // The same bytes hold a table, but a caller that did not ask for it gets none.
  EXPECT_FALSE(DecodeSnapshot(with_clock, false)->clock.has_value());

  crdt::ChangeHash outside;
  outside.bytes.fill(0xEE);
  // Times that fall and go below zero give the deltas 1000, -100 and -905. The second change has
  // one dependency inside the list, written as an index, and one outside it, written as a hash.
  std::vector<crdt::ChangeMeta> metas = {Meta(1, 1000), Meta(2, 900, {Meta(1, 0).hash, outside}),
                                         Meta(3, -5, {Meta(2, 0).hash})};
  std::vector<uint8_t> doc = {9, 8, 7};
  auto rec = DecodeSnapshot(EncodeSnapshotClock(metas, doc, false, clock), true);
  ASSERT_TRUE(rec.ok()) << rec.error().Text();
  EXPECT_FALSE(rec->cut);
  EXPECT_FALSE(rec->clock.has_value());  // version 1 carries no clock
  EXPECT_EQ(rec->document, doc);
  ASSERT_EQ(rec->metas.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rec->metas[i].hash, metas[i].hash);
    EXPECT_EQ(rec->metas[i].time, metas[i].time);
    EXPECT_EQ(rec->metas[i].message, metas[i].message);
    EXPECT_EQ(rec->metas[i].deps, metas[i].deps);
  }
}

TEST(SnapshotRecord, MalformedInputs) {
  std::vector<uint8_t> forward = {1, 1};
  forward.insert(forward.end(), 32, 1);
  // After the hash come a zero time delta, an empty message, one dependency with index 1, and an
  // empty document. No entry precedes it, so index 1 points at the entry itself.
  forward.insert(forward.end(), {0, 0, 1, 1, 0});  // entry 0 names itself
  // Ends with a 10-byte document; dropping the last byte leaves 9 where the length promises 10.
  auto good = EncodeSnapshotClock({Meta(1, 5)}, std::vector<uint8_t>(10, 1), false, std::nullopt);
  // The entry count 0xFF 0xFF 0x03 reads as 65535 against an input of four bytes, and the clock
  // count 0x7F as 127 against five.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string want;
  } cases[] = {
      {"version 3", {3, 0, 0}, "vsync: malformed snapshot envelope: version 3"},
      {"forward dependency", forward, "vsync: malformed snapshot envelope: forward dependency"},
      {"empty", {}, "vsync: malformed snapshot envelope"},
      {"count past the input", {1, 0xFF, 0xFF, 0x03}, "vsync: malformed snapshot envelope"},
      {"varint of 11 bytes", std::vector<uint8_t>(11, 0x80), "vsync: malformed snapshot envelope"},
      {"document cut short", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "vsync: malformed snapshot envelope"},
      {"clock count past the input", {2, 3, 0, 0, 0x7F}, "vsync: malformed snapshot envelope"},
  };
  for (const Case& c : cases) {
    auto got = DecodeSnapshot(c.bytes, true);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
    EXPECT_TRUE(base::Is(got.error(), ErrMalformedSnapshot)) << c.name;
  }
}

// The number goes in high byte first, so byte order of the hashes is numeric order. The set last
// byte keeps H(0) from being all zeros.
Hash32 H(uint32_t n) {
  Hash32 h{};
  for (int i = 0; i < 4; ++i) h[i] = uint8_t(n >> (24 - 8 * i));
  h[31] = 1;
  return h;
}
DepList L(std::vector<Hash32> v) {
  return std::make_shared<const std::vector<Hash32>>(std::move(v));
}

TEST(NoteGraph, HeadsSampleMissingAndCover) {
  NoteGraph empty;
  EXPECT_TRUE(empty.CurrentHeads().empty());
  EXPECT_TRUE(empty.Sample().empty());
  EXPECT_TRUE(empty.Missing({}).empty());

  // A linear history of 10,000 changes: the sample is 13 ancestors at powers of two.
  NoteGraph line;
  line.deps[H(0)] = L({});
  for (uint32_t i = 1; i < 10000; ++i) line.deps[H(i)] = L({H(i - 1)});
  EXPECT_EQ(line.CurrentHeads(), Heads{H(9999)});
  Heads sample = line.Sample();
  ASSERT_EQ(sample.size(), 13u);
  // The sample leaves out the head itself: it starts one step back at H(9998) and ends 4096 steps
  // back at H(5903).
  for (size_t k = 0; k < 13; ++k) EXPECT_EQ(sample[k], H(9999 - (1u << k)));
  EXPECT_TRUE(line.Missing({H(9999)}).empty());
  // Knowing H(9997) implies knowing its ancestors, so only the two newer changes are missing,
  // newest first.
  EXPECT_EQ(line.Missing({H(9997)}), (Heads{H(9999), H(9998)}));

  // Heads come out in byte order; missing lists unrecorded dependencies too.
  NoteGraph fork;
  fork.deps[H(9)] = L({H(1)});
  fork.deps[H(3)] = L({H(1)});
  fork.deps[H(1)] = L({H(7)});
  EXPECT_EQ(fork.CurrentHeads(), (Heads{H(3), H(9)}));
  EXPECT_EQ(fork.Missing({}), (Heads{H(3), H(9), H(1), H(7)}));
  // A head counts as covering itself, with no step back needed.
  auto self = fork.CoversWith({H(3)}, {}, H(3));
  EXPECT_TRUE(self.found && self.covered);
  // The walk from H(3) passes H(1) and stops at H(7), which has no recorded dependencies, so H(99)
  // might still lie behind it.
  auto leaf = fork.CoversWith({H(3)}, {}, H(99));
  EXPECT_FALSE(leaf.found);
  EXPECT_FALSE(leaf.covered);  // H(7) is a leaf outside the covered set
  // Once H(7) is in the covered set the walk has no open end, and not finding H(99) becomes a
  // certain answer.
  fork.covered.insert(H(7));
  EXPECT_TRUE(fork.CoversWith({H(3)}, {}, H(99)).covered);
  EXPECT_EQ(fork.DescendantsOf({H(7)}), (std::set<Hash32>{H(1), H(3), H(9)}));

  // Built wholly on the base, directly or through one another; nothing else.
  NoteGraph chain;
  chain.deps[H(1)] = L({});
  chain.deps[H(2)] = L({H(1)});
  chain.deps[H(3)] = L({H(2)});
  chain.deps[H(4)] = L({H(3), H(50)});  // also on a change outside
  chain.deps[H(5)] = L({H(4)});
  chain.deps[H(6)] = L({});  // no dependencies: never a descendant
  struct Case {
    std::set<Hash32> base, want;
  };
  // From H(1) the walk stops at H(3): H(4) also needs H(50), and H(5) falls with it. Adding H(50)
  // to the base lets both in. The base's own members are not listed.
  for (const Case& c : {Case{{H(1)}, {H(2), H(3)}}, Case{{H(2)}, {H(3)}},
                        Case{{H(3), H(50)}, {H(4), H(5)}}, Case{{}, {}}, Case{{H(6)}, {}}}) {
    EXPECT_EQ(chain.DescendantsOf(c.base), c.want);
  }
}

TEST(GraphFile, RoundTripAndRefusals) {
  std::map<NoteID, PersistedNote> notes;
  PersistedNote& p = notes[NoteID{1}];
  p.deps[H(1)] = {H(2), H(3)};
  p.deps[H(2)] = {};
  p.covered = {H(2)};
  p.not_change = {H(8)};
  p.snap_size = 77;
  p.snap_mod = 123456789012345;
  p.cut_known = p.cut = p.covered_read = true;
  p.cut_hash = H(5);
  // Merely naming the key creates an empty note, which must survive the round trip.
  notes[NoteID{2}];                                                // no snapshot facts
  notes[NoteID{3}].deps[H(4)] = std::vector<Hash32>(70000, H(1));  // too long: left out
  std::string bytes = EncodeGraph(notes);
  auto back = DecodeGraph(base::Bytes(bytes));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // Notes 1 and 2 come back; the oversized note 3 is dropped without failing the encoding of the
  // others.
  ASSERT_EQ(back->size(), 2u);
  const PersistedNote& q = back->at(NoteID{1});
  EXPECT_EQ(q.deps, p.deps);
  EXPECT_EQ(q.covered, p.covered);
  EXPECT_EQ(q.not_change, p.not_change);
  EXPECT_EQ(q.snap_mod, p.snap_mod);
  EXPECT_TRUE(q.cut_known && q.cut && q.covered_read);
  EXPECT_EQ(q.cut_hash, H(5));
  EXPECT_FALSE(back->at(NoteID{2}).cut_known);

  std::string v2 = bytes;
  // Changes the version and leaves the magic intact, so the refusal must be about the version.
  v2[11] = 2;
  std::string huge_not_change = EncodeGraph({{NoteID{4}, {}}});
  // The note is empty, so nothing of variable length comes before the count and its offset is a
  // fixed sum.
  huge_not_change[11 + 4 + 4 + 16 + 4 + 4] = char(0xFF);  // not-a-change count
  struct Case {
    const char* name;
    std::string bytes;
    const base::Error& want;
  } cases[] = {
      {"foreign", "tavry-graf" + bytes.substr(10), ErrNotGraphFile},
      {"short magic", "tavry", ErrNotGraphFile},
      {"version 2", v2, ErrGraphVersion},
      {"cut in a record", bytes.substr(0, bytes.size() - 40), ErrGraphShort},
      {"not-a-change count past the file", huge_not_change, ErrGraphNotChangeCount},
  };
  for (const Case& c : cases) {
    auto got = DecodeGraph(base::Bytes(c.bytes));
    ASSERT_FALSE(got.ok()) << c.name;
    // Compares the kind of error, so each damaged input must be refused for its own reason.
    EXPECT_TRUE(base::Is(got.error(), c.want)) << c.name << ": " << got.error().Text();
  }
}

}  // namespace
}  // namespace tavry::vsync
