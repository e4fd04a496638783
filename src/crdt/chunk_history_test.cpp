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

}  // namespace
}  // namespace tavry::crdt
