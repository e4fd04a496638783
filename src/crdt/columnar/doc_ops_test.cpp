#include "crdt/columnar/doc_ops.h"

#include <gtest/gtest.h>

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
  };
}

RawColumns AsRaw(const std::vector<RawColumn>& cols) {
  return RawColumns(cols.begin(), cols.end());
}

TEST(DocOps, EncodeThenDecodeKeepsEveryOp) {
  std::vector<Op> ops = SampleOps();
  RawColumns cols = AsRaw(EncodeDocOps(ops));
  // Successor counters are delta-coded across ops: 4, then 6 (+2) and 7 (+1).
  EXPECT_EQ(Bytes(cols.FindData(kSuccCtr).begin(), cols.FindData(kSuccCtr).end()),
            (Bytes{0x7D, 4, 2, 1}));
  auto loaded = LoadOpColumns(cols);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(loaded->Rows(), 5);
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
      {replaced(kSuccCount,
                {0x7B, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "loading op columns: loading succ_actor: column length mismatch"},
  };
  for (const Case& c : cases) {
    auto got = DecodeOps(c.cols, {});
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace tavry::crdt::columnar
