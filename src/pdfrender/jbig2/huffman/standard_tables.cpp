// The standard tables B.1-B.15 as published, in the line layout of table.h: lines of (PREFLEN,
// RANGELEN, RANGELOW), the lower-range line, the upper-range line, then the out-of-band line of
// tables with HTOOB. Published tables without a lower- or upper-range line carry a PREFLEN-0 line
// in its place.
#include <mutex>
#include <optional>

#include "pdfrender/jbig2/huffman/table.h"

namespace tavry::jbig2::huffman {
namespace {

// A table line without its prefix code, which follows from the lengths alone. In the first table,
// {2, 8, 16} means a 2-bit prefix and 8 further bits, covering 16 to 271; the next line starts at
// 272.
struct Line {
  int32_t preflen, rangelen, rangelow;
};

// `htoob` has to agree with the lines: the lower-range line is found by counting back from the
// end, three lines with an out-of-band line and two without.
struct Standard {
  bool htoob;
  std::vector<Line> lines;
};

// The caller must have checked that n is 1 to 15; the index is not tested here.
const Standard& StandardData(int n) {
  // Built once, on the first call. The order of lines is part of the data, because lines of equal
  // prefix length get consecutive codes in this order; sorting or regrouping them would change the
  // codes.
  static const Standard kTables[15] = {
      {false, {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}}},
      {true,
       {{1, 0, 0},
        {2, 0, 1},
        {3, 0, 2},
        {4, 3, 3},
        {5, 6, 11},
        {0, 32, -1},
        {6, 32, 75},
        {6, 0, 0}}},
      {true,
       {{8, 8, -256},
        {1, 0, 0},
        {2, 0, 1},
        {3, 0, 2},
        {4, 3, 3},
        {5, 6, 11},
        {8, 32, -257},
        {7, 32, 75},
        {6, 0, 0}}},
      {false, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {0, 32, -1}, {5, 32, 76}}},
      {false,
       {{7, 8, -255},
        {1, 0, 1},
        {2, 0, 2},
        {3, 0, 3},
        {4, 3, 4},
        {5, 6, 12},
        {7, 32, -256},
        {6, 32, 76}}},
      {false,
       {{5, 10, -2048},
        {4, 9, -1024},
        {4, 8, -512},
        {4, 7, -256},
        {5, 6, -128},
        {5, 5, -64},
        {4, 5, -32},
        {2, 7, 0},
        {3, 7, 128},
        {3, 8, 256},
        {4, 9, 512},
        {4, 10, 1024},
        {6, 32, -2049},
        {6, 32, 2048}}},
      {false,
       {{4, 9, -1024},
        {3, 8, -512},
        {4, 7, -256},
        {5, 6, -128},
        {5, 5, -64},
        {4, 5, -32},
        {4, 5, 0},
        {5, 5, 32},
        {5, 6, 64},
        {4, 7, 128},
        {3, 8, 256},
        {3, 9, 512},
        {3, 10, 1024},
        {5, 32, -1025},
        {5, 32, 2048}}},
      {true, {{8, 3, -15},  {9, 1, -7},    {8, 1, -5},  {9, 0, -3},  {7, 0, -2},  {4, 0, -1},
              {2, 1, 0},    {5, 0, 2},     {6, 0, 3},   {3, 4, 4},   {6, 1, 20},  {4, 4, 22},
              {4, 5, 38},   {5, 6, 70},    {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646},
              {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}}},
      {true, {{8, 4, -31},   {9, 2, -15},  {8, 2, -11},   {9, 1, -7},  {7, 1, -5},  {4, 1, -3},
              {3, 1, -1},    {3, 1, 1},    {5, 1, 3},     {6, 1, 5},   {3, 5, 7},   {6, 2, 39},
              {4, 5, 43},    {4, 6, 75},   {5, 7, 139},   {5, 8, 267}, {6, 8, 523}, {7, 9, 779},
              {6, 11, 1291}, {9, 32, -32}, {9, 32, 3339}, {2, 0, 0}}},
      {true, {{7, 4, -21},  {8, 0, -5},    {7, 0, -4},  {5, 0, -3},  {2, 2, -2},    {5, 0, 2},
              {6, 0, 3},    {7, 0, 4},     {8, 0, 5},   {2, 6, 6},   {5, 5, 70},    {6, 5, 102},
              {6, 6, 134},  {6, 7, 198},   {6, 8, 326}, {6, 9, 582}, {6, 10, 1094}, {7, 11, 2118},
              {8, 32, -22}, {8, 32, 4166}, {2, 0, 0}}},
      {false,
       {{1, 0, 1},
        {2, 1, 2},
        {4, 0, 4},
        {4, 1, 5},
        {5, 1, 7},
        {5, 2, 9},
        {6, 2, 13},
        {7, 2, 17},
        {7, 3, 21},
        {7, 4, 29},
        {7, 5, 45},
        {7, 6, 77},
        {0, 32, 0},
        {7, 32, 141}}},
      {false,
       {{1, 0, 1},
        {2, 0, 2},
        {3, 1, 3},
        {5, 0, 5},
        {5, 1, 6},
        {6, 1, 8},
        {7, 0, 10},
        {7, 1, 11},
        {7, 2, 13},
        {7, 3, 17},
        {7, 4, 25},
        {8, 5, 41},
        {0, 32, 0},
        {8, 32, 73}}},
      {false,
       {{1, 0, 1},
        {3, 0, 2},
        {4, 0, 3},
        {5, 0, 4},
        {4, 1, 5},
        {3, 3, 7},
        {6, 1, 15},
        {6, 2, 17},
        {6, 3, 21},
        {6, 4, 29},
        {6, 5, 45},
        {7, 6, 77},
        {0, 32, 0},
        {7, 32, 141}}},
      {false, {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}, {0, 32, -3}, {0, 32, 3}}},
      {false,
       {{7, 4, -24},
        {6, 2, -8},
        {5, 1, -4},
        {4, 0, -2},
        {3, 0, -1},
        {1, 0, 0},
        {3, 0, 1},
        {4, 0, 2},
        {5, 1, 3},
        {6, 2, 5},
        {7, 4, 9},
        {7, 32, -25},
        {7, 32, 25}}},
  };
  return kTables[n - 1];
}

}  // namespace

// An n out of range returns before anything is changed, so a fresh table stays not OK.
bool Table::ParseFromStandardTable(int n) {
  if (n < 1 || n > 15) return false;
  const Standard& s = StandardData(n);
  htoob_ = s.htoob;
  codes_.clear();
  // The 0 is a placeholder for the prefix code, which AssignCode fills in once all lengths are
  // known.
  for (const Line& l : s.lines) codes_.push_back({l.preflen, 0, l.rangelen, l.rangelow});
  // For table 1 the lengths 1, 2, 3, 0, 3 give the codes 0, 10, 110, none and 111. It also builds
  // the index that LineFor searches, so without this call no code would match.
  AssignCode();
  ok_ = true;
  return true;
}

// The returned reference stays valid for later callers, since a slot is filled once and not
// assigned again.
const Table& NewStandardTable(int n) {
  // One flag per table: threads that ask for the same table wait for a single build, while a
  // different table can be built at the same time.
  static std::once_flag once[15];
  static std::optional<Table> tables[15];
  // Has no lines and is not OK. Decoding with it matches nothing and gives -1 after 33 bits, or
  // sooner if the data end.
  static const Table kInvalid;
  // Must come before the flags and slots are indexed with n - 1.
  if (n < 1 || n > 15) return kInvalid;
  std::call_once(once[n - 1], [n] {
    Table t;
    t.ParseFromStandardTable(n);
    // The slot receives the table only when it is complete; call_once makes it visible to the
    // threads that waited.
    tables[n - 1] = std::move(t);
  });
  return *tables[n - 1];
}

}  // namespace tavry::jbig2::huffman
