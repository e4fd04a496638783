/*
 * Checks the note filter, the row filter and the panel grouping against small task lists parsed
 * from Markdown. The fixture fixes the time zone and the current time, so words such as "today"
 * and "overdue" have known answers. Filter tests turn a query into a predicate and compare the
 * names it lets through. The grouping test builds its own lists, with update times chosen so that
 * each sorting rule decides some neighbouring pair.
 */
#include "vaultsearch/task_filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tasks/tasks.h"

namespace tavry::vaultsearch {
namespace {

class TaskFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Daily-note days are read as local time, so the zone must be fixed for the millisecond values
    // below to hold; tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    lists_ = std::make_shared<TaskLists>();
    auto& l = *lists_;
    l["all-done.md"] = tasks::Parse("- [x] a\n- [x] b due:2024-05-03");
    l["mixed.md"] = tasks::Parse("- [ ] late due:2024-04-01\n- [ ] now due:2024-05-03\n- [x] old");
    l["open-only.md"] = tasks::Parse("- [ ] plan do:2024-05-04\n- [ ] due only due:2024-05-04");
    l["Templates/t.md"] = tasks::Parse("- [ ] template task due:2024-05-03");
    l["empty.md"] = {};
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  // Returns the notes a query keeps, in the order of the candidate list. The "(no filter)" marker
  // tells a query without task operators from a filter that rejects everything.
  std::vector<std::string> Kept(const std::string& query) {
    auto keep = TaskFilterOver(
        ParseQuery(query), kNow, [&] { return std::shared_ptr<const TaskLists>(lists_); },
        [](std::string_view p) { return p.rfind("Templates/", 0) == 0; });
    std::vector<std::string> out;
    if (!keep) return {"(no filter)"};
    // The last two differ: empty.md is in the map with no tasks, while none.md is not in the map
    // at all.
    for (const char* p :
         {"all-done.md", "mixed.md", "open-only.md", "Templates/t.md", "empty.md", "none.md"}) {
      if ((*keep)(p)) out.push_back(p);
    }
    return out;
  }
  static constexpr int64_t kNow = 1714730400000;  // 2024-05-03 10:00 UTC
  std::shared_ptr<TaskLists> lists_;
};

TEST_F(TaskFilterTest, NoteFilter) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Kept("plain words"), V{"(no filter)"});
  EXPECT_EQ(Kept("task:done"), (V{"all-done.md", "mixed.md"}));
  EXPECT_EQ(Kept("task:any"), (V{"all-done.md", "mixed.md", "open-only.md"}));
  EXPECT_EQ(Kept("task:open"), (V{"mixed.md", "open-only.md"}));
  // Both states must occur in the same note, which only mixed.md offers.
  EXPECT_EQ(Kept("task:open task:done"), V{"mixed.md"});
  EXPECT_EQ(Kept("due:today"), V{"mixed.md"});  // kept despite an overdue task
  EXPECT_EQ(Kept("due:overdue"), V{"mixed.md"});
  // Midnight of 2024-05-04 is 14 hours after kNow, so open-only.md falls within one day.
  EXPECT_EQ(Kept("due:<1d"), (V{"mixed.md", "open-only.md"}));
  EXPECT_EQ(Kept("do:tomorrow"), V{"open-only.md"});
  EXPECT_EQ(Kept("do:today"), V{});
  // mixed.md meets the due part and open-only.md the do part, but no single note meets both.
  EXPECT_EQ(Kept("due:today do:tomorrow"), V{});
}

TEST_F(TaskFilterTest, RowFilter) {
  const std::vector<tasks::Task> rows = tasks::Parse(
      "- [ ] open due:2024-05-03\n- [x] done due:2024-05-03\n- [ ] later due:2024-06-01\n- [ ] "
      "planned do:2024-05-03");
  auto kept = [&](const std::string& query) {
    TaskPredicate keep = TaskRowMatcher(ParseQuery(query), kNow);
    std::string out;
    for (const tasks::Task& t : rows) {
      // The first word of a task's text serves as its label in the expected strings.
      if (keep(t)) out += t.text.substr(0, t.text.find(' ')) + ";";
    }
    return out;
  };
  EXPECT_EQ(kept(""), "open;done;later;planned;");
  EXPECT_EQ(kept("task:open task:done"), "open;done;later;planned;");
  EXPECT_EQ(kept("task:done"), "done;");
  EXPECT_EQ(kept("due:today"), "open;");  // never a checked task
  EXPECT_EQ(kept("do:today"), "planned;");
  // Five weeks from 2024-05-03 reach 2024-06-07, which takes in the task due on 2024-06-01. The
  // checked task fails the state and the planned one has no due date.
  EXPECT_EQ(kept("task:open due:<5w"), "open;later;");
}

TEST_F(TaskFilterTest, PanelGroupsAndOrder) {
  TaskLists lists;
  lists["Daily Notes/2024-05-03.md"] = tasks::Parse("- [ ] daily");
  lists["Other/2024-05-03.md"] = tasks::Parse("- [x] elsewhere");
  lists["b.md"] = tasks::Parse("- [ ] x\n- [x] y");
  lists["a.md"] = tasks::Parse("- [ ] z");
  lists["Templates/t.md"] = tasks::Parse("- [ ] t");
  lists["undated.md"] = tasks::Parse("- [ ] u");
  lists["none.md"] = {};
  lists["Daily Notes/2024-02-30.md"] = tasks::Parse("- [ ] no such day");
  TaskPanelSources src;
  const int64_t may3 = 1714694400000;  // 2024-05-03 00:00 UTC
  // The daily note's update time is ten days later than its name, so it would sort first if the
  // name did not take precedence.
  src.updated_ms = {{"Daily Notes/2024-05-03.md", may3 + 86'400'000 * 10},
                    {"Other/2024-05-03.md", may3 + 1000},
                    {"Daily Notes/2024-02-30.md", may3 - 2000},
                    {"a.md", may3 - 1000},
                    {"b.md", may3 - 1000}};
  src.title = [](std::string_view p) {
    return p == "a.md" ? std::string("beta") : std::string("Alpha");
  };
  src.in_templates = [](std::string_view p) { return p.rfind("Templates/", 0) == 0; };
  src.note_date = [](std::string_view) { return kZeroTime; };

  std::vector<NoteTaskGroup> groups = TaskGroups(lists, src);
  std::vector<std::string> order;
  for (const NoteTaskGroup& g : groups) order.push_back(g.rel_path);
  // Other/ is one second past midnight and beats the daily note at midnight. b.md and a.md share a
  // time, so "alpha" goes before "beta" against path order. The impossible day falls back to its
  // update time, may3 - 2000, and undated.md gets kZeroTime.
  EXPECT_EQ(order,
            (std::vector<std::string>{"Other/2024-05-03.md", "Daily Notes/2024-05-03.md", "b.md",
                                      "a.md", "Daily Notes/2024-02-30.md", "undated.md"}));
  EXPECT_EQ(groups[2].open, 1);
  EXPECT_EQ(groups[2].done, 1);
  base::JsonWriter w;
  w.Value(groups[3]);
  const std::string text = w.Finish().value();
  // Compared as raw text because the order of the keys is part of the format.
  EXPECT_EQ(text,
            R"({"relPath":"a.md","name":"beta",)"
            R"("tasks":[{"line":0,"indent":0,"checked":false,"text":"z"}],"open":1,"done":0})");
  // nlohmann::json sorts object keys by default, so this second comparison checks that the text
  // parses and holds the same values whatever the key order.
  EXPECT_EQ(nlohmann::json::parse(text).dump(),
            R"({"done":0,"name":"beta","open":1,"relPath":"a.md",)"
            R"("tasks":[{"checked":false,"indent":0,"line":0,"text":"z"}]})");
  EXPECT_TRUE(TaskGroups({}, src).empty());
}

}  // namespace
}  // namespace tavry::vaultsearch
