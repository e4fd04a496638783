/*
 * Checks that op and change columns survive encoding and decoding, and that malformed columns are
 * refused with the expected error. Expected bytes are spelled out for a few columns, so a change
 * of the stored form fails here even when a round trip still works. The refusal tests feed
 * hand-made columns to the decoders, once with the budget the columns themselves give and once
 * with a roomy one. The writer tests send the same ops through OpColumnWriter twice, as full ops
 * and as compact ones, and ask for identical bytes.
 */
#include "crdt/columnar/op_columns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "crdt/columnar/damaged_columns_test_util.h"
#include "crdt/columnar/op_writer.h"
#include "crdt/encoding/leb128.h"

namespace tavry::crdt::columnar {
namespace {

using opset::Action;
using opset::Key;
using types::ObjId;
using types::OpId;

// Keeps the order of the columns, so comparing the result checks both which columns were written
// and where they stand.
std::vector<uint32_t> Specs(const std::vector<RawColumn>& cols) {
  std::vector<uint32_t> out;
  for (const RawColumn& c : cols) out.push_back(c.spec.Raw());
  return out;
}

// Gives empty bytes for a column that is not there, so a comparison of data alone cannot tell a
// missing column from an empty one; callers that care compare Specs first.
Bytes DataOf(const std::vector<RawColumn>& cols, ColumnSpec spec) {
  for (const RawColumn& c : cols) {
    if (c.spec == spec) return Bytes(c.data.begin(), c.data.end());
  }
  return {};
}

// Lets the encoder's result be passed straight to a decoder, with the columns in the order they
// were written.
RawColumns AsRaw(const std::vector<RawColumn>& cols) {
  return RawColumns(cols.begin(), cols.end());
}

TEST(ChangeOps, OneSetOnTheRootHasOnlyTheColumnsItNeeds) {
  Op op{
      .id = {1, 0}, .key = Key::Map("title"), .action = Action::kSet, .value = types::NewStr("x")};
  auto cols = EncodeChangeOps(std::vector<Op>{op});
  // An empty column is dropped, so the object columns (null for the root), the element key columns
  // and the predecessor ids do not appear for this op.
  EXPECT_EQ(Specs(cols), (std::vector<uint32_t>{0x15, 0x21, 0x23, 0x42, 0x56, 0x57, 0x70}));
  // The predecessor count stays even at zero: one literal entry holding 0. An op without
  // predecessors still adds its count, unlike the id columns, which get nothing.
  EXPECT_EQ(DataOf(cols, kPredCount), (Bytes{0x7F, 0x00}));
}

TEST(ChangeOps, IdsAreDeltaCodedAndPredecessorsRoundTrip) {
  ObjId text{OpId{2, 1}};
  // The first insert goes at the head of the sequence and the last op has an empty map key. Both
  // look like "no key", so the round trip must keep them apart. The delete has predecessors from
  // two actors.
  std::vector<Op> ops = {
      {.id = {7, 0},
       .obj = text,
       .key = Key::Seq({}),
       .insert = true,
       .action = Action::kSet,
       .value = types::NewStr("a")},
      {.id = {8, 0},
       .obj = text,
       .key = Key::Seq({7, 0}),
       .insert = true,
       .action = Action::kSet,
       .value = types::NewStr("b")},
      {.id = {9, 0},
       .obj = text,
       .key = Key::Seq({3, 1}),
       .action = Action::kDelete,
       .pred = {{3, 1}, {5, 2}}},
      {.id = {10, 0},
       .key = Key::Map(""),
       .action = Action::kMark,
       .expand = true,
       .mark_name = "bold"},
  };
  auto cols = EncodeChangeOps(ops);
  EXPECT_EQ(DataOf(cols, kIdActor), (Bytes{4, 0}));
  // The counters 7, 8, 9, 10 are stored as the differences 7, 1, 1, 1: a literal run of one entry
  // (7), then a repeat of three ones.
  EXPECT_EQ(DataOf(cols, kIdCtr), (Bytes{0x7F, 7, 3, 1}));
  auto back = DecodeChangeOps(AsRaw(cols));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  ASSERT_EQ(back->size(), ops.size());
  for (size_t i = 0; i < ops.size(); i++) {
    const Op& a = ops[i];
    const Op& b = (*back)[i];
    EXPECT_EQ(a.id, b.id) << i;
    EXPECT_EQ(a.obj, b.obj) << i;
    EXPECT_EQ(a.key, b.key) << i;
    EXPECT_EQ(a.insert, b.insert) << i;
    EXPECT_EQ(a.action, b.action) << i;
    EXPECT_TRUE(a.value.Equal(b.value)) << i;
    EXPECT_EQ(a.pred, b.pred) << i;
    EXPECT_EQ(a.mark_name, b.mark_name) << i;
    EXPECT_EQ(a.expand, b.expand) << i;
  }
  // No ops give no columns at all, and no columns read back as no ops.
  EXPECT_TRUE(EncodeChangeOps({}).empty());
  EXPECT_TRUE(DecodeChangeOps({})->empty());
}

TEST(ChangeOps, ShortBrokenAndOverlongColumns) {
  // Three actions but one id actor and one of two predecessor actors: the op count follows the
  // action column and missing entries read as 0.
  RawColumns cols = {RawColumn::Owned(kAction, {3, 1}), RawColumn::Owned(kIdCtr, {0x7D, 5, 0, 1}),
                     RawColumn::Owned(kPredCount, {0x7F, 2}),
                     RawColumn::Owned(kPredActor, {0x7F, 4}), RawColumn::Owned(kPredCtr, {2, 1})};
  // The id counters are the differences 5, 0, 1, so the ids are 5, 5 and 6; decoding does not
  // object to the repeated id. The predecessor counters are 1 and 1 + 1 = 2, and the second one's
  // missing actor reads as 0, giving {1, 4} and {2, 0}.
  auto ops = DecodeChangeOps(cols);
  ASSERT_TRUE(ops.ok()) << ops.error().Text();
  ASSERT_EQ(ops->size(), 3u);
  EXPECT_EQ((*ops)[0].id, (OpId{5, 0}));
  EXPECT_EQ((*ops)[2].id, (OpId{6, 0}));
  EXPECT_EQ((*ops)[0].pred, (opset::OpIdList{{1, 4}, {2, 0}}));

  // Counter 0 names no op: a missing id counter is refused.
  EXPECT_EQ(
      DecodeChangeOps({RawColumn::Owned(kAction, {2, 1}), RawColumn::Owned(kIdCtr, {0x7F, 5})})
          .error()
          .Text(),
      "op 1: op id with counter 0");
  // The header promises one literal entry and the data ends there. The quick count gives up on it
  // and the entry-by-entry decoder supplies the error text.
  EXPECT_EQ(DecodeChangeOps({RawColumn::Owned(kAction, {0x7F})}).error().Text(),
            "decoding action: unexpected end of data");
  // The metadata announces a string, but there is no value column to take it from. The op has no
  // id either; the value error comes first because the id is checked only once the whole op has
  // been read.
  EXPECT_EQ(DecodeChangeOps(
                {RawColumn::Owned(kAction, {1, 1}), RawColumn::Owned(kValueMeta, {0x7F, 0x36})})
                .error()
                .Text(),
            "decoding value: reading string value: unexpected end of data");

  // A run header claiming 2^40 ops is refused, as is a predecessor count past the limit: by the
  // budget of the few bytes that claim them, and by the cap of one change where the budget has
  // room.
  Bytes huge;
  encoding::AppendSLEB128(huge, int64_t{1} << 40);
  huge.push_back(1);
  EXPECT_TRUE(
      base::Is(DecodeChangeOps({RawColumn::Owned(kAction, huge)}).error(), budget::ErrOverBudget));
  // With room for more ops than one change may hold, the budget no longer stops the claim and the
  // fixed cap has to.
  budget::InputBudget roomy(SIZE_MAX);
  EXPECT_EQ(DecodeChangeOps({RawColumn::Owned(kAction, huge)}, roomy).error().Text(),
            "too many ops");
  Bytes many_preds{0x7F};
  encoding::AppendULEB128(many_preds, uint64_t{1} << 40);
  // No roomy budget is needed here: the predecessor total is held against the cap before anything
  // is spent. The missing op id does not show either, since predecessors are read before the id is
  // checked.
  EXPECT_EQ(DecodeChangeOps(
                {RawColumn::Owned(kAction, {0x7F, 1}), RawColumn::Owned(kPredCount, many_preds)})
                .error()
                .Text(),
            "too many ops");
}

TEST(ChangeCols, RowsAndDependencies) {
  types::ChangeHash a, b, c;
  a.bytes[0] = 1;
  b.bytes[0] = 2;
  c.bytes[0] = 3;
  std::vector<ChangeRecord> records = {
      {.hash = a, .actor_idx = 0, .seq = 1, .max_op = 2, .time = 10},
      {.hash = b, .actor_idx = 0, .seq = 2, .max_op = 4, .time = 20, .dep_hashes = {a}},
      {.hash = c,
       .actor_idx = 0,
       .seq = 3,
       .max_op = 5,
       .time = 30,
       .message = "m",
       .dep_hashes = {b}},
  };
  // Dependencies are stored as row numbers, so the encoder needs the row of each hash that a
  // record names.
  absl::flat_hash_map<types::ChangeHash, uint64_t> rows = {{a, 0}, {b, 1}, {c, 2}};
  auto cols = EncodeChangeCols(records, rows);
  EXPECT_EQ(Specs(cols), (std::vector<uint32_t>{0x01, 0x03, 0x13, 0x23, 0x35, 0x40, 0x43}));
  EXPECT_EQ(DataOf(cols, kChangeSeq), (Bytes{3, 1}));
  // The dependency counts are 0, 1, 1: one literal 0, then a repeat of two ones.
  EXPECT_EQ(DataOf(cols, kChangeDepsCount), (Bytes{0x7F, 0, 2, 1}));
  // Two literal entries, one for each dependency: b depends on row 0 and c on row 1. The first
  // record adds nothing here.
  EXPECT_EQ(DataOf(cols, kChangeDepsIndex), (Bytes{0x7E, 0, 1}));
  EXPECT_TRUE(EncodeChangeCols({}, {}).empty());

  auto rows_back = DecodeChangeCols(AsRaw(cols));
  ASSERT_TRUE(rows_back.ok()) << rows_back.error().Text();
  ASSERT_EQ(rows_back->size(), 3u);
  EXPECT_EQ((*rows_back)[2].seq, 3u);
  EXPECT_EQ((*rows_back)[2].max_op, 5u);
  EXPECT_EQ((*rows_back)[2].time, 30);
  EXPECT_EQ((*rows_back)[2].message, "m");
  EXPECT_THAT((*rows_back)[2].deps, testing::ElementsAre(1u));
  EXPECT_TRUE((*rows_back)[0].deps.empty());
  EXPECT_TRUE(DecodeChangeCols({})->empty());

  // One change with one dependency, which names row 4 where only row 0 exists.
  RawColumns bad_dep = {RawColumn::Owned(kChangeSeq, {0x7F, 1}),
                        RawColumn::Owned(kChangeDepsCount, {0x7F, 1}),
                        RawColumn::Owned(kChangeDepsIndex, {0x7F, 4})};
  EXPECT_EQ(DecodeChangeCols(bad_dep).error().Text(), "change dependency out of range");
  Bytes huge;
  encoding::AppendSLEB128(huge, int64_t{1} << 40);
  huge.push_back(1);
  EXPECT_TRUE(base::Is(DecodeChangeCols({RawColumn::Owned(kChangeActor, huge)}).error(),
                       budget::ErrOverBudget));
  // The same pair of refusals as for ops: the small budget stops the claim of 2^40 rows first, and
  // with a roomy one the cap on changes does.
  budget::InputBudget roomy(SIZE_MAX);
  EXPECT_EQ(DecodeChangeCols({RawColumn::Owned(kChangeActor, huge)}, roomy).error().Text(),
            "too many changes");
}

// The rows of change columns as readable text, for comparing two reads.
std::string RowsText(const ChangeRows& rows) {
  std::string out;
  for (const ChangeRow& r : rows) {
    out += std::to_string(r.actor_idx) + "/" + std::to_string(r.seq) + "/" +
           std::to_string(r.max_op) + "/" + std::to_string(r.time) + "/" + std::string(r.message);
    for (uint32_t d : r.deps) out += "," + std::to_string(d);
    out += ";";
  }
  return out;
}

// Damaged change columns read in one pass only when counting the rows first reads them too, and
// then as the same rows; a budget of exactly the rows read makes the count-first read run.
TEST(ChangeCols, OnePassReadAgreesWithCountingFirst) {
  std::vector<ChangeRecord> records;
  for (uint32_t i = 0; i < 6; i++) {
    types::ChangeHash h;
    // Hashes must differ for row_of to give each record its own row; the first byte, 1 to 6, is
    // enough.
    h.bytes[0] = static_cast<uint8_t>(i + 1);
    records.push_back({.hash = h,
                       .actor_idx = i % 2,
                       .seq = i / 2 + 1,
                       .max_op = i * 3 + 1,
                       .time = i == 3 ? -4 : int64_t{i} * 100,
                       .message = i % 3 ? "" : "msg"});
    // Each record after the first depends on the one before it, and from the fourth on also on the
    // first. Record 3 thus names rows 2 and 0, so the row numbers go down as well as up.
    if (i > 0) records.back().dep_hashes.push_back(records[i - 1].hash);
    if (i > 2) records.back().dep_hashes.push_back(records[0].hash);
  }
  absl::flat_hash_map<types::ChangeHash, uint64_t> row_of;
  for (uint64_t i = 0; i < records.size(); i++) row_of[records[i].hash] = i;
  int read_in_one_pass = 0;
  ForEachDamaged(EncodeChangeCols(records, row_of),
                 [&](const RawColumns& cols, const std::string& what) {
                   SCOPED_TRACE(what);
                   auto rows = DecodeChangeCols(cols);
                   if (!rows.ok()) return;  // the count-first read gave the error
                   // Just enough rows for this input and ample bytes, so the second read can fail
                   // only if it counts more rows than the first read returned.
                   budget::InputBudget exact(SIZE_MAX, {.rows = rows->size()});
                   auto counted = DecodeChangeCols(cols, exact);
                   // A failed assertion leaves only the lambda, so the remaining damaged inputs
                   // are still tried.
                   ASSERT_TRUE(counted.ok()) << counted.error().Text();
                   EXPECT_EQ(RowsText(*counted), RowsText(*rows));
                   // Nothing left means the second read charged precisely the rows it returned.
                   EXPECT_EQ(exact.RowsLeft(), 0u);
                   read_in_one_pass++;
                 });
  // Keeps the test from passing with nothing compared, as it would if nearly every damaged input
  // were refused at the early return.
  EXPECT_GT(read_in_one_pass, 7);
}

// A sequence insert placed after the element `after`; a zero id there means the head. No
// predecessors are set, as a new element replaces nothing.
Op InsertOp(ObjId obj, OpId id, OpId after, std::string ch, opset::OpIdList succ = {}) {
  return Op{.id = id,
            .obj = obj,
            .key = Key::Seq(after),
            .insert = true,
            .action = Action::kSet,
            .value = types::NewStr(std::move(ch)),
            .succ = succ};
}

// The delete's key is the element it removes. When `pred` is given, the callers here pass that
// same element, which is what the compact form writes as its predecessor.
Op DeleteOp(ObjId obj, OpId id, OpId elem, opset::OpIdList pred = {}) {
  return Op{.id = id, .obj = obj, .key = Key::Seq(elem), .action = Action::kDelete, .pred = pred};
}

// Writing the compactable ops of `ops` compactly gives the bytes of writing them all in full, in
// both column forms.
void ExpectCompactWritesAsFull(const std::vector<Op>& ops, const std::string& name) {
  for (bool with_succ : {true, false}) {
    // Two writers in the same form, since the form decides whether successors or predecessors go
    // into the group columns.
    OpColumnWriter full(with_succ), compact(with_succ);
    for (const Op& op : ops) {
      full.Add(op);
      opset::IsCompactable(op) ? compact.AddCompact(opset::ToCompact(op), op.obj) : compact.Add(op);
    }
    std::vector<RawColumn> want = std::move(full).Finish();
    std::vector<RawColumn> got = std::move(compact).Finish();
    // Must come before the data is compared: DataOf gives empty bytes for a missing column, and
    // the loop below visits only the wanted columns.
    ASSERT_EQ(Specs(got), Specs(want)) << name << " " << with_succ;
    for (const RawColumn& c : want) {
      EXPECT_EQ(DataOf(got, c.spec), DataOf(want, c.spec))
          << name << " " << with_succ << " column " << c.spec.Raw();
    }
  }
}

// Compactly stored ops write the bytes their full ops write, in both column forms.
TEST(OpColumnWriter, CompactOpsWriteAsTheirFullOps) {
  ObjId text{OpId{2, 1}};
  // Covers characters of one, three and four bytes, a deleted insert, a second actor, and deletes
  // with and without a predecessor.
  const std::vector<Op> ops = {
      InsertOp(text, {7, 0}, {}, "a"),
      InsertOp(text, {8, 0}, {7, 0}, "\xE2\x82\xAC", {{12, 1}}),
      InsertOp(text, {9, 1}, {8, 0}, "\xF0\x9F\x98\x80"),
      DeleteOp(text, {12, 1}, {8, 0}, {{8, 0}}),
      DeleteOp(text, {13, 0}, {9, 1}),
  };
  // An op that is not compactable would silently go through Add in both writers, and the
  // comparison would prove nothing.
  for (const Op& op : ops) ASSERT_TRUE(opset::IsCompactable(op)) << op.id.String();
  ExpectCompactWritesAsFull(ops, "compact");
}

// Runs of compact ops (typed forwards, deleted backwards, of one op, broken by full ops, by
// another object, actor, kind or step) write the bytes their full ops write one by one.
TEST(OpColumnWriter, CompactRunsWriteAsTheirFullOps) {
  const ObjId text{OpId{2, 1}}, list{OpId{30, 0}}, root{};
  // Typed text: each character after the one before, some deleted later.
  auto typed = [&](ObjId obj, uint64_t from, uint64_t n, OpId after) {
    std::vector<Op> out;
    for (uint64_t i = 0; i < n; i++) {
      opset::OpIdList succ;
      // Gives a successor to characters 3, 10, 17 and so on, so the group columns of the successor
      // form have gaps at a spacing other than two.
      if (i % 7 == 3) succ.push_back({900 + i, 1});
      // Every fifth character takes three bytes instead of one, which changes the text length and
      // so ends a stretch of pairs.
      out.push_back(InsertOp(obj, {from + i, 0}, i == 0 ? after : OpId{from + i - 1, 0},
                             i % 5 == 4 ? "\xE2\x82\xAC" : std::string(1, 'a' + i % 26), succ));
    }
    return out;
  };
  auto join = [](std::vector<std::vector<Op>> parts) {
    std::vector<Op> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // A typed history in tree order: at each element c the insert of c + 1 after it, then the
  // delete of c (all deleted forwards, much later), from element `from` on. Every seventh
  // character is wide and every eleventh delete is by another actor.
  auto alternating = [&](uint64_t from, uint64_t n) {
    // Element c is deleted by op 5000 + c, so the ids of the deletes rise in step with those of
    // the inserts. For c = 11 the actor is 2 rather than 0, which breaks the pattern.
    auto deletion = [](uint64_t c) { return OpId{5000 + c, c % 11 == 0 ? 2u : 0u}; };
    std::vector<Op> out;
    for (uint64_t c = from + 1; c <= from + n; c++) {
      // The successor named here is the delete that the next round adds, since that round's c is
      // this one's c + 1. The two must agree for the history to be consistent.
      out.push_back(
          InsertOp(text, {c + 1, 0}, {c, 0}, c % 7 == 0 ? "\xC3\xA9" : "a", {deletion(c + 1)}));
      out.push_back(DeleteOp(text, deletion(c), {c, 0}, {{c, 0}}));
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  // The backward deletes have ids 22, 21, 20, 19, a step of -2 between every other op. They form
  // one stretch when successors are written, but not with predecessors, as only the first two have
  // one. "not short" is too long for packed text and must go through Add between two compact runs.
  // In the tree order case 1300 pairs make 2600 ops, more than five batches of 512, so stretches
  // cut at a batch's end must still join into the same bytes.
  const Case cases[] = {
      {"typed forwards", typed(text, 10, 6, {})},
      {"deleted backwards",
       {DeleteOp(text, {22, 0}, {15, 0}, {{15, 0}}), DeleteOp(text, {21, 0}, {16, 0}, {{16, 0}}),
        DeleteOp(text, {20, 0}, {17, 0}), DeleteOp(text, {19, 0}, {18, 0})}},
      {"length one", {InsertOp(text, {5, 0}, {4, 0}, "x"), DeleteOp(text, {9, 1}, {3, 1})}},
      {"mixed with full ops", join({typed(text, 10, 3, {}),
                                    {InsertOp(text, {13, 0}, {12, 0}, "not short")},
                                    typed(text, 14, 3, {13, 0}),
                                    {Op{.id = {17, 0},
                                        .obj = text,
                                        .key = Key::Map("k"),
                                        .action = Action::kSet,
                                        .value = types::NewStr("v")}},
                                    typed(text, 18, 2, {17, 0})})},
      {"another object, actor, kind or step",
       join({typed(text, 10, 3, {}),
             typed(list, 13, 3, {12, 0}),
             typed(root, 16, 2, {15, 0}),
             {InsertOp(root, {18, 1}, {17, 0}, "b"), InsertOp(root, {19, 1}, {18, 1}, "c"),
              DeleteOp(root, {20, 1}, {19, 1}), DeleteOp(root, {21, 1}, {20, 1}),
              InsertOp(root, {23, 1}, {21, 1}, "d"), InsertOp(root, {25, 1}, {23, 1}, "e"),
              InsertOp(root, {27, 1}, {25, 1}, "f"), InsertOp(root, {28, 1}, {27, 1}, "g")}})},
      {"long run", typed(text, 100, 150, {99, 1})},
      {"typed then deleted, in tree order", alternating(0, 1300)},
      {"alternating, odd, broken by a wide character and an actor", alternating(5, 9)},
      {"alternating of one op and of one pair", join({alternating(0, 1), alternating(1, 2)})},
  };
  for (const Case& c : cases) ExpectCompactWritesAsFull(c.ops, c.name);
}

}  // namespace
}  // namespace tavry::crdt::columnar
