/*
 * Checks the column block reader and writer against literal bytes and exact error texts, along
 * with the spec bit layout. The reading tests go through Parse, which fixes the set of wanted
 * columns, so the spec byte of an input decides whether a compressed column is inflated or kept.
 */
#include "crdt/columnar/raw_columns.h"

#include <gtest/gtest.h>

#include "base/deflate_test_util.h"

namespace tavry::crdt::columnar {
namespace {

// Reads with the value columns of id 0 and 5 wanted, within a budget of its own.
Result<RawColumns> Parse(Reader& r) {
  // 0x07 is id 0 with type 7, and 0x57 is id 5 with type 7.
  static constexpr ColumnSpec kRead[] = {ColumnSpec(0x07), ColumnSpec(0x57)};
  budget::InputBudget budget(r.Remaining());
  return ParseRawColumns(r, kRead, budget);
}

// 0x56 is 5 << 4 | 6; setting the flag adds 8 and gives 0x5E. Code 9 does not fit the three type
// bits, so it is reached only by a cast.
TEST(ColumnSpec, BitsAndText) {
  ColumnSpec spec(0x56);
  EXPECT_EQ(spec.ID(), 5u);
  EXPECT_EQ(spec.Type(), ColumnType::kValueMetadata);
  EXPECT_FALSE(spec.Deflate());
  EXPECT_EQ(spec.String(), "ColumnSpec(id: 5, type: ValueMetadata, deflate: false)");
  EXPECT_EQ(spec.Deflated().Raw(), 0x5Eu);
  EXPECT_EQ(spec.Deflated().Normalized(), spec);
  EXPECT_EQ(NewColumnSpec(5, ColumnType::kValue, true).Raw(), 0x5Fu);
  EXPECT_EQ(ToString(static_cast<ColumnType>(9)), "Unknown(9)");
}

TEST(RawColumns, WritesSortedAndReadsBack) {
  std::vector<RawColumn> cols = {RawColumn::Owned(ColumnSpec(0x57), {7, 7}),
                                 RawColumn::Owned(ColumnSpec(0x01), {1}),
                                 RawColumn::Owned(ColumnSpec(0x42), {})};
  Bytes out;
  AppendRawColumns(out, cols);
  // Count 3, then the pairs (01, 1), (42, 0) and (57, 2), then the data 1, 7, 7. The empty column
  // keeps its entry because AppendRawColumns skips nothing.
  EXPECT_EQ(out, (Bytes{3, 0x01, 1, 0x42, 0, 0x57, 2, 1, 7, 7}));
  Reader r(out);
  auto back = Parse(r);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].spec.Raw(), 0x01u);
  EXPECT_TRUE((*back)[1].data.empty());
  EXPECT_TRUE(r.Done());

  Bytes empty;
  AppendRawColumns(empty, {});
  EXPECT_EQ(empty, Bytes{0});
}

// 0x57 and 0x5F both normalize to 0x57, so a search for 0x5F returns the first entry, the one
// holding 1.
TEST(RawColumns, FindIgnoresTheDeflateFlagAndTakesTheFirst) {
  RawColumns cols = {RawColumn::Owned(ColumnSpec(0x57), {1}),
                     RawColumn::Owned(ColumnSpec(0x5F), {2})};
  EXPECT_EQ(cols.FindData(ColumnSpec(0x5F))[0], 1);
  EXPECT_TRUE(cols.FindData(ColumnSpec(0x01)).empty());
  EXPECT_EQ(cols.Find(ColumnSpec(0x01)), nullptr);
}

TEST(RawColumns, CompressedColumnsAreInflatedAndWrittenPlain) {
  Bytes plain(1000, 9);
  Bytes packed = base::DeflateRawForTests(plain);
  // One column, spec 0x57 with the deflate flag set; its normalized form is among the wanted
  // specs.
  Bytes input{1, 0x5F};
  encoding::AppendULEB128(input, packed.size());
  input.insert(input.end(), packed.begin(), packed.end());
  Reader r(input);
  auto cols = Parse(r);
  ASSERT_TRUE(cols.ok()) << cols.error().Text();
  EXPECT_EQ((*cols)[0].spec.Raw(), 0x57u);
  EXPECT_EQ(Bytes((*cols)[0].data.begin(), (*cols)[0].data.end()), plain);
  Bytes again;
  AppendRawColumns(again, *cols);
  EXPECT_EQ(again[1], 0x57);

  // A compressed column nothing reads is kept as stored.
  input[1] = 0x4F;
  Reader unread(input);
  auto kept = Parse(unread);
  ASSERT_TRUE(kept.ok()) << kept.error().Text();
  EXPECT_EQ((*kept)[0].spec.Raw(), 0x4Fu);
  EXPECT_EQ(Bytes((*kept)[0].data.begin(), (*kept)[0].data.end()), packed);
}

TEST(RawColumns, ReadErrors) {
  struct Case {
    Bytes input;
    std::string error;
  };
  // {1, 0x01} fails on the count, as one remaining byte cannot hold an entry, while {1, 0x01,
  // 0x80} passes that check and fails on the unfinished length. 0x0F is wanted and compressed, so
  // its empty data reaches the inflater, whose message differs from the reader's. FF FF FF 7F is
  // 28 one bits, 268435455.
  const Case cases[] = {
      {{}, "reading column count: unexpected end of data"},
      {{1, 0x01, 0x80}, "reading column 0 length: unexpected end of data"},
      {{1, 0x01}, "reading column count 1: unexpected end of data"},
      {{1, 0x01, 5, 1},
       "reading column 0 data (ColumnSpec(id: 0, type: Actor, deflate: false), 5 bytes): "
       "unexpected end of data"},
      {{1, 0x0F, 0},
       "decompressing column 0 (ColumnSpec(id: 0, type: Value, deflate: true)): "
       "unexpected EOF"},
      {{0xFF, 0xFF, 0xFF, 0x7F, 0x01}, "reading column count 268435455: unexpected end of data"},
  };
  for (const Case& c : cases) {
    Reader r(c.input);
    auto got = Parse(r);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace tavry::crdt::columnar
