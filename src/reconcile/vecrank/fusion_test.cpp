#include "reconcile/vecrank/fusion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "reconcile/vecrank/ranks.h"

namespace tavry::vecrank {
namespace {

NoteID Id(uint8_t n) {
  NoteID id{};
  id[15] = n;
  return id;
}

NoteScore Note(uint8_t n, float e5) {
  NoteScore s;
  s.id = Id(n);
  s.e5 = e5;
  return s;
}

std::vector<uint8_t> Order(const std::vector<NoteScore>& cands) {
  std::vector<uint8_t> out;
  for (const NoteScore& c : cands) out.push_back(c.id[15]);
  return out;
}

TEST(RelatedFloorTest, FewValuesKeepTheLowestFloorAndManyTakeTheUpperMedian) {
  EXPECT_FLOAT_EQ(RelatedFloor({0.9f, 0.95f, 0.99f, 0.99f, 0.99f, 0.99f, 0.99f}), 0.75f);
  std::vector<float> hundred(100, 0.80f);
  for (int i = 0; i < 40; ++i) hundred[i] = 0.5f;
  for (int i = 60; i < 100; ++i) hundred[i] = 0.95f;
  EXPECT_FLOAT_EQ(RelatedFloor(hundred), 0.83f);
  EXPECT_FLOAT_EQ(RelatedFloor(std::vector<float>(20, 0.3f)), 0.75f);
  // Even counts take the upper middle value.
  EXPECT_FLOAT_EQ(RelatedFloor({0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.9f, 0.9f, 0.9f}), 0.93f);
}

TEST(AdmitAndFuseTest, SevenCandidatesAdmitExactlyTheE5AtOrAboveTheFloor) {
  std::vector<NoteScore> cands;
  const float e5[] = {0.74f, 0.75f, 0.9f, 0.2f, 0.76f, 0.749f, kUnscored};
  for (uint8_t i = 0; i < 7; ++i) cands.push_back(Note(i, e5[i]));
  // Fewer than 8 static scores: the static model vouches for nobody.
  for (NoteScore& c : cands) {
    c.has_static = true;
    c.static_score = 0.99f;
  }
  EXPECT_TRUE(RankStatic(cands));
  std::vector<NoteScore> out = AdmitAndFuse(cands);
  // The static ranks (by id among equal scores) still add to fused: note 1 passes note 4.
  EXPECT_THAT(Order(out), testing::ElementsAre(2, 1, 4));
  for (const NoteScore& c : out) EXPECT_FALSE(c.extra);
}

TEST(AdmitAndFuseTest, RerankedExtrasKeepOnlyTheTwoBestAndNeverDropFloorNotes) {
  std::vector<NoteScore> cands;
  for (uint8_t i = 0; i < 4; ++i) cands.push_back(Note(i, 0.5f));
  // Note 0 is admitted by its own e5 at the floor of the list below.
  cands[0].e5 = 0.76f;
  cands[0].reranked = true;
  cands[0].rerank = -10.0f;  // the worst re-ranker score
  const float rr[] = {0, -1.0f, -0.5f, -2.0f};
  for (int i = 1; i < 4; ++i) {
    cands[i].reranked = true;
    cands[i].rerank = rr[i];
  }
  cands.push_back(Note(9, 0.5f));  // neither floor nor re-ranker: out
  std::vector<NoteScore> out = AdmitAndFuse(cands);
  // Note 3, the third extra, is dropped; note 0 stays though its fused is the lowest kept.
  ASSERT_THAT(Order(out), testing::ElementsAre(2, 1, 0));
  EXPECT_TRUE(out[0].extra);
  EXPECT_TRUE(out[1].extra);
  EXPECT_FALSE(out[2].extra);
  EXPECT_DOUBLE_EQ(out[0].fused, 1.0 / 63 + 1.0 / 61);
  EXPECT_LT(out[2].fused, out[1].fused);
}

TEST(AdmitAndFuseTest, RerankBelowTheLowestAdmitsNothing) {
  std::vector<NoteScore> cands = {Note(1, 0.5f)};
  cands[0].reranked = true;
  cands[0].rerank = -3.01f;
  EXPECT_TRUE(AdmitAndFuse(cands).empty());
  cands[0].rerank = -3.0f;
  EXPECT_EQ(AdmitAndFuse(cands).size(), 1u);
}

TEST(AdmitAndFuseTest, EqualFusedGoByIdBytes) {
  NoteScore a = Note(0, 0.9f), b = Note(0, 0.9f);
  a.id[0] = 2;
  b.id[0] = 1;
  a.id[15] = 1;
  b.id[15] = 2;
  std::vector<NoteScore> out = AdmitAndFuse({a, b});
  EXPECT_THAT(Order(out), testing::ElementsAre(2, 1));
  EXPECT_DOUBLE_EQ(out[0].fused, 1.0 / 61);
}

TEST(RankStaticTest, ThresholdIsTheUpperMedianPlusAMargin) {
  std::vector<NoteScore> cands;
  for (uint8_t i = 0; i < 9; ++i) {
    cands.push_back(Note(i, 0.1f));
    cands.back().has_static = i < 8;
    cands.back().static_score = 0.1f * i;
  }
  EXPECT_TRUE(RankStatic(cands));
  // Values 0.0..0.7: upper median 0.4, threshold 0.45.
  for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(cands[i].static_ok, i >= 5 && i < 8) << int(i);
  std::vector<NoteScore> none = {Note(1, 0.9f)};
  none[0].static_ok = true;
  EXPECT_FALSE(RankStatic(none));
  EXPECT_TRUE(none[0].static_ok);  // untouched
}

TEST(PickPassagesTest, TitleRangeStaysWithOneReadAndTheBestFusedWinsWithTwo) {
  NoteScore title = Note(1, 0.9f);  // represented by its title passage
  title.chunks = {{.start = 0, .end = 50, .e5 = 0.7f},
                  {.start = 50, .end = 90, .e5 = 0.8f},
                  {.start = 0, .end = 0, .e5 = 0.9f}};
  std::vector<NoteScore> cands = {title};
  PickPassages(cands, {{0, 0, 0, 5.0f}, {0, 50, 90, 1.0f}});
  EXPECT_EQ(cands[0].start, 0);
  EXPECT_EQ(cands[0].end, 0);
  // Two reads: 50..90 leads on e5 and rr, so its fused is the higher.
  PickPassages(cands, {{0, 0, 0, 5.0f}, {0, 0, 50, 1.0f}, {0, 50, 90, 2.0f}});
  EXPECT_EQ(cands[0].start, 50);
  EXPECT_EQ(cands[0].end, 90);
  // A passage naming a note past the list changes nothing.
  PickPassages(cands, {{7, 0, 50, 1.0f}, {7, 50, 90, 2.0f}});
  EXPECT_EQ(cands[0].start, 50);
}

TEST(RanksTest, TiesRankByIdAndUncountedStayZero) {
  std::vector<NoteScore> cands = {Note(3, 0.5f), Note(1, 0.5f), Note(2, 0.9f)};
  EXPECT_THAT(RanksBy(cands, &NoteScore::e5), testing::ElementsAre(3, 2, 1));
  cands[1].has_static = true;
  EXPECT_THAT(
      RanksBy(cands, &NoteScore::static_score, [](const NoteScore& c) { return c.has_static; }),
      testing::ElementsAre(0, 1, 0));
  EXPECT_EQ(RankShare(0), 0.0);
  EXPECT_DOUBLE_EQ(RankShare(1), 1.0 / 61);
}

}  // namespace
}  // namespace tavry::vecrank
