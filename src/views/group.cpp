/*
 * Turns each row into a string key, collects row indices per key, and rebuilds the row list bucket
 * by bucket. Grouper computes the day edges once, so all rows of a run are judged against the same
 * today. Its two public methods must agree on key names: GroupViewRows emits just the keys that
 * Order lists, so a key made by KeyOf but absent there would lose its rows.
 */
#include "views/group.h"

#include <algorithm>
#include <map>

#include "textindex/fold.h"
#include "vaultsearch/prop_filter.h"
#include "vaultsearch/query.h"
#include "views/order.h"

namespace tavry::views {
namespace {

constexpr std::string_view kDueBuckets[] = {"overdue", "today", "tomorrow",
                                            "week",    "later", "none"};
constexpr std::string_view kPriorityBuckets[] = {"high", "normal", "low"};

// Days compare as text because YYYY-MM-DD sorts like the calendar. With today 2024-03-15 the week
// edge is 2024-03-22: the 17th to the 22nd give "week", the 23rd gives "later". Today and tomorrow
// are tested first, since they would otherwise fall through to "week".
std::string DueBucket(const std::string& day, const DayEdges& edges) {
  if (day.empty()) return "none";
  if (day < edges.today) return "overdue";
  if (day == edges.today) return "today";
  if (day == edges.tomorrow) return "tomorrow";
  if (day > edges.week) return "later";
  return "week";
}

// Keeps references to the input and the spec, so both must outlive it.
class Grouper {
 public:
  Grouper(const GroupInput& in, const ViewSpec& spec)
      : in_(in), spec_(spec), edges_(DayEdgesAt(in.now)) {}

  std::string KeyOf(const ViewRow& row) const {
    const std::string& g = spec_.group;
    if (g == "due" || g == "do" || g == "priority") {
      // A task row uses its own dates, even when checked; -1 asks for the summary of the note's
      // open tasks. Without open tasks the priority stays 0, which is "normal".
      const NoteDates d = RowDates(ListOf(row.rel_path), row.task ? row.ordinal : -1);
      if (g == "priority") return d.priority > 0 ? "high" : d.priority < 0 ? "low" : "normal";
      return DueBucket(g == "due" ? d.due : d.do_, edges_);
    }
    if (g == "status") {
      const std::string status = row.task ? row.task->status : "";
      return status.empty() ? "none" : status;
    }
    if (g == "note") return row.rel_path;
    if (g == "folder") return row.folder;
    if (g == "prop") return PropGroup(row.rel_path);
    return "";
  }

  // The keys in the order their buckets are listed.
  std::vector<std::string> Order(const std::map<std::string, std::vector<size_t>>& buckets) const {
    const std::string& g = spec_.group;
    std::vector<std::string> keys;
    if (g == "due" || g == "do") {
      keys.assign(std::begin(kDueBuckets), std::end(kDueBuckets));
    } else if (g == "priority") {
      keys.assign(std::begin(kPriorityBuckets), std::end(kPriorityBuckets));
    } else if (g == "status") {
      // "none" always leads, so it is skipped among the columns below, wherever the spec puts it.
      keys.push_back("none");
      for (const std::string& c : spec_.columns) {
        if (c != "none") keys.push_back(c);
      }
      for (const auto& [key, rows] : buckets) {  // the map walks keys in byte order
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      }
    } else {
      // Sorting pairs puts the folded key first and the raw bytes second: "B" and "b" fold alike,
      // stay separate buckets, and "B" comes first.
      std::vector<std::pair<std::string, std::string>> folded;
      for (const auto& [key, rows] : buckets) folded.emplace_back(textindex::Fold(key), key);
      std::sort(folded.begin(), folded.end());
      for (auto& [f, key] : folded) keys.push_back(std::move(key));
    }
    return keys;
  }

 private:
  const std::vector<tasks::Task>* ListOf(const std::string& rel) const {
    if (in_.lists == nullptr) return nullptr;
    auto it = in_.lists->find(rel);
    return it == in_.lists->end() ? nullptr : &it->second;
  }

  // A note without front matter and one without the property share the "" bucket.
  std::string PropGroup(const std::string& rel) const {
    if (in_.props == nullptr) return "";
    auto it = in_.props->find(rel);
    if (it == in_.props->end()) return "";
    std::optional<frontmatter::Value> v = vaultsearch::LookupProp(it->second, spec_.group_prop);
    return v ? vaultsearch::PropText(*v) : "";
  }

  const GroupInput& in_;
  const ViewSpec& spec_;
  DayEdges edges_;
};

}  // namespace

DayEdges DayEdgesAt(formula::Moment now) {
  return {vaultsearch::LocalDay(now.unix_ms, 0), vaultsearch::LocalDay(now.unix_ms, 1),
          vaultsearch::LocalDay(now.unix_ms, 7)};
}

std::vector<ViewGroup> GroupViewRows(std::vector<ViewRow>& rows, const GroupInput& in,
                                     const ViewSpec& spec) {
  const Grouper grouper(in, spec);
  std::map<std::string, std::vector<size_t>> buckets;
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].group = grouper.KeyOf(rows[i]);
    // Indices go in ascending, which is what keeps the incoming order inside a bucket.
    buckets[rows[i].group].push_back(i);
  }
  std::vector<ViewRow> ordered;
  ordered.reserve(rows.size());
  std::vector<ViewGroup> groups;
  for (const std::string& key : grouper.Order(buckets)) {
    auto it = buckets.find(key);
    // Order lists fixed keys and columns whether or not a row has them; those without rows are
    // dropped here.
    if (it == buckets.end()) continue;
    for (size_t i : it->second) ordered.push_back(std::move(rows[i]));
    groups.push_back({key, int(it->second.size())});
  }
  rows = std::move(ordered);
  return groups;
}

}  // namespace tavry::views
