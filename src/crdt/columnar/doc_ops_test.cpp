#include "crdt/columnar/doc_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "crdt/columnar/damaged_columns_test_util.h"
#include "crdt/encoding/leb128.h"

namespace tavry::crdt::columnar {
namespace {

using opset::Action;
using opset::Key;
using types::ObjId;
using types::OpId;

std::vector<Op> SampleOps() {
  ObjId text{OpId{1, 0}};
  return {
      {.id = {1, 0}, .key = Key::Map("body"), .action = Action::kMakeText},
      {.id = {5, 1},
       .key = Key::Map(""),
       .action = Action::kSet,
       .value = types::NewStr("empty key")},
      {.id = {2, 0},
       .obj = text,
       .key = Key::Seq({}),
       .insert = true,
       .action = Action::kSet,
       .value = types::NewStr("h"),
       .succ = {{4, 1}}},
      {.id = {3, 0},
       .obj = text,
       .key = Key::Seq({2, 0}),
       .insert = true,
       .action = Action::kSet,
       .value = types::NewStr("i"),
       .succ = {{6, 1}, {7, 1}}},
      {.id = {4, 1}, .obj = text, .key = Key::Seq({2, 0}), .action = Action::kDelete},
      {.id = {6, 1},
       .obj = text,
       .key = Key::Seq({3, 0}),
       .action = Action::kSet,
       .value = types::NewStr("I")},
      {.id = {7, 1}, .obj = text, .key = Key::Seq({3, 0}), .action = Action::kDelete},
  };
}

RawColumns AsRaw(const std::vector<RawColumn>& cols) {
  return RawColumns(cols.begin(), cols.end());
}

// A text typed `n` characters long, every third deleted again, in canonical order: rows enough
// for several of the blocks a load reads at a time, past the first all text rows.
std::vector<Op> TypedOps(uint64_t n) {
  ObjId text{OpId{1, 0}};
  std::vector<Op> ops{{.id = {1, 0}, .key = Key::Map("body"), .action = Action::kMakeText}};
  for (uint64_t i = 0; i < n; i++) {
    const OpId id{2 + i, 0}, del{1000 + i, 1};
    ops.push_back({.id = id,
                   .obj = text,
                   .key = Key::Seq(i == 0 ? OpId{} : OpId{1 + i, 0}),
                   .insert = true,
                   .value = types::NewStr(std::string(1, static_cast<char>('a' + i % 26))),
                   .succ = i % 3 == 0 ? opset::OpIdList{del} : opset::OpIdList{}});
    if (i % 3 == 0) {
      ops.push_back({.id = del, .obj = text, .key = Key::Seq(id), .action = Action::kDelete});
    }
  }
  std::sort(ops.begin(), ops.end(), opset::OpLess);
  return ops;
}

TEST(DocOps, EncodeThenDecodeKeepsEveryOp) {
  std::vector<Op> ops = SampleOps();
  RawColumns cols = AsRaw(EncodeDocOps(ops));
  // Successor counters are delta-coded across ops: 4, then 6 (+2) and 7 (+1).
  EXPECT_EQ(Bytes(cols.FindData(kSuccCtr).begin(), cols.FindData(kSuccCtr).end()),
            (Bytes{0x7D, 4, 2, 1}));
  auto loaded = LoadOpColumns(cols);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(loaded->Rows(), 7);
  auto set = DecodeOps(cols, {types::ActorId(Bytes{1}), types::ActorId(Bytes{2})});
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_EQ(set->Len(), ops.size());
  for (const Op& want : ops) {
    const Op* got = set->FindOp(want.id);
    ASSERT_NE(got, nullptr) << want.id.String();
    EXPECT_EQ(got->obj, want.obj);
    EXPECT_EQ(got->key, want.key);
    EXPECT_EQ(got->insert, want.insert);
    EXPECT_EQ(got->action, want.action);
    EXPECT_TRUE(got->value.Equal(want.value));
    EXPECT_EQ(got->succ, want.succ);
  }
}

TEST(DocOps, RootMapOpsLeaveObjectAndElementColumnsOut) {
  std::vector<Op> ops = {
      {.id = {1, 0}, .key = Key::Map("a"), .action = Action::kSet, .value = types::NewInt(1)}};
  RawColumns cols = AsRaw(EncodeDocOps(ops));
  for (ColumnSpec absent : {kObjActor, kObjCtr, kKeyActor, kKeyCtr, kInsert, kExpand, kMarkName}) {
    EXPECT_EQ(cols.Find(absent), nullptr) << absent.String();
  }
  EXPECT_TRUE(EncodeDocOps({}).empty());
  EXPECT_EQ(DecodeOps({}, {})->Len(), 0u);
}

TEST(DocOps, MismatchedColumnsFailToLoad) {
  RawColumns good = AsRaw(EncodeDocOps(SampleOps()));
  auto replaced = [&](ColumnSpec spec, Bytes bytes) {
    RawColumns cols;
    for (const RawColumn& c : good) {
      if (c.spec != spec) cols.push_back(c);
    }
    cols.insert(cols.begin(), RawColumn::Owned(spec, std::move(bytes)));
    return cols;
  };
  struct Case {
    RawColumns cols;
    std::string error;
  };
  const Case cases[] = {
      {replaced(kAction, {4, 1}), "loading op columns: loading action: column length mismatch"},
      {replaced(kValue, {1}), "loading op columns: loading value: column length mismatch"},
      {replaced(kSuccActor, {0x7F, 1}),
       "loading op columns: loading succ_actor: column length mismatch"},
      {replaced(kIdActor, {}), "loading op columns: loading id_ctr: column length mismatch"},
      {replaced(kSuccCount, {0x79, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0x01}),
       "loading op columns: loading succ_actor: column length mismatch"},
  };
  for (const Case& c : cases) {
    auto got = DecodeOps(c.cols, {});
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// The op columns of `ops`, with their specs.
std::vector<std::pair<uint32_t, Bytes>> Encoded(std::span<const Op> ops) {
  std::vector<std::pair<uint32_t, Bytes>> out;
  for (const RawColumn& c : EncodeDocOps(ops)) {
    out.emplace_back(c.spec.Raw(), Bytes(c.data.begin(), c.data.end()));
  }
  return out;
}

// Saved ops that break what a saved document promises (distinct ids, tree order) load into the
// op set that inserting them one by one gives.
TEST(DocOps, MalformedOpsLoadAsInsertedOneByOne) {
  ObjId text{OpId{1, 0}};
  auto make = [](OpId id) {
    return Op{.id = id, .key = Key::Map("t"), .action = Action::kMakeText};
  };
  auto ins = [&](OpId id, OpId after, const char* ch) {
    return Op{.id = id,
              .obj = text,
              .key = Key::Seq(after),
              .insert = true,
              .action = Action::kSet,
              .value = types::NewStr(ch)};
  };
  auto del = [&](OpId id, OpId elem) {
    return Op{.id = id, .obj = text, .key = Key::Seq(elem), .action = Action::kDelete};
  };
  auto set = [](OpId id, const char* key) {
    return Op{.id = id, .key = Key::Map(key), .action = Action::kSet, .value = types::NewInt(1)};
  };
  const std::vector<Op> cases[] = {
      // distinct ids in tree order
      {make({1, 0}), ins({2, 0}, {}, "a"), ins({3, 0}, {2, 0}, "b"), del({4, 0}, {2, 0})},
      // distinct ids spread over every bit of actor and counter
      {make({1, 0}), ins({uint64_t{1} << 40, 5}, {}, "a"),
       ins({(uint64_t{1} << 40) + 1, 5}, {}, "b"), ins({3, uint32_t{1} << 30}, {}, "c"),
       ins({UINT64_MAX, 0}, {}, "d"), ins({2048, 7}, {}, "e"), ins({2047, 7}, {}, "f"),
       ins({2047, 6}, {}, "g")},
      // distinct ids out of order
      {make({1, 0}), ins({3, 0}, {2, 0}, "b"), ins({2, 0}, {}, "a"), set({4, 0}, "k")},
      // one id twice among compact ops, in one run and apart
      {make({1, 0}), ins({2, 0}, {}, "a"), ins({2, 0}, {}, "a")},
      {make({1, 0}), ins({2, 0}, {}, "a"), ins({3, 0}, {2, 0}, "b"), ins({2, 0}, {3, 0}, "c")},
      // one id twice, ops of other actors with the same counter between them
      {make({1, 0}), ins({uint64_t{1} << 40, 5}, {}, "a"), ins({uint64_t{1} << 40, 6}, {}, "b"),
       ins({uint64_t{1} << 40, 5 + (1 << 20)}, {}, "c"), ins({uint64_t{1} << 40, 5}, {}, "a")},
      // one id held by a compact op and a full op, either first
      {make({1, 0}), ins({2, 0}, {}, "a"), set({2, 0}, "k")},
      {set({2, 0}, "k"), make({1, 0}), ins({2, 0}, {}, "a")},
      // one id twice among full ops, under one key and under two
      {set({2, 0}, "k"), set({2, 0}, "k")},
      {set({2, 0}, "k"), set({2, 0}, "j")},
      // a compact op sharing the make op's id
      {make({1, 0}), ins({1, 0}, {}, "a")},
  };
  for (const std::vector<Op>& ops : cases) {
    auto loaded = DecodeOps(AsRaw(EncodeDocOps(ops)), {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    opset::OpSet inserted;
    for (const Op& op : ops) inserted.InsertOp(op);
    EXPECT_EQ(Encoded(loaded->AllOpsSorted()), Encoded(inserted.AllOpsSorted()));
    EXPECT_EQ(loaded->Len(), inserted.Len());
    EXPECT_EQ(loaded->Text(text), inserted.Text(text));
    for (const Op& op : ops) {
      std::optional<Op> a = loaded->CopyOp(op.id);
      std::optional<Op> b = inserted.CopyOp(op.id);
      ASSERT_EQ(a.has_value(), b.has_value()) << op.id.String();
      if (a) {
        EXPECT_EQ(Encoded({{*a}}), Encoded({{*b}})) << op.id.String();
      }
    }
  }
}

// No change can make a successor that names none of the document's ops, and reads would take
// it for one: the columns are damaged, whichever form the op naming it is kept in.
TEST(DocOps, SuccessorNamingNoOpIsRefused) {
  ObjId text{OpId{1, 0}};
  const Op make{.id = {1, 0}, .key = Key::Map("body"), .action = Action::kMakeText};
  auto ins = [&](OpId id, opset::OpIdList succ) {
    return Op{.id = id,
              .obj = text,
              .key = Key::Seq({}),
              .insert = true,
              .value = types::NewStr("a"),
              .succ = std::move(succ)};
  };
  auto set = [](OpId id, opset::OpIdList succ) {
    return Op{.id = id, .key = Key::Map("k"), .value = types::NewInt(1), .succ = std::move(succ)};
  };
  auto del = [&](OpId id, OpId elem) {
    return Op{.id = id, .obj = text, .key = Key::Seq(elem), .action = Action::kDelete};
  };
  // Five typed characters deleted by the ids from 10 on (up, or down as backspace does), with
  // the delete at `missing` left out.
  auto typed_and_deleted = [&](bool backspace, uint64_t missing) {
    std::vector<Op> ops = {make};
    for (uint64_t i = 0; i < 5; i++) {
      const uint64_t by = backspace ? 14 - i : 10 + i;
      ops.push_back(ins({2 + i, 0}, {{by, 0}}));
      if (by != missing) ops.push_back(del({by, 0}, {2 + i, 0}));
    }
    return ops;
  };
  constexpr uint64_t kBig = uint64_t{1} << 33;
  struct Case {
    const char* what;
    std::vector<Op> ops;
    const char* error;
  };
  const Case cases[] = {
      {"a delete in a typed stretch", typed_and_deleted(false, 12), "successor 12@0"},
      {"a delete in a stretch deleted backwards", typed_and_deleted(true, 14), "successor 14@0"},
      {"the last delete of a stretch", typed_and_deleted(false, 14), "successor 14@0"},
      {"a text element", {make, ins({2, 0}, {{9, 0}})}, "successor 9@0"},
      {"an element naming the root", {make, ins({2, 0}, {{0, 0}})}, "successor 0@0"},
      {"an element naming an unknown id past 32 bits",
       {make, ins({2, 0}, {{kBig, 0}})},
       "successor 8589934592@0"},
      {"a superseded map value", {set({2, 0}, {{9, 1}})}, "successor 9@1"},
      {"one of two successors", {set({2, 0}, {{3, 0}, {9, 1}}), set({3, 0}, {})}, "successor 9@1"},
      {"an id held twice", {make, ins({2, 0}, {}), ins({2, 0}, {{9, 0}})}, "successor 9@0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = DecodeOps(AsRaw(EncodeDocOps(c.ops)), {});
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrUnknownSuccessor));
    EXPECT_EQ(got.error().Text(), std::string(c.error) + ": successor names no op");
  }
  // Named ops in every form are found: compact deletes both ways, a full set of an element, a
  // cold value of another object (an odd link, but not one to an op that is missing).
  const std::vector<Op> accepted[] = {
      typed_and_deleted(false, 0),
      typed_and_deleted(true, 0),
      {make, ins({2, 0}, {{3, 0}}),
       Op{.id = {3, 0}, .obj = text, .key = Key::Seq({2, 0}), .value = types::NewStr("long")}},
      {make, ins({2, 0}, {{4, 0}}), set({3, 0}, {{4, 0}}), set({4, 0}, {})},
  };
  for (const std::vector<Op>& ops : accepted) {
    auto got = DecodeOps(AsRaw(EncodeDocOps(ops)), {});
    EXPECT_TRUE(got.ok()) << got.error().Text();
  }
}

// Ops of every kind a document holds: maps, a list, a text with concurrent inserts and a double
// delete, a counter and its increments, marks, values of each type, and ids out of order.
std::vector<Op> RichOps() {
  ObjId text{OpId{1, 0}}, list{OpId{2, 1}};
  auto ins = [&](ObjId obj, OpId id, OpId after, types::ScalarValue v) {
    return Op{.id = id, .obj = obj, .key = Key::Seq(after), .insert = true, .value = std::move(v)};
  };
  return {
      {.id = {1, 0}, .key = Key::Map("body"), .action = Action::kMakeText},
      {.id = {3, 0},
       .key = Key::Map("count"),
       .value = types::NewCounter(3),
       .succ = {{9, 0}, {9, 1}}},
      {.id = {9, 0},
       .key = Key::Map("count"),
       .action = Action::kIncrement,
       .value = types::NewInt(2)},
      {.id = {9, 1},
       .key = Key::Map("count"),
       .action = Action::kIncrement,
       .value = types::NewInt(-1)},
      {.id = {2, 1}, .key = Key::Map("list"), .action = Action::kMakeList},
      {.id = {7, 0}, .key = Key::Map("title"), .value = types::NewStr("one"), .succ = {{8, 1}}},
      {.id = {8, 1}, .key = Key::Map("title"), .value = types::NewStr("two")},
      {.id = {4, 0},
       .obj = text,
       .key = Key::Seq({}),
       .insert = true,
       .value = types::NewStr("h"),
       .succ = {{6, 0}, {6, 1}}},
      ins(text, {5, 0}, {4, 0}, types::NewStr("é")),
      ins(text, {5, 1}, {4, 0}, types::NewStr("i")),
      {.id = {6, 0}, .obj = text, .key = Key::Seq({4, 0}), .action = Action::kDelete},
      {.id = {6, 1}, .obj = text, .key = Key::Seq({4, 0}), .action = Action::kDelete},
      {.id = {10, 0},
       .obj = text,
       .key = Key::Seq({5, 0}),
       .action = Action::kMark,
       .expand = true,
       .value = types::NewBool(true),
       .mark_name = "bold"},
      {.id = {11, 0}, .obj = text, .key = Key::Seq({5, 1}), .action = Action::kMark},
      ins(list, {3, 1}, {}, types::NewFloat64(1.5)),
      ins(list, {4, 1}, {3, 1}, types::NewBytes(Bytes{1, 2, 3})),
      ins(list, {12, 0}, {3, 1}, types::NewTimestamp(-7)),
  };
}

TEST(DocOps, OnePassReadGivesTheOpsInsertedOneByOne) {
  std::vector<Op> ops = RichOps();
  auto loaded = DecodeOps(AsRaw(EncodeDocOps(ops)), {});
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  opset::OpSet inserted;
  for (const Op& op : ops) inserted.InsertOp(op);
  EXPECT_EQ(Encoded(loaded->AllOpsSorted()), Encoded(inserted.AllOpsSorted()));
  EXPECT_EQ(loaded->Text(ObjId{OpId{1, 0}}), "ié");
  EXPECT_EQ(loaded->Marks(ObjId{OpId{1, 0}}).size(), inserted.Marks(ObjId{OpId{1, 0}}).size());
}

// Compact ops are read into the next record of the text before them: texts whose ops alternate,
// full ops between them, and stores past their first chunks still load as inserted.
TEST(DocOps, InterleavedTextsLoadAsInserted) {
  std::vector<Op> ops;
  const ObjId texts[] = {ObjId{OpId{1, 0}}, ObjId{OpId{2, 0}}};
  for (const ObjId& text : texts) {
    ops.push_back({.id = text.op_id, .key = Key::Map(text.String()), .action = Action::kMakeText});
  }
  for (uint64_t i = 0; i < 300; i++) {
    for (int t = 0; t < 2; t++) {
      OpId id{10 + 2 * i + t, 0};
      OpId after = i == 0 ? OpId{} : OpId{id.counter - 2, 0};
      ops.push_back({.id = id,
                     .obj = texts[t],
                     .key = Key::Seq(after),
                     .insert = true,
                     .action = Action::kSet,
                     .value = types::NewStr(i % 7 == 0 ? "too long" : "x")});
    }
  }
  auto loaded = DecodeOps(AsRaw(EncodeDocOps(ops)), {});
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  opset::OpSet inserted;
  for (const Op& op : ops) inserted.InsertOp(op);
  EXPECT_EQ(Encoded(loaded->AllOpsSorted()), Encoded(inserted.AllOpsSorted()));
  for (const ObjId& text : texts) EXPECT_EQ(loaded->Text(text), inserted.Text(text));
}

// Text ops are built into compact records straight from the columns; ops just outside what a
// compact record holds must still load as the full ops that inserting them gives.
TEST(DocOps, OpsAtTheEdgeOfTheCompactFormLoadAsInserted) {
  ObjId text{OpId{1, 0}};
  constexpr uint64_t kBig = uint64_t{1} << 33;
  auto ins = [&](OpId id, OpId after, types::ScalarValue v, opset::OpIdList succ = {}) {
    return Op{.id = id,
              .obj = text,
              .key = Key::Seq(after),
              .insert = true,
              .value = std::move(v),
              .succ = std::move(succ)};
  };
  auto del = [&](OpId id, OpId elem, types::ScalarValue v = {}) {
    return Op{.id = id, .obj = text, .key = Key::Seq(elem), .action = Action::kDelete, .value = v};
  };
  struct Case {
    const char* what;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"four bytes", {ins({2, 0}, {}, types::NewStr("abcd"))}},
      {"five bytes", {ins({2, 0}, {}, types::NewStr("abcde"))}},
      {"empty string", {ins({2, 0}, {}, types::NewStr(""))}},
      {"a NUL byte", {ins({2, 0}, {}, types::NewStr(std::string("a\0", 2)))}},
      {"not a string", {ins({2, 0}, {}, types::NewInt(7))}},
      {"bytes", {ins({2, 0}, {}, types::NewBytes(Bytes{'a'}))}},
      {"one successor", {ins({2, 0}, {}, types::NewStr("a"), {{3, 0}}), del({3, 0}, {2, 0})}},
      {"two successors",
       {ins({2, 0}, {}, types::NewStr("a"), {{3, 0}, {3, 1}}), del({3, 0}, {2, 0}),
        del({3, 1}, {2, 0})}},
      {"a successor past 32 bits",
       {ins({2, 0}, {}, types::NewStr("a"), {{kBig, 0}}), del({kBig, 0}, {2, 0})}},
      {"an id past 32 bits", {ins({kBig, 0}, {}, types::NewStr("a"))}},
      {"an element past 32 bits",
       {ins({kBig, 0}, {}, types::NewStr("a")), ins({kBig + 1, 0}, {kBig, 0}, types::NewStr("b"))}},
      {"a delete with a value",
       {ins({2, 0}, {}, types::NewStr("a")), del({3, 0}, {2, 0}, types::NewInt(1))}},
      {"an insert setting nothing",
       {Op{.id = {2, 0},
           .obj = text,
           .key = Key::Seq({}),
           .insert = true,
           .action = Action::kDelete}}},
  };
  // Each case alone, and after 200 typed characters, so that its rows lie in a block of text
  // rows only: its ids and elements are moved past the typed ones, the head to the last typed.
  auto after_typing = [](std::vector<Op> ops) {
    constexpr uint64_t kPast = 1000;
    std::vector<Op> typed = TypedOps(200);
    const OpId last{201, 0};
    auto moved = [&](OpId id) {
      return id.IsZero() ? last : OpId{id.counter + kPast, id.actor_idx};
    };
    for (Op& op : ops) {
      op.id = moved(op.id);
      op.key = Key::Seq(moved(op.key.ElemId()));
      for (OpId& s : op.succ) s = moved(s);
    }
    typed.insert(typed.end(), ops.begin(), ops.end());
    std::sort(typed.begin(), typed.end(), opset::OpLess);
    return typed;
  };
  for (const Case& c : cases) {
    for (bool typed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (typed ? ", after typing" : ""));
      std::vector<Op> ops{{.id = {1, 0}, .key = Key::Map("body"), .action = Action::kMakeText}};
      ops.insert(ops.end(), c.ops.begin(), c.ops.end());
      if (typed) ops = after_typing(c.ops);
      auto loaded = DecodeOps(AsRaw(EncodeDocOps(ops)), {});
      ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
      opset::OpSet inserted;
      for (const Op& op : ops) inserted.InsertOp(op);
      EXPECT_EQ(Encoded(loaded->AllOpsSorted()), Encoded(inserted.AllOpsSorted()));
      EXPECT_EQ(loaded->Text(text), inserted.Text(text));
    }
  }
}

// Damaged columns are refused by the one-pass read exactly when the checked load refuses them,
// with its error, and an accepted load spends the budget as the checked load does: for a few
// rows of every kind, and for a text of many blocks of rows.
TEST(DocOps, OnePassReadRefusesWhatTheCheckedLoadRefuses) {
  for (const std::vector<Op>& ops : {RichOps(), TypedOps(300)}) {
    ForEachDamaged(EncodeDocOps(ops), [](const RawColumns& cols, const std::string& what) {
      SCOPED_TRACE(what);
      budget::InputBudget checked_budget(1000), budget(1000);
      auto checked = LoadOpColumns(cols, checked_budget);
      auto got = DecodeOps(cols, {}, budget);
      if (!checked.ok()) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().Text(), "loading op columns: " + checked.error().Text());
      } else if (!got.ok()) {
        EXPECT_TRUE(base::Is(got.error(), ErrZeroOpId) ||
                    base::Is(got.error(), ErrUnknownSuccessor))
            << got.error().Text();
      } else {
        EXPECT_EQ(budget.OpsLeft(), checked_budget.OpsLeft());
      }
    });
  }
}

// A literal run whose header claims more values than its column holds ends where the bytes end,
// as loading the column into column storage reads it.
TEST(DocOps, OnePassReadTakesALiteralRunCutShortAtTheColumnEnd) {
  RawColumns good = AsRaw(EncodeDocOps(RichOps()));
  auto checked = LoadOpColumns(good);
  ASSERT_TRUE(checked.ok());
  Bytes cut;
  encoding::AppendSLEB128(cut, -(checked->Rows() + 1));
  int64_t prev = 0;
  auto ctrs = checked->id_ctr.Iter();
  for (int64_t row = 0; row < checked->Rows(); row++) {
    int64_t ctr = *ctrs.Next().item;
    encoding::AppendSLEB128(cut, ctr - prev);
    prev = ctr;
  }
  RawColumns cols;
  for (const RawColumn& c : good) {
    cols.push_back(c.spec == kIdCtr ? RawColumn::Owned(c.spec, cut) : c);
  }
  ASSERT_TRUE(LoadOpColumns(cols).ok());
  auto want = DecodeOps(good, {});
  auto got = DecodeOps(cols, {});
  ASSERT_TRUE(want.ok());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(Encoded(got->AllOpsSorted()), Encoded(want->AllOpsSorted()));
}

TEST(DocOps, OnePassReadStopsWhereTheBudgetEnds) {
  RawColumns cols = AsRaw(EncodeDocOps(RichOps()));
  // 17 ops, 5 successors, 33 bytes of map keys and 4 of mark names.
  struct Case {
    budget::BudgetCeilings ceilings;
    bool ok;
  };
  const Case cases[] = {
      {{.ops = 16}, false},          {{.ops = 21}, false},         {{.ops = 22}, true},
      {{.string_bytes = 36}, false}, {{.string_bytes = 37}, true},
  };
  for (const Case& c : cases) {
    budget::InputBudget checked_budget(100, c.ceilings), budget(100, c.ceilings);
    auto checked = LoadOpColumns(cols, checked_budget);
    ASSERT_EQ(checked.ok(), c.ok) << c.ceilings.ops << " " << c.ceilings.string_bytes;
    auto got = DecodeOps(cols, {}, budget);
    ASSERT_EQ(got.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error().Text(), "loading op columns: " + checked.error().Text());
    }
  }
}

}  // namespace
}  // namespace tavry::crdt::columnar
