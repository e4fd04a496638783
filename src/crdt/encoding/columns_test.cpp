/*
 * Checks the run-length, delta and boolean column codecs. Fixed vectors pin the exact bytes, and
 * most are decoded again. Bulk appends are compared with the same items appended singly, so the
 * single-item path serves as the reference for the faster ones. Further tests feed decoders short,
 * damaged or oddly written columns, and reuse encoders across columns through Flush and Clear.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"

namespace tavry::crdt::encoding {
namespace {

using U = std::optional<uint64_t>;

// Append takes a value and a null flag, so the 0 given for a missing item is a mere placeholder.
Bytes EncodeUints(const std::vector<U>& items) {
  auto enc = NewRLEEncoderUint64();
  for (const U& u : items) enc.Append(u.value_or(0), !u.has_value());
  return enc.Finish();
}

// The caller gives the item count because the bytes may not tell it: a column of nothing but nulls
// is empty, and its items come from reading past the end.
std::vector<U> DecodeUints(const Bytes& col, size_t n) {
  auto dec = NewRLEDecoderUint64(col);
  std::vector<U> out;
  for (size_t i = 0; i < n; i++) out.push_back(*dec.Next());
  return out;
}

// A run starts with a signed LEB128 header. A positive n repeats the one value that follows, a
// negative one announces -n literal values, and 0 is followed by a count of nulls. So 7d is -3,
// three literals, and {1, 2, 2, 3} splits into 7f 01, 02 02 and 7f 03, as equal neighbours leave
// the literal run. Nulls at the end are written once the column has a value; a column without one
// is empty.
TEST(RLE, UnsignedVectors) {
  struct Case {
    std::vector<U> items;
    Bytes bytes;
  } cases[] = {
      {{1, 1, 1}, {0x03, 0x01}},
      {{1, 2, 3}, {0x7d, 0x01, 0x02, 0x03}},
      {{1, 2, 2, 3}, {0x7f, 0x01, 0x02, 0x02, 0x7f, 0x03}},
      {{std::nullopt, std::nullopt, 5}, {0x00, 0x02, 0x7f, 0x05}},
      {{5, std::nullopt}, {0x7f, 0x05, 0x00, 0x01}},
      {{std::nullopt, 5, std::nullopt}, {0x00, 0x01, 0x7f, 0x05, 0x00, 0x01}},
      {{1, 2, 2}, {0x7f, 0x01, 0x02, 0x02}},
      {{std::nullopt, std::nullopt}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    Bytes got = EncodeUints(c.items);
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(DecodeUints(got, c.items.size()), c.items);
  }
}

// A literal run of more than 64 values needs a header of more than one byte.
TEST(RLE, LongLiteralRunsWidenTheirHeader) {
  // The header is the negated count. One signed byte reaches down to -64, written 40, so -65 needs
  // bf 7f; two bytes reach -8192, so -8193 needs three.
  struct Case {
    uint64_t values;
    Bytes header;
  } cases[] = {
      {64, {0x40}},
      {65, {0xbf, 0x7f}},
      {8192, {0x80, 0x40}},
      {8193, {0xff, 0xbf, 0x7f}},
  };
  for (const Case& c : cases) {
    std::vector<U> items;
    for (uint64_t i = 0; i < c.values; i++) items.push_back(i);
    // The counting values are all distinct and form one literal run; the null ends it, so the
    // header covers exactly c.values items.
    items.push_back(std::nullopt);
    Bytes got = EncodeUints(items);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.header.size())),
              c.header)
        << c.values;
    EXPECT_EQ(DecodeUints(got, items.size()), items) << c.values;
  }
}

// Appending n equal items at once writes what n single appends write, whatever run is open.
TEST(RLE, BulkAppendsWriteAsSingleOnes) {
  // One start for each state an encoder can be in: nothing written, a lone value, a repeat, a
  // literal run, nulls, and nulls after a value.
  const std::vector<U> before[] = {{}, {7}, {7, 7}, {1, 2, 3}, {std::nullopt}, {5, std::nullopt}};
  for (const std::vector<U>& start : before) {
    // 7 extends the runs of 7, 3 turns the end of the literal 1, 2, 3 into a repeat, and the null
    // extends or opens a null run.
    for (U item : {U(7), U(3), U()}) {
      for (uint64_t n : {0, 1, 2, 3, 70}) {
        auto bulk = NewRLEEncoderUint64();
        auto single = NewRLEEncoderUint64();
        DeltaEncoder steps, deltas;
        for (const U& u : start) {
          bulk.Append(u.value_or(0), !u);
          single.Append(u.value_or(0), !u);
          u ? steps.AppendValue(static_cast<int64_t>(*u)) : steps.AppendNull();
          u ? deltas.AppendValue(static_cast<int64_t>(*u)) : deltas.AppendNull();
        }
        item ? bulk.AppendValues(*item, n) : bulk.AppendNulls(n);
        // The delta pair uses steps of 3, -1 and -4 from a base of 100. With item 7 and n = 2,
        // both encoders should hold 103 and 106 after the base.
        int64_t step = static_cast<int64_t>(item.value_or(0)) - 4, last = 100;
        deltas.AppendValue(last);
        steps.AppendValue(last);
        steps.AppendSteps(step, n);
        for (uint64_t i = 0; i < n; i++) {
          single.Append(item.value_or(0), !item);
          deltas.AppendValue(last += step);
        }
        // Both go on alike afterwards.
        bulk.AppendValue(3);
        single.AppendValue(3);
        // This value is stored as a difference from the last one, so it also shows whether
        // AppendSteps left the running value where single appends do.
        steps.AppendValue(1);
        deltas.AppendValue(1);
        EXPECT_EQ(bulk.Finish(), single.Finish()) << start.size() << " " << n;
        EXPECT_EQ(steps.Finish(), deltas.Finish()) << start.size() << " " << n;
      }
    }
  }
  for (bool first : {false, true}) {
    // A count of 0 must leave the open run alone: after a false, it may not end that run.
    for (uint64_t n : {0, 1, 5}) {
      BooleanEncoder bulk, single;
      bulk.Append(first);
      single.Append(first);
      bulk.Append(true, n);
      for (uint64_t i = 0; i < n; i++) single.Append(true);
      bulk.Append(false);
      single.Append(false);
      EXPECT_EQ(bulk.Finish(), single.Finish()) << first << " " << n;
    }
  }
}

// Alternating pairs written a stretch at a time give the bytes of the same items appended one
// by one: after any run (none, lone, repeat, literal, null), for equal values, values whose
// LEB128 length differs, pair counts that widen a literal header, and then a value and a null.
TEST(RLE, PairsWriteAsSingleOnes) {
  const std::vector<U> before[] = {
      {}, {9}, {9, 9}, {1, 2}, {std::nullopt}, {5, std::nullopt}, {63}, {64, 64}, {2, 63}};
  const std::pair<uint64_t, uint64_t> values[] = {{7, 7},     {63, 64},    {64, 63}, {0, 1},
                                                  {127, 128}, {1, 300000}, {9, 5},   {2, 63}};
  for (const std::vector<U>& start : before) {
    for (auto [a, b] : values) {
      // 31, 32 and 33 pairs make 62, 64 and 66 literal values, on both sides of the one-byte
      // header limit of 64. 5000 pairs make 10000, past the two-byte limit of 8192.
      for (uint64_t pairs : {0, 1, 2, 3, 31, 32, 33, 40, 5000}) {
        auto bulk = NewRLEEncoderUint64(), single = NewRLEEncoderUint64();
        DeltaEncoder bulk_delta, single_delta;
        BooleanEncoder bulk_bool, single_bool;
        MaybeBooleanEncoder bulk_maybe, single_maybe;
        for (const U& u : start) {
          for (auto* e : {&bulk, &single}) e->Append(u.value_or(0), !u);
          for (auto* e : {&bulk_delta, &single_delta}) {
            u ? e->AppendValue(static_cast<int64_t>(*u)) : e->AppendNull();
          }
          // The booleans come from comparing with 4, so {2, 63} alternates false and true while
          // {7, 7} and {0, 1} stay on one value, the case AppendPairs treats as a single long run.
          for (auto* e : {&bulk_bool, &single_bool}) e->Append(u.value_or(0) > 4);
          for (auto* e : {&bulk_maybe, &single_maybe}) e->Append(u.value_or(0) > 4);
        }
        // The delta items step through both phases, on signed values of either sign.
        const int64_t da = static_cast<int64_t>(a) - 70, db = 3 - static_cast<int64_t>(b);
        // Gives steps from -2 to 2, among them 0, where the two phases keep repeating.
        const int64_t step = static_cast<int64_t>(a % 5) - 2;
        // Twice, as a stretch cut in two; the second goes on from the first's literal run.
        for (int twice = 0; twice < 2; twice++) {
          // The second call starts where the first stopped. For a = 9 and 3 pairs, da is -61 and
          // the step 2, so it begins at -55, the value the single loop reaches at t = 3.
          bulk.AppendPairs(a, b, pairs);
          bulk_delta.AppendPairs(da + static_cast<int64_t>(pairs) * step * twice,
                                 db + static_cast<int64_t>(pairs) * step * twice, step, pairs);
          bulk_bool.AppendPairs(a > 4, b > 4, pairs);
          bulk_maybe.AppendPairs(a > 4, b > 4, pairs);
        }
        for (uint64_t t = 0; t < 2 * pairs; t++) {
          single.AppendValue(a);
          single.AppendValue(b);
          single_delta.AppendValue(da + static_cast<int64_t>(t) * step);
          single_delta.AppendValue(db + static_cast<int64_t>(t) * step);
          for (bool v : {a > 4, b > 4}) {
            single_bool.Append(v);
            single_maybe.Append(v);
          }
        }
        for (auto* e : {&bulk, &single}) {
          // Distinct values go on with a literal run past a header size.
          for (uint64_t v = 1000; v < 1040; v++) e->AppendValue(v);
          // Goes on with a value from the pairs, a null that closes the open run, and a lone value
          // after it, so state left wrong by the bulk call shows up in later bytes.
          e->AppendValue(b);
          e->AppendNull();
          e->AppendValue(a);
        }
        for (auto* e : {&bulk_delta, &single_delta}) {
          e->AppendValue(1);
          e->AppendNull();
        }
        std::string at = std::to_string(start.size()) + " " + std::to_string(a) + "," +
                         std::to_string(b) + " x" + std::to_string(pairs);
        EXPECT_EQ(bulk.Finish(), single.Finish()) << at;
        EXPECT_EQ(bulk_delta.Finish(), single_delta.Finish()) << at;
        EXPECT_EQ(bulk_bool.Finish(), single_bool.Finish()) << at;
        EXPECT_EQ(bulk_maybe.Finish(), single_maybe.Finish()) << at;
      }
    }
  }
}

// Signed pairs near the ends of the range, where differences wrap.
TEST(Delta, PairsWrapAsSingleOnes) {
  // The difference between INT64_MIN and INT64_MAX does not fit in an int64_t, while -64 and 63
  // are the ends of one signed LEB128 byte.
  const int64_t values[] = {INT64_MIN, INT64_MAX, -64, 63, 0};
  for (int64_t a : values) {
    for (int64_t b : values) {
      for (int64_t step : {int64_t{0}, int64_t{1}, INT64_MAX}) {
        DeltaEncoder bulk, single;
        bulk.AppendPairs(a, b, step, 70);
        for (uint64_t t = 0; t < 70; t++) {
          // Works in unsigned arithmetic, where overflow wraps instead of being undefined. With
          // step INT64_MAX and t = 2, moved is 2^64 - 2, which acts as -2.
          uint64_t moved = t * static_cast<uint64_t>(step);
          single.AppendValue(static_cast<int64_t>(static_cast<uint64_t>(a) + moved));
          single.AppendValue(static_cast<int64_t>(static_cast<uint64_t>(b) + moved));
        }
        EXPECT_EQ(bulk.Finish(), single.Finish()) << a << " " << b << " " << step;
      }
    }
  }
}

TEST(RLE, DecoderPastEndGivesNulls) {
  auto dec = NewRLEDecoderUint64({});
  EXPECT_TRUE(dec.Done());
  EXPECT_EQ(*dec.Next(), std::nullopt);
  EXPECT_EQ(*dec.Next(), std::nullopt);
}

TEST(RLE, DecoderAcceptsNonCanonicalAndReportsDamage) {
  // A lone 7 written as a repeat of one, where the encoder writes 7f 07. The second item lies past
  // the end and reads as null.
  EXPECT_EQ(DecodeUints({0x01, 0x07}, 2), (std::vector<U>{7, std::nullopt}));
  // A null run of length zero is passed over.
  EXPECT_EQ(DecodeUints({0x00, 0x00, 0x01, 0x07}, 2), (std::vector<U>{7, std::nullopt}));

  Bytes no_value{0x03};
  auto missing_value = NewRLEDecoderUint64(no_value);
  EXPECT_TRUE(base::Is(missing_value.Next().error(), ErrUnexpectedEnd));

  Bytes short_literal{0x7e, 0x01};
  auto lit = NewRLEDecoderUint64(short_literal);
  // The header 7e promises two literals but one is there. The damage is reported when the missing
  // item is asked for, not before.
  EXPECT_EQ(*lit.Next(), U(1));
  EXPECT_TRUE(base::Is(lit.Next().error(), ErrUnexpectedEnd));

  // After the null marker, the count is a zero spelled in two bytes, which is refused as overlong.
  Bytes overlong{0x00, 0x80, 0x00};
  auto nulls = NewRLEDecoderUint64(overlong);
  EXPECT_TRUE(base::Is(nulls.Next().error(), ErrOverlong));
}

TEST(RLE, HugeClaimedRunIsNotExpanded) {
  // A header claiming 2^62 items costs nothing until items are asked for.
  Bytes col{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xc0, 0x00, 0x07};
  // The ninth byte carries bit 62, and the 00 after it keeps the signed header from reading as
  // negative. The repeated value is the final 07.
  auto dec = NewRLEDecoderUint64(col);
  EXPECT_EQ(*dec.Next(), U(7));
  EXPECT_FALSE(dec.Done());
  // The most negative header: a literal run whose values are missing.
  Bytes min_header{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f};
  // The header is -2^63, whose negation does not fit in an int64_t, so the run length can't come
  // from a plain signed negation.
  auto lit = NewRLEDecoderUint64(min_header);
  EXPECT_TRUE(base::Is(lit.Next().error(), ErrUnexpectedEnd));
}

TEST(RLE, Strings) {
  auto enc = NewRLEEncoderString();
  enc.AppendValue("a");
  enc.AppendValue("a");
  EXPECT_EQ(enc.Finish(), (Bytes{0x02, 0x01, 0x61}));
  auto enc2 = NewRLEEncoderString();
  // An empty string is a value, not a null: it takes part in the literal run as a length byte of
  // 00.
  enc2.AppendValue("");
  enc2.AppendValue("b");
  Bytes col = enc2.Finish();
  EXPECT_EQ(col, (Bytes{0x7e, 0x00, 0x01, 0x62}));
  auto dec = NewRLEDecoderString(col);
  EXPECT_EQ(*dec.Next(), std::optional<std::string>(""));
  EXPECT_EQ(*dec.Next(), std::optional<std::string>("b"));
  EXPECT_TRUE(dec.Done());
}

// Items are stored as differences from the previous value, starting from 0, and those differences
// are run-length encoded: 1, 2, 3, 4 becomes four times 1. A null leaves the running value alone,
// so 12 after 10 and a null is stored as 2.
TEST(Delta, Vectors) {
  struct Case {
    std::vector<std::optional<int64_t>> items;
    Bytes bytes;
  } cases[] = {
      {{1, 2, 3, 4}, {0x04, 0x01}},
      {{10, std::nullopt, 12}, {0x7f, 0x0a, 0x00, 0x01, 0x7f, 0x02}},
      // The second difference wraps: INT64_MIN - INT64_MAX is 1 modulo 2^64.
      {{INT64_MAX, INT64_MIN},
       {0x7e, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    DeltaEncoder enc;
    for (const auto& v : c.items) v ? enc.AppendValue(*v) : enc.AppendNull();
    Bytes got = enc.Finish();
    EXPECT_EQ(got, c.bytes);
    DeltaDecoder dec(got);
    for (const auto& v : c.items) EXPECT_EQ(*dec.Next(), v);
    EXPECT_TRUE(dec.Done());
  }
}

// The plain encoder opens with a false run, so a column starting with true begins with 00. The
// maybe encoder gives the same bytes once an item is true and none otherwise, as for {false,
// false}.
TEST(Boolean, Vectors) {
  struct Case {
    std::vector<bool> items;
    Bytes bytes;
    Bytes maybe;
  } cases[] = {
      {{true, true, false}, {0x00, 0x02, 0x01}, {0x00, 0x02, 0x01}},
      {{false, false}, {0x02}, {}},
      {{false, true}, {0x01, 0x01}, {0x01, 0x01}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    BooleanEncoder enc;
    MaybeBooleanEncoder maybe;
    for (bool b : c.items) {
      enc.Append(b);
      maybe.Append(b);
    }
    Bytes got = enc.Finish();
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(maybe.Finish(), c.maybe);
    BooleanDecoder dec(got);
    for (bool b : c.items) EXPECT_EQ(*dec.Next(), b);
    EXPECT_TRUE(dec.Done());
  }
}

// An encoder flushed and cleared between columns writes each column as a fresh encoder would:
// nothing of a run, a running value or a flag carries over.
TEST(Encoders, ClearedEncoderWritesAsAFreshOne) {
  // The order matters: {-3} and {1, 1, 1} have no item above 2 and follow columns that do, so a
  // flag left set would write bytes for them. The empty column checks that a cleared encoder adds
  // nothing.
  const std::vector<std::vector<std::optional<int64_t>>> columns = {
      {1, 2, 3, 4}, {7, 7}, {std::nullopt, 5}, {}, {9, std::nullopt, 9, 10}, {-3}, {1, 1, 1}};
  auto rle = NewRLEEncoderInt64();
  DeltaEncoder delta;
  BooleanEncoder boolean;
  MaybeBooleanEncoder maybe;
  for (const auto& items : columns) {
    auto fresh_rle = NewRLEEncoderInt64();
    DeltaEncoder fresh_delta;
    BooleanEncoder fresh_boolean;
    MaybeBooleanEncoder fresh_maybe;
    for (const auto& v : items) {
      for (auto* e : {&rle, &fresh_rle}) e->Append(v.value_or(0), !v.has_value());
      for (auto* e : {&delta, &fresh_delta}) v ? e->AppendValue(*v) : e->AppendNull();
      for (auto* e : {&boolean, &fresh_boolean}) e->Append(v.value_or(0) > 2);
      for (auto* e : {&maybe, &fresh_maybe}) e->Append(v.value_or(0) > 2);
    }
    // Flush returns a view into the encoder's buffer, so the bytes are copied for the comparison
    // before Clear empties it.
    auto bytes = [](ByteView v) { return Bytes(v.begin(), v.end()); };
    EXPECT_EQ(bytes(rle.Flush()), fresh_rle.Finish());
    EXPECT_EQ(bytes(delta.Flush()), fresh_delta.Finish());
    EXPECT_EQ(bytes(boolean.Flush()), fresh_boolean.Finish());
    EXPECT_EQ(bytes(maybe.Flush()), fresh_maybe.Finish());
    rle.Clear();
    delta.Clear();
    boolean.Clear();
    maybe.Clear();
  }
}

TEST(Boolean, DecoderRunsOutAsFalse) {
  Bytes col{0x02};
  BooleanDecoder dec(col);
  EXPECT_FALSE(*dec.Next());
  // The whole column has been read, but one item of its run is still owed, so the decoder is not
  // done.
  EXPECT_FALSE(dec.Done());
  EXPECT_FALSE(*dec.Next());
  EXPECT_TRUE(dec.Done());
  EXPECT_FALSE(*dec.Next());
  // The continuation bit is set and no byte follows, so the run length is cut short.
  Bytes bad{0x80};
  EXPECT_TRUE(base::Is(BooleanDecoder(bad).Next().error(), ErrUnexpectedEnd));
}

}  // namespace
}  // namespace tavry::crdt::encoding
