/*
 * Checks the scoring of single ranked lists and their means against figures worked out by hand,
 * then the messages for missed thresholds on a report filled with chosen means.
 */
#include "searcheval/metrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "searcheval/eval.h"

namespace tavry::searcheval {
namespace {

TEST(Metrics, RanksAgainstTheJudgedNotes) {
  // The discount of second place, about 0.63; it is also the nDCG when the only relevant note
  // stands there.
  const double second = 1 / std::log2(3.0);
  struct Case {
    std::vector<std::string> ranked;
    std::set<std::string> relevant;
    QueryFigures want;
  } cases[] = {
      {{"a", "b"}, {"a"}, {1, 1, 1}},
      {{"x", "a"}, {"a"}, {second, 1, 0.5}},
      // A repeated path keeps its first place and pushes nothing down.
      {{"x", "x", "a"}, {"a"}, {second, 1, 0.5}},
      {{"a", "x"}, {"a", "b"}, {1 / (1 + second), 0.5, 1}},
      {{}, {"a"}, {0, 0, 0}},
      // Found past the tenth result: a reciprocal rank, but no gain.
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "a"}, {"a"}, {0, 0, 1.0 / 11}},
  };
  for (const Case& c : cases) {
    const QueryFigures got = Score(c.ranked, c.relevant);
    EXPECT_NEAR(got.ndcg, c.want.ndcg, 1e-9) << c.ranked.size();
    EXPECT_NEAR(got.recall, c.want.recall, 1e-9) << c.ranked.size();
    EXPECT_NEAR(got.rr, c.want.rr, 1e-9) << c.ranked.size();
  }
  Means m;
  m.Add({1, 1, 1});
  // Only recall differs from 0 and 1 here: (1 + 0.5) / 2 = 0.75.
  m.Add({0, 0.5, 0});
  EXPECT_DOUBLE_EQ(m.Mean().recall, 0.75);
  EXPECT_EQ(m.Count(), 2);
}

TEST(Metrics, ShortfallsNameEachMissedThreshold) {
  // The mean of a single query is that query's own figures, so each cell of the report holds
  // exactly the numbers given.
  const auto with = [](double ndcg, double recall) {
    Means m;
    m.Add({ndcg, recall, 0});
    return m;
  };
  Report r;
  r[kBM25][kLexical] = with(0.80, 0.9);
  r[kBM25][kParaphrase] = with(0.1, 0.10);
  // Just inside both limits, so neither is reported: 0.795 is above 0.80 - 0.01, and 0.31 is above
  // 0.10 + 0.10.
  r[kEmbedderStatic][kLexical] = with(0.795, 0.9);
  r[kEmbedderStatic][kParaphrase] = with(0.5, 0.31);
  r[kStaticOnly][kLexical] = with(0.70, 0.9);
  r[kStaticOnly][kParaphrase] = with(0.5, 0.19);
  EXPECT_EQ(Shortfalls(r),
            (std::vector<std::string>{
                "lexical nDCG@10 static only: 0.700, below BM25's 0.800 minus 0.01",
                "paraphrase recall@10 static only: 0.190, below BM25's 0.100 plus 0.10"}));
}

}  // namespace
}  // namespace tavry::searcheval
