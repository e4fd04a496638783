/*
 * Compares OrderViewCands with a second, plainer implementation over random vaults. RandomWorld
 * draws notes, tasks and ratings from small sets so that ties are common; ModelOrder gives each
 * candidate a tuple, sorts the whole list and cuts it at the limit. The remaining tests cover
 * FirstK's two branches, a view without a sort, and empty days.
 */
#include "views/order.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "base/unicode_class.h"
#include "vaultsearch/prop_filter.h"

namespace tavry::views {
namespace {

// `per_note` points into `lists`, index by index with `notes`, so `lists` must not change once it
// is filled. A copy of a World would still point into the original's lists.
struct World {
  std::vector<NoteAt> notes;
  TaskLists lists;
  PropsMap props;
  std::vector<const std::vector<tasks::Task>*> per_note;
  std::vector<ViewCand> cands;
};

frontmatter::Block Rated(std::string_view rating) {
  return frontmatter::ParseInner("rating: " + std::string(rating)).value();
}

// With `task_rows` there is one candidate per task, and notes without tasks give none, so the
// candidate list can be empty.
World RandomWorld(std::mt19937& rng, bool task_rows) {
  // "Alpha" and "alpha" tie once case is ignored, which leaves the decision to the path.
  const char* names[] = {"Alpha", "beta", "alpha", "Gamma", "delta"};
  const char* folders[] = {"", "a/", "B/", "a/c/"};
  const char* days[] = {"", "2024-03-01", "2024-03-02", "2024-02-28"};
  // The empty string means no property at all. The others mix numbers and texts: as a number 10
  // comes after 3, as text it would come before.
  const char* ratings[] = {"", "3", "10", "-1", "good", "Bad", "2.5"};
  World w;
  const int n = int(rng() % 40) + 1;
  for (int i = 0; i < n; ++i) {
    // The running number makes each path unique, which the final tie-break needs.
    NoteAt note{std::string(folders[rng() % 4]) + "n" + std::to_string(i) + ".md", names[rng() % 5],
                int64_t(rng() % 5)};
    std::vector<tasks::Task> list;
    for (int t = int(rng() % 4); t > 0; --t) {
      tasks::Task task;
      task.checked = rng() % 3 == 0;
      task.due = days[rng() % 4];
      task.do_ = days[rng() % 4];
      task.priority = tasks::Priority(int(rng() % 3) - 1);
      list.push_back(task);
    }
    if (!list.empty()) w.lists[note.rel] = list;
    const char* rating = ratings[rng() % 7];
    if (*rating != '\0') w.props[note.rel] = Rated(rating);
    w.notes.push_back(note);
  }
  for (const NoteAt& note : w.notes) {
    auto it = w.lists.find(note.rel);
    w.per_note.push_back(it == w.lists.end() ? nullptr : &it->second);
  }
  for (uint32_t i = 0; i < w.notes.size(); ++i) {
    if (!task_rows) {
      w.cands.push_back({i, -1});
    } else if (w.per_note[i] != nullptr) {
      for (size_t t = 0; t < w.per_note[i]->size(); ++t) w.cands.push_back({i, int32_t(t)});
    }
  }
  return w;
}

// Ranks of values among themselves, so that reversing an order is negating a number.
template <typename T>
std::map<T, int64_t> Ranks(const std::vector<T>& all) {
  std::set<T> distinct(all.begin(), all.end());
  std::map<T, int64_t> ranks;
  // The size is taken before the insertion, so ranks count up from 0: the values 10, 3, 10 give 3
  // rank 0 and 10 rank 1.
  for (const T& v : distinct) ranks.emplace(v, int64_t(ranks.size()));
  return ranks;
}

// The tier of a property's sort key that stays last: numbers are 0, texts 1.
constexpr int kNone = 2;

// The order written out plainly: a tuple per candidate (what stays last, the reversible rank, the
// path, the task), then the whole list sorted.
std::vector<ViewCand> ModelOrder(const World& w, const ViewSpec& spec) {
  using Key = std::tuple<int, int64_t, std::string, int32_t>;
  std::vector<std::pair<Key, ViewCand>> keyed;
  std::vector<std::string> texts;
  std::vector<std::tuple<int, double, std::string>> props;
  auto prop_of = [&](const ViewCand& c) {
    auto it = w.props.find(w.notes[c.note].rel);
    std::optional<frontmatter::Value> v;
    if (it != w.props.end()) v = vaultsearch::LookupProp(it->second, "rating");
    if (!v) return std::make_tuple(kNone, 0.0, std::string());
    const vaultsearch::PropSortKey k = vaultsearch::SortKeyOf(*v);
    // The tier leads the tuple, so numbers come before texts whatever their values.
    return std::make_tuple(k.none ? kNone : k.num ? 0 : 1, k.f, k.s);
  };
  auto text_of = [&](const ViewCand& c) {
    const NoteAt& n = w.notes[c.note];
    const std::string name = base::ToLower(n.name);
    // The zero byte sorts below "/", so folder "a" stays ahead of "a/c". Joined without it,
    // "agamma" would come after "a/calpha".
    return spec.sort == "folder" ? base::ToLower(FolderOf(n.rel)) + '\0' + name : name;
  };
  // Ranks need all values at hand, so a full pass collects them before any key is built.
  for (const ViewCand& c : w.cands) {
    texts.push_back(text_of(c));
    props.push_back(prop_of(c));
  }
  const auto text_rank = Ranks(texts);
  const auto prop_rank = Ranks(props);
  const int64_t dir = spec.reverse ? -1 : 1;
  for (const ViewCand& c : w.cands) {
    const NoteDates d = RowDates(w.per_note[c.note], c.task);
    int last = 0;
    int64_t rank = 0;
    if (spec.sort == "due" || spec.sort == "do") {
      const std::string& day = spec.sort == "due" ? d.due : d.do_;
      last = day.empty();
      // "2024-03-01" becomes 20240301, a number that can be negated. Empty days share rank 0,
      // since `last` already sets them apart.
      rank = day.empty() ? 0 : std::stoll(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2));
    } else if (spec.sort == "priority") {
      // Highest priority first: 1 gives -1, while a row without open tasks gives 2, behind a low
      // priority's 1.
      rank = -(d.any ? d.priority : -2);
    } else if (spec.sort == "tasks") {
      int open = 0;
      if (w.per_note[c.note] != nullptr) {
        for (const auto& t : *w.per_note[c.note]) open += !t.checked;
      }
      rank = -open;
    } else if (spec.sort == "title" || spec.sort == "folder") {
      rank = text_rank.at(text_of(c));
    } else if (spec.sort == "prop") {
      const auto p = prop_of(c);
      last = std::get<0>(p) == kNone;
      rank = prop_rank.at(p);
    } else {
      rank = -w.notes[c.note].at;
    }
    // Only the rank is multiplied by the direction; what stays last, the path and the task keep
    // their order when reversed.
    keyed.push_back({{last, dir * rank, w.notes[c.note].rel, c.task}, c});
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ViewCand> out;
  for (size_t i = 0; i < keyed.size() && i < size_t(spec.limit); ++i)
    out.push_back(keyed[i].second);
  return out;
}

TEST(OrderTest, MatchesModelOverRandomRows) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    // Odd rounds order task rows, even rounds note rows.
    const World w = RandomWorld(rng, round % 2 == 1);
    ViewSpec spec;
    const char* sorts[] = {"title", "updated", "folder", "due", "do", "priority", "tasks", "prop"};
    spec.sort = sorts[rng() % 8];
    spec.sort_prop = "rating";
    spec.reverse = rng() % 2 == 0;
    // At most 40 notes with 3 tasks each make 120 candidates, so 200 always sorts everything,
    // while a limit of 1 to 10 goes through the heap whenever there are more candidates.
    spec.limit = rng() % 2 == 0 ? 200 : int(rng() % 10) + 1;
    const OrderInput in{&w.notes, &w.per_note, &w.props};
    ASSERT_EQ(OrderViewCands(w.cands, in, spec), ModelOrder(w, spec))
        << spec.sort << (spec.reverse ? "-" : "") << " limit " << spec.limit;
  }
}

TEST(OrderTest, FirstKEqualsSortingEverything) {
  std::mt19937 rng(11);
  std::vector<int> keys(1000);
  for (int& k : keys) k = int(rng() % 300);
  // 1000 entries with values below 300 must repeat. The index breaks those ties; without it the
  // heap and the full sort could keep different entries.
  auto less = [&](size_t a, size_t b) { return std::tie(keys[a], a) < std::tie(keys[b], b); };
  // Asking for all 1000 takes the plain sorting branch, and asking for 200 takes the heap.
  const std::vector<size_t> all = FirstK(1000, 1000, less);
  const std::vector<size_t> first = FirstK(1000, 200, less);
  EXPECT_EQ(first, std::vector<size_t>(all.begin(), all.begin() + 200));
  EXPECT_TRUE(FirstK(5, 0, less).empty());
}

TEST(OrderTest, WithoutSortKeepsGivenOrder) {
  // Neither the paths nor the times are in sorted order, so an unwanted sort by either would show
  // in the result.
  const std::vector<NoteAt> notes = {{"b.md", "b", 1}, {"a.md", "a", 2}, {"c.md", "c", 3}};
  const std::vector<ViewCand> cands = {{0, -1}, {1, -1}, {2, -1}};
  ViewSpec spec;
  spec.limit = 2;
  const OrderInput in{&notes, nullptr, nullptr};
  EXPECT_EQ(OrderViewCands(cands, in, spec), (std::vector<ViewCand>{{0, -1}, {1, -1}}));
}

TEST(OrderTest, CompareDayPutsEmptyLast) {
  EXPECT_EQ(CompareDay("2024-01-01", "2024-01-02"), -1);
  EXPECT_EQ(CompareDay("", "2024-01-02"), 1);
  EXPECT_EQ(CompareDay("2024-01-02", ""), -1);
  // Two empty days must tie, or the comparison would contradict itself when swapped.
  EXPECT_EQ(CompareDay("", ""), 0);
}

}  // namespace
}  // namespace tavry::views
