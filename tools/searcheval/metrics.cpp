/*
 * Scores one ranked list against its relevant set, and averages such scores from running sums and
 * a count.
 */
#include "searcheval/metrics.h"

#include <algorithm>
#include <cmath>

namespace tavry::searcheval {

namespace {

// Ranks count from 0, and the 2 keeps the logarithm above zero: rank 0 gives 1, rank 1 about 0.63.
double Discount(size_t rank) { return 1.0 / std::log2(static_cast<double>(rank) + 2.0); }

}  // namespace

QueryFigures Score(const std::vector<std::string>& ranked, const std::set<std::string>& relevant) {
  QueryFigures f;
  // Without this return, both divisions at the end would be 0 / 0.
  if (relevant.empty()) return f;
  std::set<std::string> seen;
  double dcg = 0;
  size_t found = 0;
  size_t rank = 0;
  for (const std::string& path : ranked) {
    if (!seen.insert(path).second) continue;
    if (relevant.contains(path)) {
      if (f.rr == 0) f.rr = 1.0 / static_cast<double>(rank + 1);
      if (rank < kCutoff) {
        dcg += Discount(rank);
        ++found;
      }
    }
    ++rank;
  }
  double ideal = 0;
  // The ideal stops at the cutoff too, so a query with 12 relevant notes can still reach 1.
  for (size_t i = 0; i < std::min(relevant.size(), kCutoff); ++i) ideal += Discount(i);
  f.ndcg = dcg / ideal;
  f.recall = static_cast<double>(found) / static_cast<double>(relevant.size());
  return f;
}

void Means::Add(const QueryFigures& f) {
  sum_.ndcg += f.ndcg;
  sum_.recall += f.recall;
  sum_.rr += f.rr;
  ++n_;
}

QueryFigures Means::Mean() const {
  if (n_ == 0) return {};
  const double n = n_;
  return {.ndcg = sum_.ndcg / n, .recall = sum_.recall / n, .rr = sum_.rr / n};
}

}  // namespace tavry::searcheval
