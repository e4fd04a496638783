/*
 * Checks a ChunkHistory against a second one that reached the same state another way: one that
 * never encoded before, or one handed rows already decoded. Both get the same calls and must give
 * equal columns or answers, so the encoding tests need no expected bytes; row lookups have a test
 * with written-out row numbers. Columns makes an encoding comparable, and Answers flattens what a
 * history reports into one string, in an order that matters to the test of late decoding.
 */
#include "crdt/chunk_history.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "crdt/columnar/damaged_columns_test_util.h"
#include "crdt/columnar/op_columns.h"

namespace tavry::crdt {
namespace {

using opset::ChangeRecord;
using types::ChangeHash;

ChangeHash Hash(uint8_t b) {
  ChangeHash h;
  h.bytes[0] = b;
  return h;
}

// Owned copies of spec and bytes, which == compares in order: a column missing, moved or differing
// in one byte makes two encodings unequal.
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
  // Hash(2) belongs to records and not to this list, so a row for it left over from an earlier
  // encoding would show in the deps written here.
  const std::vector<ChangeRecord> others = {
      {.hash = Hash(7), .seq = 1},
      {.hash = Hash(8), .seq = 2, .dep_hashes = {Hash(7), Hash(2)}},
  };
  std::span<const ChangeRecord> all(records);
  ChunkHistory kept;
  // The lengths run 1, 3, 4, 2, 2, 4. The two neighbours of length 2 hold different records, so a
  // history that compared only sizes would wrongly keep its earlier columns.
  for (std::span<const ChangeRecord> now : {all.first(1), all.first(3), all, all.first(2),
                                            std::span<const ChangeRecord>(others), all}) {
    ChunkHistory fresh;
    EXPECT_EQ(Columns(kept.Encode(now).value()), Columns(fresh.Encode(now).value())) << now.size();
  }
}

// A history that wrote its columns before writes what a fresh one writes when, between two
// encodings, a dependency it could not find arrives, a hash is named or moved to another row, or
// the actors are renumbered.
TEST(ChunkHistory, EncodingAfterNamesAndRenumberingWritesWhatAFreshHistoryWrites) {
  storage::ParsedDocument chunk;
  chunk.heads = {Hash(9)};
  chunk.head_indices = {1};
  columnar::ChangeRows rows;
  const uint32_t on_first[] = {0};
  rows.Add({.seq = 1});
  rows.Add({.actor_idx = 1, .seq = 1, .deps = on_first});
  // Hash(9) is no record but can be found through the chunk, whose head index puts it at row 1.
  // Hash(5) is unknown until grown adds it, one place after the record that depends on it.
  const std::vector<ChangeRecord> first = {
      {.hash = Hash(1), .actor_idx = 0, .seq = 2, .dep_hashes = {Hash(9)}},
      {.hash = Hash(2), .actor_idx = 1, .seq = 2, .dep_hashes = {Hash(1), Hash(5)}},
  };
  std::vector<ChangeRecord> grown = first;
  grown.push_back({.hash = Hash(5), .actor_idx = 1, .seq = 3, .dep_hashes = {Hash(2)}});
  std::vector<ChangeRecord> swapped = grown;
  // Exchanges actors 0 and 1, the same change that swap makes to the history, so records and rows
  // agree on the new numbers.
  for (ChangeRecord& r : swapped) r.actor_idx = 1 - r.actor_idx;
  const uint32_t swap[] = {1, 0};
  struct Case {
    const char* name;
    std::function<void(ChunkHistory&)> between;
    const std::vector<ChangeRecord>& then;
  };
  const Case cases[] = {
      {"unknown dependency arrives", [](ChunkHistory&) {}, grown},
      {"hash named", [](ChunkHistory& h) { h.Name(Hash(5), 0); }, first},
      {"head moved", [](ChunkHistory& h) { h.Name(Hash(9), 0); }, grown},
      {"name unchanged", [](ChunkHistory& h) { h.Name(Hash(9), 1); }, grown},
      {"actors renumbered", [&](ChunkHistory& h) { h.RenumberActors(swap); }, swapped},
  };
  for (const Case& c : cases) {
    ChunkHistory kept = ChunkHistory::FromChunk(chunk, rows);
    // This earlier encoding is the sole difference between kept and fresh; anything it leaves
    // behind that the step between made stale shows in the comparison.
    ASSERT_TRUE(kept.Encode(first).ok());
    c.between(kept);
    ChunkHistory fresh = ChunkHistory::FromChunk(chunk, rows);
    c.between(fresh);
    EXPECT_EQ(Columns(kept.Encode(c.then).value()), Columns(fresh.Encode(c.then).value()))
        << c.name;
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
  // The misses cover a number past the actor's last (0/3), number zero (1/0), an actor without
  // rows (2/1) and, in the mixed rows, a gap between 1 and 3 (0/2).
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
  // Old actor 0 now answers as 1, so its number 2 is still at row 1. Old actor 1 answers as 0 and
  // has one row, which is why 0/2, found before, is now missing.
  EXPECT_EQ(swapped.RowOfSeq(1, 2), 1u);
  EXPECT_EQ(swapped.RowOfSeq(0, 1), 2u);
  EXPECT_EQ(swapped.RowOfSeq(0, 2), std::nullopt);
}

// Every answer of a history, in an order that asks first what needs no rows.
std::string Answers(ChunkHistory& h, std::span<const ChangeHash> heads,
                    std::span<const ChangeRecord> more) {
  // Damage, counts and head rows come before the encodings and the row reads, because a read that
  // decodes the rows first could hide a wrong answer given without them.
  std::string out = h.Damage().ok() ? "intact" : h.Damage().error().Text();
  out += " rows=" + std::to_string(h.RowCount()) + (h.empty() ? " empty" : "");
  for (uint32_t a = 0; a < 4; a++) out += " max" + std::to_string(h.MaxSeqOf(a));
  for (const ChangeHash& head : heads) {
    std::optional<uint64_t> row = h.RowOf(head);
    out += " head" + (row ? std::to_string(*row) : "-");
  }
  out += " named" + std::to_string(h.Named().size());
  // A failed encoding yields its error text in place of columns, so two histories must also fail
  // alike.
  auto columns = [](const base::Result<std::vector<columnar::RawColumn>>& cols) {
    std::string text;
    if (!cols.ok()) return cols.error().Text();
    for (const auto& [spec, bytes] : Columns(*cols)) {
      text += std::to_string(spec) + ":" + std::string(bytes.begin(), bytes.end()) + "|";
    }
    return text;
  };
  out += " unchanged=" + columns(h.Encode({}));
  for (uint32_t a = 0; a < 4; a++) {
    for (uint64_t seq = 0; seq < 5; seq++) {
      std::optional<uint64_t> row = h.RowOfSeq(a, seq);
      out += row ? " " + std::to_string(*row) : " -";
    }
  }
  for (const columnar::ChangeRow& r : h.rows()) {
    out += fmt::format(" [{} {} {} {} {}", r.actor_idx, r.seq, r.max_op, r.time, r.message);
    for (uint32_t d : r.deps) out += fmt::format(" {}", d);
    out += "]";
  }
  out += " grown=" + columns(h.Encode(more));
  return out;
}

// A history loaded from change columns, damaged or not, decodes its rows only when a read needs
// them and answers every read, before and after, exactly as one whose rows were decoded at load:
// damage is found at load, the budget spends the same, renumbered actors find their rows.
TEST(ChunkHistory, RowsDecodedOnFirstNeedAnswerAsRowsDecodedAtLoad) {
  // Actors run 0, 2, 1, 0, 2, 1, 0 and sequence numbers 4, 4, 3, 3, 2, 2, 1, so rows are not in
  // lookup order: actor 0 has number 4 at row 0 and number 1 at row 6.
  std::vector<ChangeRecord> records;
  for (uint32_t i = 0; i < 7; i++) {
    records.push_back({.hash = Hash(static_cast<uint8_t>(i + 1)),
                       .actor_idx = (i * 2) % 3,
                       .seq = 4 - i / 2,
                       .max_op = i * 3 + 1,
                       .time = int64_t{i} * 100 - 50,
                       .message = i % 3 ? "" : "note"});
    if (i > 0) records.back().dep_hashes.push_back(records[i - 1].hash);
    if (i > 3) records.back().dep_hashes.push_back(records[1].hash);
  }
  absl::flat_hash_map<ChangeHash, uint64_t> row_of;
  for (uint64_t i = 0; i < records.size(); i++) row_of[records[i].hash] = i;
  // Both dependencies are heads of the chunk, hashes that none of the seven records has, so their
  // rows must come from the head positions or from Name.
  const std::vector<ChangeRecord> more = {
      {.hash = Hash(40), .actor_idx = 1, .seq = 9, .dep_hashes = {Hash(30), Hash(20)}}};
  const std::vector<ChangeHash> heads = {Hash(30), Hash(20)};
  // A cycle of three, unlike an exchange of two, has a different inverse, so applying it backwards
  // in just one of the histories is noticed.
  const uint32_t swap[] = {2, 0, 1};
  const uint32_t grow[] = {0, 3, 2, 1};
  struct Step {
    const char* name;
    std::function<void(ChunkHistory&)> before;
  };
  const Step steps[] = {
      {"read at once", [](ChunkHistory&) {}},
      {"renumbered", [&](ChunkHistory& h) { h.RenumberActors(swap); }},
      {"renumbered twice",
       [&](ChunkHistory& h) {
         h.RenumberActors(swap);
         h.RenumberActors(grow);
       }},
      {"renumbered after a read",
       [&](ChunkHistory& h) {
         // The result is dropped; the call is there to make the lazy history decode its rows
         // before the renumbering.
         h.RowOfSeq(0, 1);
         h.RenumberActors(grow);
       }},
      {"named", [](ChunkHistory& h) { h.Name(Hash(20), 0); }},
  };
  struct Chunk {
    const char* name;
    std::vector<uint64_t> head_indices;
  };
  const Chunk chunks[] = {{"head indexes", {6, 2}}, {"heads from the tips", {}}};
  int intact = 0;
  columnar::ForEachDamaged(columnar::EncodeChangeCols(records, row_of),
                           [&](const columnar::RawColumns& cols, const std::string& what) {
                             for (const Chunk& c : chunks) {
                               storage::ParsedDocument chunk;
                               chunk.heads = heads;
                               chunk.head_indices = c.head_indices;
                               chunk.change_columns = cols;
                               for (const Step& step : steps) {
                                 SCOPED_TRACE(what + ", " + c.name + ", " + step.name);
                                 budget::InputBudget eager_budget(1000);
                                 ChunkHistory eager = ChunkHistory::FromChunk(
                                     chunk, columnar::DecodeChangeCols(cols, eager_budget));
                                 budget::InputBudget lazy_budget(1000);
                                 ChunkHistory lazy = ChunkHistory::FromChunk(chunk, lazy_budget);
                                 // Compared before any read, so the lazy history must have charged
                                 // for its rows while loading, not when it decodes them.
                                 EXPECT_EQ(lazy_budget.RowsLeft(), eager_budget.RowsLeft());
                                 step.before(eager);
                                 step.before(lazy);
                                 std::string want = Answers(eager, heads, more);
                                 EXPECT_EQ(Answers(lazy, heads, more), want);
                                 if (want.starts_with("intact")) intact++;
                               }
                             }
                           });
  // Two chunks times five steps give at most ten intact results for one set of columns, so passing
  // 20 takes at least three sets that load without damage.
  EXPECT_GT(intact, 20);
}

}  // namespace
}  // namespace tavry::crdt
