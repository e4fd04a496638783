/*
 * Groups hand-made rows by due day, priority, status, property and folder, and checks both the
 * returned buckets and the new row order. GroupViewRows reorders its argument, so the tests find
 * rows again by ordinal or path, or work out what they expect before the call. The last test
 * compares folder grouping with a simple sorted map over random rows.
 */
#include "views/group.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "textindex/fold.h"
#include "views/vault_test_util.h"

namespace tavry::views {
namespace {

// 2024-03-15 12:00 UTC.
constexpr formula::Moment kNow = {1710504000000, 0};

// For due and priority groups the dates are read from the task lists by path and ordinal, so
// `ordinal` must be the task's index there; the status is read from the copy in the row.
ViewRow TaskRow(std::string rel, int ordinal, const tasks::Task& t) {
  ViewRow row;
  row.rel_path = std::move(rel);
  row.task = t;
  row.ordinal = ordinal;
  return row;
}

std::vector<std::string> Keys(const std::vector<ViewGroup>& groups) {
  std::vector<std::string> keys;
  for (const ViewGroup& g : groups) keys.push_back(g.key);
  return keys;
}

// At kNow the edges are the 15th, 16th and 22nd of March, so the 22nd and 23rd test both sides of
// the week's end. The zone matters: noon UTC is already the 16th at UTC+13.
TEST(GroupTest, DueBuckets) {
  const testing::UtcZone utc;
  const struct {
    const char* due;
    const char* bucket;
  } cases[] = {
      {"2024-03-23", "later"}, {"", "none"},           {"2024-03-14", "overdue"},
      {"2024-03-22", "week"},  {"2024-03-17", "week"}, {"2024-03-16", "tomorrow"},
      {"2024-03-15", "today"},
  };
  TaskLists lists;
  std::vector<ViewRow> rows;
  for (const auto& c : cases) {
    tasks::Task t;
    t.due = c.due;
    lists["n.md"].push_back(t);
  }
  // Each ordinal equals the index of its case, which the check below relies on to pair a row with
  // its expected bucket.
  for (size_t i = 0; i < lists["n.md"].size(); ++i) {
    rows.push_back(TaskRow("n.md", int(i), lists["n.md"][i]));
  }
  ViewSpec spec;
  spec.group = "due";
  const GroupInput in{&lists, kNow, nullptr};
  std::vector<ViewRow> grouped = rows;
  const auto groups = GroupViewRows(grouped, in, spec);
  EXPECT_EQ(Keys(groups),
            (std::vector<std::string>{"overdue", "today", "tomorrow", "week", "later", "none"}));
  for (size_t i = 0; i < rows.size(); ++i) {
    const ViewRow& r = *std::find_if(grouped.begin(), grouped.end(), [&](const ViewRow& g) {
      return g.ordinal == rows[i].ordinal;
    });
    EXPECT_EQ(r.group, cases[i].bucket) << cases[i].due;
  }
}

// a.md ignores its checked January task and takes the 20th, b.md has no open task, and c.md takes
// its due day from one task and its high priority from another.
TEST(GroupTest, NoteRowsUseTheirOpenTasks) {
  const testing::UtcZone utc;
  TaskLists lists;
  tasks::Task done, late, high;
  done.checked = true;
  done.due = "2024-01-01";
  late.due = "2024-03-20";
  high.priority = tasks::Priority::kHigh;
  lists["a.md"] = {done, late};
  lists["b.md"] = {done};
  lists["c.md"] = {high, late};
  std::vector<ViewRow> rows(3);
  rows[0].rel_path = "a.md";
  rows[1].rel_path = "b.md";
  rows[2].rel_path = "c.md";
  const GroupInput in{&lists, kNow, nullptr};
  ViewSpec spec;
  spec.group = "due";
  GroupViewRows(rows, in, spec);
  // Read after the reordering: the rows are now a.md, c.md, b.md, so the "none" at the end belongs
  // to b.md.
  EXPECT_EQ(rows[0].group + "," + rows[1].group + "," + rows[2].group, "week,week,none");
  spec.group = "priority";
  const auto groups = GroupViewRows(rows, in, spec);
  EXPECT_EQ(Keys(groups), (std::vector<std::string>{"high", "normal"}));
  EXPECT_EQ(rows[0].rel_path, "c.md");
}

TEST(GroupTest, StatusColumnsFirst) {
  TaskLists lists;
  std::vector<ViewRow> rows;
  for (const char* status : {"review", "doing", "", "doing", "aaa"}) {
    tasks::Task t;
    t.status = status;
    rows.push_back(TaskRow("n.md", int(rows.size()), t));
  }
  ViewSpec spec;
  spec.group = "status";
  // "none" comes first in the result although it is third here, "next" and "done" have no rows and
  // vanish, and the unlisted statuses follow in byte order.
  spec.columns = {"next", "doing", "none", "done"};
  const GroupInput in{&lists, kNow, nullptr};
  const auto groups = GroupViewRows(rows, in, spec);
  EXPECT_EQ(groups, (std::vector<ViewGroup>{{"none", 1}, {"doing", 2}, {"aaa", 1}, {"review", 1}}));
  // The two "doing" rows stand after the "none" row and keep their incoming order, 1 before 3.
  EXPECT_EQ(rows[1].ordinal, 1);
  EXPECT_EQ(rows[2].ordinal, 3);
}

TEST(GroupTest, PropertyListsJoinTheirItems) {
  PropsMap props;
  props["a.md"] = frontmatter::ParseInner("tags: [a, b]").value();
  // The capitalized key must land in the same bucket as a.md's.
  props["b.md"] = frontmatter::ParseInner("Tags: [a, b]").value();
  props["c.md"] = frontmatter::ParseInner("tags: Z").value();
  std::vector<ViewRow> rows(4);
  rows[0].rel_path = "c.md";
  rows[1].rel_path = "a.md";
  rows[2].rel_path = "d.md";
  rows[3].rel_path = "b.md";
  ViewSpec spec;
  spec.group = "prop";
  spec.group_prop = "tags";
  const GroupInput in{nullptr, kNow, &props};
  // d.md has no front matter and gives "". Folding puts "Z" after "a, b"; by raw bytes it would
  // come before.
  EXPECT_EQ(GroupViewRows(rows, in, spec),
            (std::vector<ViewGroup>{{"", 1}, {"a, b", 2}, {"Z", 1}}));
}

// Folder grouping against a plain model: buckets by folded key, then by bytes, rows in their
// incoming order inside each.
TEST(GroupTest, FoldersMatchModelOverRandomRows) {
  std::mt19937 rng(3);
  // "b" and "B" fold alike but must stay two buckets.
  const char* folders[] = {"", "b", "B", "a", "Ä", "c/d", "a"};
  for (int round = 0; round < 200; ++round) {
    // Between 0 and 29 rows, so empty input can occur too.
    std::vector<ViewRow> rows(rng() % 30);
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].folder = folders[rng() % 7];
      rows[i].ordinal = int(i);
    }
    std::map<std::pair<std::string, std::string>, std::vector<int>> model;
    // Built before the call below, which changes the order of `rows`.
    for (const ViewRow& r : rows) model[{textindex::Fold(r.folder), r.folder}].push_back(r.ordinal);
    ViewSpec spec;
    spec.group = "folder";
    const GroupInput in{nullptr, kNow, nullptr};
    const auto groups = GroupViewRows(rows, in, spec);
    std::vector<ViewGroup> want_groups;
    std::vector<int> want_order;
    for (const auto& [key, ordinals] : model) {
      want_groups.push_back({key.second, int(ordinals.size())});
      want_order.insert(want_order.end(), ordinals.begin(), ordinals.end());
    }
    std::vector<int> order;
    for (const ViewRow& r : rows) order.push_back(r.ordinal);
    ASSERT_EQ(groups, want_groups);
    ASSERT_EQ(order, want_order);
  }
}

}  // namespace
}  // namespace tavry::views
