#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crdt/types/hydrate.h"
#include "crdt/types/ids.h"
#include "crdt/types/prop.h"
#include "crdt/types/value.h"

namespace tavry::crdt::types {
namespace {

TEST(Ids, RootAndZeroAreDifferentQuestions) {
  ObjId obj{OpId{.counter = 0, .actor_idx = 3}};
  EXPECT_TRUE(obj.IsRoot());
  EXPECT_FALSE(obj.IsZero());
  EXPECT_TRUE(kRootObjId.IsRoot() && kRootObjId.IsZero());
}

TEST(Ids, OpIdsOrderByCounterThenActorIndex) {
  const OpId a{5, 1}, b{5, 0}, c{4, 9};
  EXPECT_EQ(a.Compare(b), 1);
  EXPECT_EQ(c.Compare(b), -1);
  EXPECT_EQ(c.Compare(c), 0);
  EXPECT_EQ(c.String(), "4@9");
}

TEST(Ids, ActorIdsCompareBytewiseWithPrefixFirst) {
  ActorId a(std::vector<uint8_t>{0x01, 0x02});
  ActorId ab(std::vector<uint8_t>{0x01, 0x02, 0x00});
  ActorId b(std::vector<uint8_t>{0x02});
  EXPECT_EQ(a.Compare(ab), -1);
  EXPECT_EQ(ab.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(a), 0);
  EXPECT_EQ(ActorId().Hex(), "");
  EXPECT_EQ(NewActorId().Bytes().size(), 16u);
  EXPECT_NE(NewActorId(), NewActorId());
}

TEST(Ids, TextForms) {
  ExId ex{.counter = 12, .actor = ActorId(std::vector<uint8_t>{0xA0, 0x01})};
  EXPECT_EQ(ex.String(), "12@a001");
  EXPECT_EQ(RootExId().String(), "_root");
  ChangeHash h;
  h.bytes[0] = 0xAB;
  h.bytes[31] = 0x01;
  EXPECT_EQ(h.String(), "ab" + std::string(60, '0') + "01");
  EXPECT_EQ(MapProp("title").String(), "title");
  EXPECT_EQ(SeqProp(42).String(), "42");
  EXPECT_EQ(ToString(ObjType::kTable), "table");
  EXPECT_EQ(ToString(static_cast<ObjType>(1)), "unknown(1)");
  EXPECT_EQ(ToString(ScalarType::kFloat64), "float64");
  EXPECT_EQ(ToString(ScalarType::kUnknown), "unknown(255)");
  EXPECT_TRUE(IsSequence(ObjType::kText));
  EXPECT_FALSE(IsSequence(ObjType::kTable));
}

TEST(ScalarValue, AccessorsDoNotCheckTheType) {
  EXPECT_FALSE(NewInt(1).Bool());
  EXPECT_TRUE(NewBool(true).Bool());
  ScalarValue counter{.typ = ScalarType::kCounter, .int_val = 7};
  EXPECT_EQ(counter.Int(), 7);
  EXPECT_EQ(counter.Counter(), 7);
}

TEST(ScalarValue, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto f = [](double v) { return ScalarValue{.typ = ScalarType::kFloat64, .float_val = v}; };
  EXPECT_FALSE(f(nan).Equal(f(nan)));
  EXPECT_TRUE(f(0.0).Equal(f(-0.0)));
  ScalarValue b1 = NewBytes(std::vector<uint8_t>{1, 2});
  ScalarValue b2 = b1;
  b2.int_val = 1;
  EXPECT_FALSE(b1.Equal(b2));
  EXPECT_TRUE(b1.Equal(NewBytes(std::vector<uint8_t>{1, 2})));
  EXPECT_FALSE(NewInt(7).Equal(ScalarValue{.typ = ScalarType::kCounter, .int_val = 7}));
  EXPECT_TRUE(NewBool(false).Equal(NewBool(false)));
  ScalarValue odd{.typ = static_cast<ScalarType>(12)};
  EXPECT_FALSE(odd.Equal(odd));
}

TEST(ScalarValue, TextForms) {
  struct Case {
    ScalarValue value;
    std::string text;
  };
  const Case cases[] = {
      {ScalarValue{}, "null"},
      {NewBool(true), "true"},
      {NewInt(-3), "-3"},
      {ScalarValue{.typ = ScalarType::kUint, .uint_val = 18446744073709551615u},
       "18446744073709551615"},
      {ScalarValue{.typ = ScalarType::kFloat64, .float_val = 1e6}, "1e+06"},
      {ScalarValue{.typ = ScalarType::kFloat64, .float_val = 0.5}, "0.5"},
      {NewStr("a \"b\""), "a \"b\""},
      {NewBytes(std::vector<uint8_t>{0x01, 0xAB}), "01ab"},
      {ScalarValue{.typ = ScalarType::kCounter, .int_val = 3}, "counter(3)"},
      {ScalarValue{.typ = ScalarType::kTimestamp, .int_val = -1}, "timestamp(-1)"},
      {ScalarValue{.typ = ScalarType::kUnknown, .int_val = 12, .bytes_val = {0xff}},
       "unknown(12, ff)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.String(), c.text);
  EXPECT_EQ(Value::Object(ObjType::kList).String(), "list");
  EXPECT_EQ(Value::Scalar(NewInt(4)).String(), "4");
}

TEST(ScalarValue, NewBytesCopies) {
  std::vector<uint8_t> buf{1, 2, 3};
  ScalarValue v = NewBytes(buf);
  buf[0] = 9;
  EXPECT_EQ(v.Bytes()[0], 1);
}

TEST(HydrateValue, ObjectType) {
  EXPECT_FALSE(HydrateValue::Scalar(NewInt(1)).ObjectType().has_value());
  EXPECT_EQ(HydrateValue::Text("x").ObjectType(), ObjType::kText);
  EXPECT_EQ(HydrateValue::List({}).ObjectType(), ObjType::kList);
  EXPECT_EQ(HydrateValue::Map({{"k", HydrateValue::Text("v")}}).ObjectType(), ObjType::kMap);
}

}  // namespace
}  // namespace tavry::crdt::types
