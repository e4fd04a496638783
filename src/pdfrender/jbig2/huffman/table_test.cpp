/*
 * Checks Huffman tables by writing values with a table's own lines and reading them back through
 * Decoder. EncodeValue is the inverse of DecodeAValue and takes the line layout as given: ordinary
 * ranges first, then the lower range line, the upper one right after it, and an out-of-band line
 * last if the table has one. CustomTable serialises a table definition for Table::FromStream, so
 * the custom tests go from bytes to a table to decoded values. The remaining tests pin single
 * codes, refusals, code assignment and the sharing of standard tables between threads.
 */
#include "pdfrender/jbig2/huffman/table.h"

#include <gtest/gtest.h>

#include <thread>

#include "pdfrender/jbig2/bio/bit_writer_test_util.h"

namespace tavry::jbig2::huffman {
namespace {

// Encodes `value` with the table's lines as the decoder reads them; false when no line holds it.
bool EncodeValue(const Table& t, int64_t value, bio::BitWriter* w) {
  const std::vector<Code>& codes = t.Codes();
  uint32_t lower = t.LowerRangeLine();
  for (uint32_t i = 0; i < t.Size(); ++i) {
    const Code& c = codes[i];
    // Length 0 marks a line without a code. The out-of-band line comes last and stands for no
    // number, so it must not match a value.
    if (c.Codelen == 0 || (t.IsHTOOB() && i + 1 == t.Size())) continue;
    // A line covers 2^Val1 values starting at Val2: Val2 4 with Val1 2 holds 4 to 7.
    int64_t lo = c.Val2, hi = c.Val2 + (int64_t{1} << c.Val1) - 1;
    // The lower range line runs downwards from Val2, so its offset is Val2 - value: with Val2 -1,
    // the value -100 is written as offset 99.
    if (i == lower) {
      lo = c.Val2 - ((int64_t{1} << 32) - 1);
      hi = c.Val2;
    }
    if (value < lo || value > hi) continue;
    w->Put(static_cast<uint32_t>(c.Code), c.Codelen);
    w->Put(static_cast<uint64_t>(i == lower ? c.Val2 - value : value - c.Val2), c.Val1);
    return true;
  }
  return false;
}

// Every standard table: contiguous ranges between the range lines, a complete prefix code, and
// every value of its ordinary ranges (with a sample of the open ranges) round trip.
TEST(StandardTables, StructureAndEveryValueRoundTrips) {
  for (int n = 1; n <= 15; ++n) {
    const Table& t = NewStandardTable(n);
    ASSERT_TRUE(t.IsOK()) << n;
    // Repeated calls must give the same object, not an equal copy.
    EXPECT_EQ(&t, &NewStandardTable(n));
    const std::vector<Code>& codes = t.Codes();
    uint32_t lower = t.LowerRangeLine();
    // Only the lines before the lower range line are ordinary ranges. They are sorted in a copy
    // because the checks below compare neighbours by value, while the table's own order need not
    // follow the values.
    std::vector<Code> ranges(codes.begin(), codes.begin() + lower);
    std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.Val2 < b.Val2; });
    for (size_t i = 1; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i - 1].Val2 + (int64_t{1} << ranges[i - 1].Val1), ranges[i].Val2) << n;
    }
    // A length of 0 means the table has no such open range. Where there is one, it must start
    // directly beside the ordinary ranges, with neither gap nor overlap.
    if (codes[lower].Codelen > 0) {
      EXPECT_EQ(codes[lower].Val2, ranges.front().Val2 - 1) << n;
    }
    if (codes[lower + 1].Codelen > 0) {
      EXPECT_EQ(codes[lower + 1].Val2, ranges.back().Val2 + (int64_t{1} << ranges.back().Val1))
          << n;
    }
    // Kraft sum: lengths 1, 2, 3 and 3 give 1/2 + 1/4 + 1/8 + 1/8 = 1. A smaller sum would leave
    // bit patterns that no code claims, a larger one could not be prefix-free.
    double kraft = 0;
    for (const Code& c : codes) {
      if (c.Codelen > 0) kraft += 1.0 / static_cast<double>(uint64_t{1} << c.Codelen);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << n;

    std::vector<int64_t> values;
    int64_t end = ranges.back().Val2 + (int64_t{1} << ranges.back().Val1);
    for (int64_t v = ranges.front().Val2; v < end; ++v) values.push_back(v);
    // Distances into the open ranges, from their first value to 2^30 beyond it, which still fits
    // the int32_t the decoder returns.
    for (int64_t d : {0LL, 1LL, 1000LL, 1LL << 30}) {
      if (codes[lower].Codelen > 0) values.push_back(codes[lower].Val2 - d);
      if (codes[lower + 1].Codelen > 0) values.push_back(codes[lower + 1].Val2 + d);
    }
    // All values share one stream, so a code read with the wrong length also shifts the values
    // after it and shows up there.
    bio::BitWriter w;
    for (int64_t v : values) ASSERT_TRUE(EncodeValue(t, v, &w)) << n << " " << v;
    bio::BitStream s(w.Bytes());
    Decoder dec(&s);
    for (int64_t v : values) {
      int32_t got = 0;
      ASSERT_EQ(dec.DecodeAValue(t, &got), 0) << n << " " << v;
      ASSERT_EQ(got, v) << n;
    }
  }
  EXPECT_FALSE(NewStandardTable(0).IsOK());
  EXPECT_FALSE(NewStandardTable(16).IsOK());
}

TEST(StandardTables, OnceAcrossThreads) {
  std::vector<const Table*> seen(8);
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element, and the vector is not resized while they run.
    threads.emplace_back([&seen, i] { seen[i] = &NewStandardTable(9); });
  }
  // Destroying a jthread joins it, so all eight writes are finished before the loop below reads
  // them.
  threads.clear();
  for (const Table* t : seen) EXPECT_EQ(t, seen[0]);
}

// Status 0 is a value, 1 the out-of-band code and -1 a failure; the value is compared only for
// status 0. In the third case the prefix selects the lower range line, which starts at -257, and
// offset 3 is subtracted to give -260. In the fourth the same offset is added to a line starting
// at -256, giving -253.
TEST(HuffmanDecode, PublishedCases) {
  struct Case {
    int table;
    const char* bits;
    int status;
    int32_t value;
  };
  const Case cases[] = {
      {1, "0 0101", 0, 5},
      {2, "111111", 1, 0},
      {3, "11111111 00000000000000000000000000000011", 0, -260},
      {3, "11111110 00000011", 0, -253},
      {1, "110 0000000000000000", 0, 272},
      {1, "111 11111111111111111111111111111111", -1, 0},  // upper range past 2^31 − 1
      {1, "10 0000", -1, 0},                               // ends inside the offset
      {6, "0", -1, 0},                                     // ends inside a prefix
  };
  for (const Case& c : cases) {
    bio::BitWriter w;
    w.PutBits(c.bits);
    bio::BitStream s(w.Bytes());
    Decoder dec(&s);
    int32_t v = 0;
    int status = dec.DecodeAValue(NewStandardTable(c.table), &v);
    EXPECT_EQ(status, c.status) << c.bits;
    if (status == 0) {
      EXPECT_EQ(v, c.value) << c.bits;
    }
  }
}

// Writes flags, low and high, then a prefix length and range length per line, then the prefix
// lengths in `tail`: lower, upper and, if flagged, out-of-band. `htps` and `htrs` are field widths
// in bits and must agree with `flags`, which stores each less one: 2 << 1 goes with a width of 3,
// and 3 << 4 with 4.
std::vector<uint8_t> CustomTable(uint8_t flags, int32_t low, int32_t high,
                                 const std::vector<std::pair<int, int>>& lines,
                                 std::vector<int> tail, int htps, int htrs) {
  bio::BitWriter w;
  w.Put(flags, 8);
  w.Put(static_cast<uint32_t>(low), 32);
  w.Put(static_cast<uint32_t>(high), 32);
  for (auto [preflen, rangelen] : lines) {
    w.Put(static_cast<uint32_t>(preflen), htps);
    w.Put(static_cast<uint32_t>(rangelen), htrs);
  }
  for (int preflen : tail) w.Put(static_cast<uint32_t>(preflen), htps);
  return w.Bytes();
}

TEST(CustomTables, BuildAndDecode) {
  // HTPS 3, HTRS 4, OOB: lines 1..8 over [0, 8) in two ranges, then lower, upper, OOB.
  std::vector<uint8_t> data =
      CustomTable(0x01 | (2 << 1) | (3 << 4), 0, 8, {{1, 2}, {2, 2}}, {3, 4, 4}, 3, 4);
  bio::BitStream s(data);
  Table t = Table::FromStream(&s);
  ASSERT_TRUE(t.IsOK());
  ASSERT_EQ(t.Size(), 5u);
  // The lower range line follows the two ordinary ones and starts just below low: 0 - 1 = -1.
  EXPECT_EQ(t.Codes()[2].Val2, -1);
  bio::BitWriter w;
  for (int64_t v : {0, 3, 4, 7, -1, -100, 8, 1000}) ASSERT_TRUE(EncodeValue(t, v, &w));
  // Lengths 1, 2, 3, 4, 4 are assigned 0, 10, 110, 1110 and 1111, so the last line's code is 1111.
  // EncodeValue skips that line, hence the direct write.
  w.Put(0b1111, 4);  // OOB
  bio::BitStream vs(w.Bytes());
  Decoder dec(&vs);
  for (int32_t want : {0, 3, 4, 7, -1, -100, 8, 1000}) {
    int32_t v = 0;
    ASSERT_EQ(dec.DecodeAValue(t, &v), 0);
    EXPECT_EQ(v, want);
  }
  int32_t v;
  EXPECT_EQ(dec.DecodeAValue(t, &v), 1);

  // With low equal to high there is nothing for ordinary lines to cover, and the two open ranges
  // with one-bit codes make a complete table.
  std::vector<uint8_t> empty_range =
      CustomTable(0x00 | (2 << 1) | (3 << 4), 5, 5, {}, {1, 1}, 3, 4);
  bio::BitStream es(empty_range);
  Table e = Table::FromStream(&es);
  ASSERT_TRUE(e.IsOK());
  EXPECT_EQ(e.Size(), 2u);
}

TEST(CustomTables, Refused) {
  const uint8_t fl = (2 << 1) | (4 << 4);  // HTPS 3, HTRS 5
  // Range length 0 covers a single value, so the range 0 to 1025 takes exactly 1,025 lines, one
  // above the limit.
  std::vector<std::pair<int, int>> many(1025, {3, 0});
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // Each entry breaks one rule and is otherwise well formed. For a low of -2^31, the lower range
  // line's start, low - 1, would not fit in int32_t.
  const Case cases[] = {
      {"high below low", CustomTable(fl, 5, 4, {}, {1, 1}, 3, 5)},
      {"rangelen 32", CustomTable(fl, 0, 10, {{1, 32}}, {1, 1}, 3, 5)},
      {"more than 1,024 lines", CustomTable(fl, 0, 1025, many, {1, 1}, 3, 5)},
      {"low is -2^31", CustomTable(fl, INT32_MIN, INT32_MIN, {}, {1, 1}, 3, 5)},
      {"truncated", {fl, 0, 0}},
  };
  for (const Case& c : cases) {
    bio::BitStream s(c.data);
    EXPECT_FALSE(Table::FromStream(&s).IsOK()) << c.name;
  }
}

TEST(AssignCodes, CanonicalAndWrapping) {
  // Codes of one length count up, and a step to a longer length doubles the next code: 0, 10, 110,
  // 111. Length 0 gets the placeholder 0.
  EXPECT_EQ(AssignCodes({1, 2, 3, 3, 0}), (std::vector<uint32_t>{0, 2, 6, 7, 0}));
  // Length 40 exceeds the 32-bit result, so only the relation that survives wrapping is checked:
  // codes of equal length stay consecutive.
  std::vector<uint32_t> wide = AssignCodes({40, 40});  // wraps, no crash
  EXPECT_EQ(wide[1], wide[0] + 1);
}

}  // namespace
}  // namespace tavry::jbig2::huffman
