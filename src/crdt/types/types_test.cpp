/*
 * Pins down the order, text forms and equality of ids and scalar values, and the object type a
 * hydrate tree reports. The scalar tests cover reads through the wrong accessor, then storage on
 * both sides of the in-place limit, then equality and text. Each test builds its own values, so
 * none depends on another having run.
 */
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
  // IsRoot looks at the counter alone, IsZero at both fields, so actor index 3 parts them.
  ObjId obj{OpId{.counter = 0, .actor_idx = 3}};
  EXPECT_TRUE(obj.IsRoot());
  EXPECT_FALSE(obj.IsZero());
  EXPECT_TRUE(kRootObjId.IsRoot() && kRootObjId.IsZero());
}

TEST(Ids, OpIdsOrderByCounterThenActorIndex) {
  // a and b tie on counter 5, so index 1 beats 0; c sorts lowest despite index 9, because 4 < 5
  // settles it first.
  const OpId a{5, 1}, b{5, 0}, c{4, 9};
  EXPECT_EQ(a.Compare(b), 1);
  EXPECT_EQ(c.Compare(b), -1);
  EXPECT_EQ(c.Compare(c), 0);
  EXPECT_EQ(c.String(), "4@9");
}

TEST(Ids, ActorIdsCompareBytewiseWithPrefixFirst) {
  ActorId a(std::vector<uint8_t>{0x01, 0x02});
  // Against a, the two shared bytes tie and length decides; against b, the first byte (0x01 <
  // 0x02) decides although this id is longer.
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
  // Only the outer bytes are set: the 30 zero bytes between them must still print two digits each,
  // giving 2 + 60 + 2 = 64.
  h.bytes[0] = 0xAB;
  h.bytes[31] = 0x01;
  EXPECT_EQ(h.String(), "ab" + std::string(60, '0') + "01");
  EXPECT_EQ(MapProp("title").String(), "title");
  EXPECT_EQ(SeqProp(42).String(), "42");
  EXPECT_EQ(ToString(ObjType::kTable), "table");
  // A number without a named object type keeps its value in the text instead of failing.
  EXPECT_EQ(ToString(static_cast<ObjType>(1)), "unknown(1)");
  EXPECT_EQ(ToString(ScalarType::kFloat64), "float64");
  EXPECT_EQ(ToString(ScalarType::kUnknown), "unknown(255)");
  EXPECT_TRUE(IsSequence(ObjType::kText));
  EXPECT_FALSE(IsSequence(ObjType::kTable));
}

TEST(ScalarValue, AccessorsGiveNothingOfAnotherType) {
  EXPECT_FALSE(NewInt(1).Bool());
  EXPECT_TRUE(NewBool(true).Bool());
  ScalarValue counter = NewCounter(7);
  // A counter answers Int() as well as Counter(), but Uint() does not convert it and gives 0.
  EXPECT_EQ(counter.Int(), 7);
  EXPECT_EQ(counter.Counter(), 7);
  EXPECT_EQ(counter.Uint(), 0u);
  EXPECT_EQ(NewUint(5).Int(), 0);
  EXPECT_EQ(NewInt(5).Uint(), 0u);
  EXPECT_EQ(NewFloat64(1.5).Int(), 0);
  EXPECT_EQ(NewInt(-1).Float64(), 0.0);
  EXPECT_TRUE(NewStr("x").Bytes().empty());
  EXPECT_TRUE(NewBytes(std::vector<uint8_t>{1}).Str().empty());
  EXPECT_TRUE(NewInt(3).Data().empty());
  EXPECT_EQ(NewStr("x").UnknownCode(), 0);
}

// Bytes up to 14 sit in the value, longer ones on the heap; every form copies, moves and compares
// as the same bytes, NULs included.
TEST(ScalarValue, BytesInPlaceAndOnTheHeap) {
  // 13 and 14 stay in place, 15 and 16 go to the heap, so an off-by-one at the limit shows up
  // here.
  for (size_t n : {0, 1, 13, 14, 15, 16, 300}) {
    std::string text(n, 'a');
    // A NUL in the middle (at index 7 for 15 bytes) would cut the text short wherever a length
    // were taken from a terminator.
    if (n > 0) text[n / 2] = '\0';
    const ScalarValue s = NewStr(text);
    EXPECT_EQ(s.Str(), text) << n;
    ScalarValue copy = s;
    EXPECT_TRUE(copy.Equal(s)) << n;
    ScalarValue moved = std::move(copy);
    EXPECT_EQ(moved.Str(), text) << n;
    EXPECT_TRUE(copy.IsNull()) << n;  // NOLINT(bugprone-use-after-move): moved-from is null
    const auto& same = moved;
    // For 15 bytes and up, an assignment that freed the target's block before copying would read
    // freed memory here.
    moved = same;  // assigning a value to itself keeps it
    EXPECT_EQ(moved.Str(), text) << n;
    // Replaces bytes with a number and then bytes again, so the value changes between heap and
    // in-place forms under assignment.
    moved = NewInt(4);
    EXPECT_EQ(moved.Int(), 4) << n;
    moved = s;
    EXPECT_EQ(moved.Str(), text) << n;
    const std::vector<uint8_t> raw(text.begin(), text.end());
    const ScalarValue b = NewBytes(raw);
    EXPECT_EQ(std::vector<uint8_t>(b.Bytes().begin(), b.Bytes().end()), raw) << n;
    // The payloads match byte for byte; only the type differs, and that is enough to make them
    // unequal.
    EXPECT_FALSE(b.Equal(s)) << n;
    const ScalarValue u = ScalarValue::Unknown(12, text);
    EXPECT_EQ(u.Data(), text) << n;
    EXPECT_EQ(u.UnknownCode(), 12) << n;
    EXPECT_TRUE(ScalarValue(u).Equal(u)) << n;
  }
  // With 14 bytes held in place, just two of the 16 are left for everything else, so an added
  // field would break this.
  static_assert(sizeof(ScalarValue) == 16);
}

TEST(ScalarValue, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto f = [](double v) { return NewFloat64(v); };
  // Floats follow IEEE comparison rather than bit patterns: NaN differs from itself, while 0.0 and
  // -0.0 are equal though their sign bits differ.
  EXPECT_FALSE(f(nan).Equal(f(nan)));
  EXPECT_TRUE(f(0.0).Equal(f(-0.0)));
  ScalarValue b1 = NewBytes(std::vector<uint8_t>{1, 2});
  EXPECT_FALSE(b1.Equal(ScalarValue::Unknown(12, "\x01\x02")));
  // An unknown value's code takes part in equality along with its bytes.
  EXPECT_FALSE(ScalarValue::Unknown(12, "a").Equal(ScalarValue::Unknown(13, "a")));
  EXPECT_TRUE(ScalarValue::Unknown(12, "a").Equal(ScalarValue::Unknown(12, "a")));
  EXPECT_TRUE(b1.Equal(NewBytes(std::vector<uint8_t>{1, 2})));
  EXPECT_FALSE(NewInt(7).Equal(NewCounter(7)));
  EXPECT_TRUE(NewBool(false).Equal(NewBool(false)));
  // Built from the bare type number 12, this value is unequal even to itself, so Equal is not
  // reflexive for every value; Unknown(12, "a") above does equal its twin.
  ScalarValue odd = ScalarValue::OfType(static_cast<ScalarType>(12));
  EXPECT_FALSE(odd.Equal(odd));
}

TEST(ScalarValue, TextForms) {
  struct Case {
    ScalarValue value;
    std::string text;
  };
  // The largest uint64 would print as -1 if it passed through a signed type. Strings come out
  // without added quotes or escapes, and raw bytes as hexadecimal.
  const Case cases[] = {
      {ScalarValue{}, "null"},
      {NewBool(true), "true"},
      {NewInt(-3), "-3"},
      {NewUint(18446744073709551615u), "18446744073709551615"},
      {NewFloat64(1e6), "1e+06"},
      {NewFloat64(0.5), "0.5"},
      {NewStr("a \"b\""), "a \"b\""},
      {NewBytes(std::vector<uint8_t>{0x01, 0xAB}), "01ab"},
      {NewCounter(3), "counter(3)"},
      {NewTimestamp(-1), "timestamp(-1)"},
      {ScalarValue::Unknown(12, "\xff"), "unknown(12, ff)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.String(), c.text);
  EXPECT_EQ(Value::Object(ObjType::kList).String(), "list");
  EXPECT_EQ(Value::Scalar(NewInt(4)).String(), "4");
}

TEST(ScalarValue, NewBytesCopies) {
  std::vector<uint8_t> buf{1, 2, 3};
  ScalarValue v = NewBytes(buf);
  // Had the value kept a view of `buf`, the read below would give 9.
  buf[0] = 9;
  EXPECT_EQ(v.Bytes()[0], 1);
}

TEST(HydrateValue, ObjectType) {
  EXPECT_FALSE(HydrateValue::Scalar(NewInt(1)).ObjectType().has_value());
  EXPECT_EQ(HydrateValue::Text("x").ObjectType(), ObjType::kText);
  // An empty list still reports a list: the kind decides, not the contents.
  EXPECT_EQ(HydrateValue::List({}).ObjectType(), ObjType::kList);
  EXPECT_EQ(HydrateValue::Map({{"k", HydrateValue::Text("v")}}).ObjectType(), ObjType::kMap);
}

}  // namespace
}  // namespace tavry::crdt::types
