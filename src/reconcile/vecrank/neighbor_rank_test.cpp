/*
 * Pins the chunk positions, floors, ranks and tie order of neighbor_rank.h on small hand-made
 * lists. Note builds a candidate whose number sits in the last id byte, and Order reads those
 * numbers back, so an expectation shows both who was admitted and in what order.
 */
#include "reconcile/vecrank/neighbor_rank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace tavry::vecrank {
namespace {

NoteScore Note(uint8_t n, float e5, float static_score, bool has_static) {
  NoteScore s;
  // The other 15 bytes stay zero, so notes with equal scores sort by n.
  s.id[15] = n;
  s.e5 = e5;
  s.static_score = static_score;
  s.has_static = has_static;
  return s;
}

std::vector<uint8_t> Order(const std::vector<NoteScore>& cands) {
  std::vector<uint8_t> out;
  for (const NoteScore& c : cands) out.push_back(c.id[15]);
  return out;
}

TEST(TargetChunksTest, FirstTwoBetweenAndLast) {
  struct Case {
    size_t count;
    std::vector<size_t> want;
  };
  // Counts 4 and 5 lie on either side of the switch from all chunks to spread ones; 11 shows the
  // rounding down, 20/3 = 6.
  const Case cases[] = {{0, {}},           {1, {0}},           {4, {0, 1, 2, 3}},
                        {5, {0, 1, 2, 4}}, {10, {0, 3, 6, 9}}, {11, {0, 3, 6, 10}}};
  for (const Case& c : cases) EXPECT_EQ(TargetChunks(c.count), c.want) << c.count;
}

TEST(FuseNeighborsTest, AdmitsByEitherFloorAndFusesBothRanks) {
  std::vector<NoteScore> cands = {
      Note(1, 0.95f, 0.1f, true),    // e5 alone
      Note(2, 0.5f, 0.45f, true),    // static alone, at its floor
      Note(3, 0.879f, 0.9f, false),  // static not comparable: out
      Note(4, 0.9f, 0.6f, true),     // both
      Note(5, 0.2f, 0.449f, true),   // neither
  };
  std::vector<NoteScore> out = FuseNeighbors(cands);
  ASSERT_THAT(Order(out), testing::ElementsAre(4, 1, 2));
  EXPECT_DOUBLE_EQ(out[0].fused, 1.0 / 62 + 1.0 / 61);
  // Note 1 ranks fourth on static because note 5, though not admitted, still holds rank 3 there;
  // note 3 has no static vectors and takes no static rank.
  EXPECT_DOUBLE_EQ(out[1].fused, 1.0 / 61 + 1.0 / 64);
}

TEST(AdmitStaticTest, SevenKeepTheFloorAndEightRaiseItToTheMedianPlusMargin) {
  std::vector<NoteScore> seven;
  for (uint8_t i = 0; i < 7; ++i) seven.push_back(Note(i, kUnscored, 0.2f + 0.02f * i, true));
  EXPECT_THAT(Order(AdmitStatic(seven)), testing::ElementsAre(6, 5, 4, 3));  // 0.26 .. 0.32

  std::vector<NoteScore> eight = seven;
  eight.push_back(Note(7, kUnscored, 0.6f, true));
  // Upper median 0.28 + 0.16 = 0.44: only the 0.6 stays.
  EXPECT_THAT(Order(AdmitStatic(eight)), testing::ElementsAre(7));

  std::vector<NoteScore> low(8, Note(0, kUnscored, 0.0f, true));
  for (uint8_t i = 0; i < 8; ++i) low[i].id[15] = i;
  low[3].static_score = 0.3f;
  low[1].static_score = 0.3f;
  // Median 0 + 0.16 is below 0.25, so 0.25 holds; equal scores go by id.
  EXPECT_THAT(Order(AdmitStatic(low)), testing::ElementsAre(1, 3));
}

}  // namespace
}  // namespace tavry::vecrank
