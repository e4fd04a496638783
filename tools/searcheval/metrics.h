// The figures search is measured by: nDCG@10, recall@10 and the reciprocal rank of one query's
// ranked results against the notes judged relevant to it, and their means over a class of queries.
//
//   QueryFigures f = Score({"a.md", "b.md"}, {"b.md"});   // ndcg 0.63, recall 1, rr 0.5
#ifndef TAVRY_TOOLS_SEARCHEVAL_METRICS_H_
#define TAVRY_TOOLS_SEARCHEVAL_METRICS_H_

#include <set>
#include <string>
#include <vector>

namespace tavry::searcheval {

inline constexpr size_t kCutoff = 10;

struct QueryFigures {
  double ndcg = 0;    // binary gains, the first kCutoff results
  double recall = 0;  // of the relevant notes, the share in the first kCutoff results
  double rr = 0;      // 1 / the rank of the first relevant result; 0 when none is returned
};

// `ranked` best first (a path met again counts once, where it first stands); nothing relevant
// scores all zero.
QueryFigures Score(const std::vector<std::string>& ranked, const std::set<std::string>& relevant);

// Means over the queries added.
class Means {
 public:
  void Add(const QueryFigures& f);
  QueryFigures Mean() const;
  int Count() const { return n_; }

 private:
  QueryFigures sum_;
  int n_ = 0;
};

}  // namespace tavry::searcheval

#endif  // TAVRY_TOOLS_SEARCHEVAL_METRICS_H_
