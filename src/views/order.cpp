/*
 * Sorts view candidates by precomputed keys and keeps the first `limit`. OrderViewCands builds an
 * Ordering, which makes one SortKey per candidate, and hands its Less to FirstK, which works on
 * indices and never moves candidates. Less asks Base for the sort's own verdict and breaks ties by
 * path and task. RowDates also serves grouping, so a change to it affects buckets as well as
 * order.
 */
#include "views/order.h"

#include <algorithm>

#include "textindex/fold.h"
#include "vaultsearch/prop_filter.h"

namespace tavry::views {
namespace {

// Swapping the arguments gives descending order, which is how the callers put larger values first.
int Sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Keys of one candidate, made before sorting.
struct SortKey {
  NoteDates dates;
  vaultsearch::PropSortKey prop;
  int open = 0;
  std::string first;   // folded title, or folded folder
  std::string second;  // folded name after the folder
};

// `keys_` runs index by index with the candidates. The candidates, input and spec are held by
// reference and must outlive the object.
class Ordering {
 public:
  Ordering(const std::vector<ViewCand>& cands, const OrderInput& in, const ViewSpec& spec)
      : cands_(cands), in_(in), spec_(spec) {
    keys_.reserve(cands.size());
    for (const ViewCand& c : cands) keys_.push_back(KeyOf(c));
  }

  // The tie-breaks ignore `reverse`: equal entries stay in ascending path and task order in both
  // directions. They make the order total as long as no candidate occurs twice and paths are
  // unique.
  bool Less(size_t i, size_t j) const {
    const int base = Base(i, j);
    if (base != 0) return base < 0;
    const ViewCand& a = cands_[i];
    const ViewCand& b = cands_[j];
    if (a.note == b.note) return a.task < b.task;
    return (*in_.notes)[a.note].rel < (*in_.notes)[b.note].rel;
  }

 private:
  const std::vector<tasks::Task>* ListOf(uint32_t note) const {
    return in_.lists == nullptr ? nullptr : (*in_.lists)[note];
  }

  // Fills just the fields that Base reads for the same sort name, so a new sort needs a branch in
  // both. "updated" needs none, as its time is read from the note.
  SortKey KeyOf(const ViewCand& c) const {
    SortKey k;
    const NoteAt& note = (*in_.notes)[c.note];
    const std::string& s = spec_.sort;
    if (s == "due" || s == "do" || s == "priority") {
      k.dates = RowDates(ListOf(c.note), c.task);
    } else if (s == "tasks") {
      k.open = OpenTasks(ListOf(c.note));
    } else if (s == "title") {
      k.first = textindex::Fold(note.name);
    } else if (s == "folder") {
      k.first = textindex::Fold(FolderOf(note.rel));
      k.second = textindex::Fold(note.name);
    } else if (s == "prop") {
      // Starts as "none", so a note without front matter or without the property goes last.
      k.prop.none = true;
      if (in_.props != nullptr) {
        if (auto it = in_.props->find(note.rel); it != in_.props->end()) {
          if (auto v = vaultsearch::LookupProp(it->second, spec_.sort_prop)) {
            k.prop = vaultsearch::SortKeyOf(*v);
          }
        }
      }
    }
    return k;
  }

  // The sort's own order, reversal included; 0 on a tie.
  int Base(size_t i, size_t j) const {
    const SortKey& a = keys_[i];
    const SortKey& b = keys_[j];
    const int dir = spec_.reverse ? -1 : 1;
    const std::string& s = spec_.sort;
    if (s == "due" || s == "do") {
      const std::string& x = s == "due" ? a.dates.due : a.dates.do_;
      const std::string& y = s == "due" ? b.dates.due : b.dates.do_;
      if (x.empty() != y.empty()) return x.empty() ? 1 : -1;  // stays last either way
      return dir * CompareDay(x, y);
    }
    if (s == "priority") {
      // -2 ranks below a low priority of -1, so rows without open tasks come last. Unlike empty
      // days they do move to the front when reversed.
      const int p = a.dates.any ? a.dates.priority : -2;
      const int q = b.dates.any ? b.dates.priority : -2;
      return dir * Sign(q, p);
    }
    if (s == "prop") {
      if (a.prop.none != b.prop.none) return a.prop.none ? 1 : -1;  // stays last either way
      return dir * a.prop.Compare(b.prop);
    }
    if (s == "tasks") return dir * Sign(b.open, a.open);
    if (s == "title") return dir * Sign(a.first, b.first);
    if (s == "folder") {
      const int c = Sign(a.first, b.first);
      return dir * (c != 0 ? c : Sign(a.second, b.second));
    }
    // Reached by "updated" and by any sort name not handled above. An unknown time of 0 counts as
    // the oldest.
    const int64_t x = (*in_.notes)[cands_[i].note].at;
    const int64_t y = (*in_.notes)[cands_[j].note].at;
    return dir * Sign(y, x);  // "updated": newer first
  }

  const std::vector<ViewCand>& cands_;
  const OrderInput& in_;
  const ViewSpec& spec_;
  std::vector<SortKey> keys_;
};

}  // namespace

int OpenTasks(const std::vector<tasks::Task>* list) {
  if (list == nullptr) return 0;
  return int(std::count_if(list->begin(), list->end(), [](const auto& t) { return !t.checked; }));
}

std::string_view FolderOf(std::string_view rel) {
  // "a/c/n.md" gives "a/c". The result points into the characters of `rel` and is valid only as
  // long as they are.
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

NoteDates RowDates(const std::vector<tasks::Task>* list, int32_t task) {
  NoteDates d;
  if (list == nullptr) return d;
  if (task >= 0) {
    // An ordinal past the end of the list gives the empty result, with `any` false.
    if (size_t(task) >= list->size()) return d;
    const tasks::Task& t = (*list)[size_t(task)];
    return {t.due, t.do_, int(t.priority), true};
  }
  for (const tasks::Task& t : *list) {
    if (t.checked) continue;
    // The due and do days are chosen separately and may come from different tasks.
    if (!t.due.empty() && (d.due.empty() || t.due < d.due)) d.due = t.due;
    if (!t.do_.empty() && (d.do_.empty() || t.do_ < d.do_)) d.do_ = t.do_;
    // The first open task sets the priority outright: taking the maximum with the initial 0 would
    // turn a lone -1 into 0.
    d.priority = d.any ? std::max(d.priority, int(t.priority)) : int(t.priority);
    d.any = true;
  }
  return d;
}

int CompareDay(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return a < b ? -1 : 1;
}

std::vector<size_t> FirstK(size_t n, size_t k, const std::function<bool(size_t, size_t)>& less) {
  std::vector<size_t> kept;
  if (k >= n) {
    kept.resize(n);
    for (size_t i = 0; i < n; ++i) kept[i] = i;
    std::sort(kept.begin(), kept.end(), less);
    return kept;
  }
  // A max-heap by `less`: its front is the worst index kept so far.
  for (size_t i = 0; i < k; ++i) kept.push_back(i);
  std::make_heap(kept.begin(), kept.end(), less);
  // Without the `k > 0` test, front() would be called on an empty vector. For values 5, 3, 9, 1
  // and k = 2 the heap starts with 5 in front; 9 is skipped, 1 replaces 5, and the final sort
  // gives the indices 3, 1.
  for (size_t i = k; i < n && k > 0; ++i) {
    if (!less(i, kept.front())) continue;
    // pop_heap moves the worst entry to the back, where it is overwritten before push_heap
    // restores the heap.
    std::pop_heap(kept.begin(), kept.end(), less);
    kept.back() = i;
    std::push_heap(kept.begin(), kept.end(), less);
  }
  std::sort(kept.begin(), kept.end(), less);
  return kept;
}

std::vector<ViewCand> OrderViewCands(const std::vector<ViewCand>& cands, const OrderInput& in,
                                     const ViewSpec& spec) {
  // A negative limit counts as 0 and keeps nothing.
  const size_t limit = size_t(std::max(spec.limit, 0));
  // Nothing in `in` is read on this path, so its pointers may all be null.
  if (spec.sort.empty()) {
    return {cands.begin(), cands.begin() + std::min(limit, cands.size())};
  }
  const Ordering order(cands, in, spec);
  std::vector<ViewCand> out;
  for (size_t i :
       FirstK(cands.size(), limit, [&](size_t a, size_t b) { return order.Less(a, b); })) {
    out.push_back(cands[i]);
  }
  return out;
}

}  // namespace tavry::views
