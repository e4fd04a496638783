#include "crdt/chunk_history.h"

#include <gtest/gtest.h>

#include <utility>

namespace tavry::crdt {
namespace {

using opset::ChangeRecord;
using types::ChangeHash;

ChangeHash Hash(uint8_t b) {
  ChangeHash h;
  h.bytes[0] = b;
  return h;
}

std::vector<std::pair<uint32_t, columnar::Bytes>> Columns(
    const std::vector<columnar::RawColumn>& cols) {
  std::vector<std::pair<uint32_t, columnar::Bytes>> out;
  for (const columnar::RawColumn& c : cols) {
    out.emplace_back(c.spec.Raw(), columnar::Bytes(c.data.begin(), c.data.end()));
  }
  return out;
}

// One history encoding the records as they grow, shrink or are swapped for others writes what a
// history encoding them for the first time writes.
TEST(ChunkHistory, EncodingAgainWritesWhatAFreshHistoryWrites) {
  const std::vector<ChangeRecord> records = {
      {.hash = Hash(1), .seq = 1},
      {.hash = Hash(2), .seq = 2, .dep_hashes = {Hash(1)}},
      {.hash = Hash(3), .seq = 3, .dep_hashes = {Hash(2)}},
      {.hash = Hash(4), .seq = 4, .dep_hashes = {Hash(1), Hash(3)}},
  };
  const std::vector<ChangeRecord> others = {
      {.hash = Hash(7), .seq = 1},
      {.hash = Hash(8), .seq = 2, .dep_hashes = {Hash(7), Hash(2)}},
  };
  std::span<const ChangeRecord> all(records);
  ChunkHistory kept;
  for (std::span<const ChangeRecord> now : {all.first(1), all.first(3), all, all.first(2),
                                            std::span<const ChangeRecord>(others), all}) {
    ChunkHistory fresh;
    EXPECT_EQ(Columns(kept.Encode(now).value()), Columns(fresh.Encode(now).value())) << now.size();
  }
}

// Rows are found by actor and sequence number whether or not they are stored in that order; of
// two rows claiming one pair the earlier is found, and renumbered actors find their rows.
TEST(ChunkHistory, RowOfSeqFindsRowsInAnyOrder) {
  using Rows = columnar::ChangeRows;
  auto rows = [](std::vector<std::pair<uint32_t, uint64_t>> keys) {
    Rows out;
    for (auto [actor, seq] : keys) out.Add({.actor_idx = actor, .seq = seq});
    return out;
  };
  const Rows in_order = rows({{0, 1}, {0, 2}, {1, 1}});
  const Rows mixed = rows({{1, 2}, {0, 1}, {1, 1}, {0, 1}, {0, 3}});
  struct Lookup {
    uint32_t actor;
    uint64_t seq;
    std::optional<uint64_t> row;
  };
  struct Case {
    const char* name;
    Rows rows;
    std::vector<Lookup> lookups;
  };
  const Case cases[] = {
      {"in order", in_order, {{0, 1, 0}, {0, 2, 1}, {1, 1, 2}, {0, 3, {}}, {1, 0, {}}, {2, 1, {}}}},
      {"mixed", mixed, {{1, 2, 0}, {0, 1, 1}, {1, 1, 2}, {0, 3, 4}, {0, 2, {}}, {2, 1, {}}}},
  };
  for (const Case& c : cases) {
    ChunkHistory h = ChunkHistory::FromChunk(storage::ParsedDocument{}, c.rows);
    for (const Lookup& l : c.lookups) {
      EXPECT_EQ(h.RowOfSeq(l.actor, l.seq), l.row) << c.name << " " << l.actor << "/" << l.seq;
    }
  }
  ChunkHistory swapped = ChunkHistory::FromChunk(storage::ParsedDocument{}, in_order);
  const uint32_t swap[] = {1, 0};
  swapped.RenumberActors(swap);
  EXPECT_EQ(swapped.RowOfSeq(1, 2), 1u);
  EXPECT_EQ(swapped.RowOfSeq(0, 1), 2u);
  EXPECT_EQ(swapped.RowOfSeq(0, 2), std::nullopt);
}

}  // namespace
}  // namespace tavry::crdt
