/*
 * Checks whole view runs against an in-memory vault: paging, grouping, search order, errors, the
 * reasons for an empty result, front matter loads, the graph and the exact JSON. Most tests fill
 * the vault's public fields, run a view text and compare rows or counts. The notes they share have
 * predictable folders and times, so the expected numbers follow from a note's index.
 */
#include "views/run.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formula/calc.h"
#include "views/counter.h"
#include "views/vault_test_util.h"

namespace tavry::views {
namespace {

using testing::FakeVault;

// 2024-03-15 12:00 UTC.
constexpr formula::Moment kNow = {1710504000000, 0};

// `n` notes spread over three folders, note i updated at time i.
FakeVault Notes(int n) {
  FakeVault v;
  v.now = kNow;
  const char* folders[] = {"", "Work/", "home/"};
  for (int i = 0; i < n; ++i) {
    // Note i lands in folder i % 3, so n1000 is at the root, n1001 in Work and n1002 in home.
    // Starting at 1000 keeps the names equally long, so text order matches number order.
    v.notes.push_back(
        {std::string(folders[i % 3]) + "n" + std::to_string(1000 + i) + ".md", "", int64_t(i)});
  }
  return v;
}

tasks::Task MakeTask(std::string text, bool checked, tasks::Priority p = tasks::Priority::kNone) {
  tasks::Task t;
  t.text = std::move(text);
  t.checked = checked;
  t.priority = p;
  return t;
}

std::vector<std::string> Paths(const ViewResult& r) {
  std::vector<std::string> out;
  for (const ViewRow& row : r.rows) out.push_back(row.rel_path);
  return out;
}

TEST(RunTest, Pages) {
  FakeVault v = Notes(120);
  const struct {
    int page;
    size_t rows;
    bool more;
    int first;  // updated time of the first row
  } cases[] = {{0, 50, true, 119}, {2, 20, false, 19}, {5, 0, false, -1}, {-3, 50, true, 119}};
  // Rows run newest first, so page 2 skips times 119 to 20 and starts at 19. Page 5 lies past the
  // end and has no first row to check, which -1 marks. Page -3 is treated as page 0.
  for (const auto& c : cases) {
    auto [r, err] = RunView(v, "as:list", c.page);
    ASSERT_FALSE(err);
    EXPECT_EQ(r.rows.size(), c.rows) << c.page;
    EXPECT_EQ(r.more, c.more) << c.page;
    EXPECT_EQ(r.total, 120);
    EXPECT_EQ(r.page, std::max(c.page, 0));
    // The rows are sorted by time, yet the sort reads empty because the text named none.
    EXPECT_EQ(r.sort, "");
    if (c.first >= 0) {
      EXPECT_EQ(r.rows[0].updated, c.first);
    }
  }
}

TEST(RunTest, BoardsShowEverythingGrouped) {
  FakeVault v = Notes(300);
  auto [notes, err] = RunView(v, "as:board", 0);
  // 300 notes are cut to the default limit of 200, and all 200 come at once although a list page
  // holds 50.
  EXPECT_EQ(notes.total, 200);
  EXPECT_EQ(notes.rows.size(), 200u);
  EXPECT_FALSE(notes.more);
  EXPECT_EQ(notes.group_by, "folder");
  // The 200 newest are notes 100 to 299: 66 of their indexes divide by 3 and belong to the root,
  // and the other two folders get 67 each. "home" precedes "Work", which plain byte order would
  // reverse.
  EXPECT_EQ(notes.groups, (std::vector<ViewGroup>{{"", 66}, {"home", 67}, {"Work", 67}}));

  v.lists[v.notes[0].rel] = {MakeTask("a", false, tasks::Priority::kLow),
                             MakeTask("b", false, tasks::Priority::kHigh), MakeTask("c", true)};
  auto [board, err2] = RunView(v, "task:open as:board", 0);
  EXPECT_TRUE(board.task_rows);
  EXPECT_EQ(board.group_by, "priority");
  // The checked task "c" is filtered out. "b" leads because its high priority group comes first,
  // though "a" stands before it in the note.
  EXPECT_EQ(board.groups, (std::vector<ViewGroup>{{"high", 1}, {"low", 1}}));
  EXPECT_EQ(board.rows[0].task->text, "b");
  // The second row is "a", at index 0 of its note's list.
  EXPECT_EQ(board.rows[1].ordinal, 0);
}

TEST(RunTest, OpenTasksOfRecentNotesFirst) {
  FakeVault v = Notes(5);
  v.lists[v.notes[1].rel] = {MakeTask("old 1", false), MakeTask("old done", true),
                             MakeTask("old 2", false)};
  v.lists[v.notes[3].rel] = {MakeTask("new", false)};
  auto [r, err] = RunView(v, "task:open group:status", 0);
  std::vector<std::string> texts;
  for (const ViewRow& row : r.rows) texts.push_back(row.task->text);
  // Note 3 is newer than note 1, so its task leads; tasks of one note keep their list order.
  EXPECT_EQ(texts, (std::vector<std::string>{"new", "old 1", "old 2"}));
  // "old 2" keeps index 2, as the ordinal counts the filtered out "old done" as well.
  EXPECT_EQ(r.rows[2].ordinal, 2);
  EXPECT_EQ(r.group_by, "status");

  // Nothing here asks for tasks, so the rows are notes, and both the status grouping and its
  // columns are dropped.
  auto [notes, err2] = RunView(v, "group:status columns:next,done", 0);
  EXPECT_EQ(notes.group_by, "");
  EXPECT_TRUE(notes.statuses.empty());
  // Row 1 is note 3. Its open task is counted although neither the rows nor the sort made the run
  // prepare task lists.
  EXPECT_EQ(notes.rows[1].open_tasks, 1);
}

TEST(RunTest, SearchKeepsItsOrder) {
  FakeVault v = Notes(3);
  // The folder hit and the related-only hit must vanish, while "gone.md", which the snapshot
  // lacks, must stay and get time 0.
  v.hits = {{v.notes[0].rel, "First", false, false},
            {"Work", "Work", true, false},
            {v.notes[2].rel, "Related", false, true},
            {"gone.md", "Gone", false, false},
            {v.notes[1].rel, "Second", false, false}};
  auto [r, err] = RunView(v, "groceries", 0);
  EXPECT_EQ(Paths(r), (std::vector<std::string>{v.notes[0].rel, "gone.md", v.notes[1].rel}));
  EXPECT_EQ(r.rows[0].name, "First");
  EXPECT_EQ(r.rows[1].updated, 0);
  EXPECT_EQ(r.rows[2].updated, 1);

  // An explicit sort overrides the hit order; the trailing "-" reverses it, so of First, Gone and
  // Second the last comes first. The minus is reported as `reverse`, not in the sort name.
  auto [sorted, err2] = RunView(v, "groceries sort:title-", 0);
  EXPECT_EQ(sorted.rows[0].name, "Second");
  EXPECT_EQ(sorted.sort, "title");
  EXPECT_TRUE(sorted.reverse);
}

TEST(RunTest, SearchErrorsAreReported) {
  FakeVault v = Notes(3);
  v.search_error = base::Error::New("search: index closed");
  auto [r, err] = RunView(v, "groceries as:table", 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "search: index closed");
  // The shape is known because it's set before the search runs.
  EXPECT_EQ(r.shape, "table");
  EXPECT_TRUE(r.rows.empty());
  // The second ask has no search words, so it never reaches the failing search.
  const std::vector<ViewAnswer> answers = RunViews(v, {{"groceries", 0}, {"as:list", 0}});
  EXPECT_EQ(answers[0].error, "search: index closed");
  EXPECT_EQ(answers[1].error, "");
  EXPECT_EQ(answers[1].result.total, 3);
}

TEST(RunTest, WhyEmpty) {
  FakeVault v = Notes(3);
  EXPECT_EQ(RunView(v, "in:Archive", 0).first.empty, "folder-empty");
  // Work does hold note 1, but that note has no tasks, so the folder isn't the reason.
  EXPECT_EQ(RunView(v, "in:Work task:open", 0).first.empty, "no-match");
  EXPECT_EQ(RunView(v, "in:Work", 0).first.empty, "");
}

// Both tables read properties through one snapshot and must cause a single load; the list needs
// none.
TEST(RunTest, TablesShareOneFrontMatterLoad) {
  FakeVault v = Notes(4);
  v.props[v.notes[1].rel] = frontmatter::ParseInner("price: 3").value();
  v.props[v.notes[2].rel] = frontmatter::ParseInner("price: 4").value();
  const std::string table =
      "as:table sort:prop:price\n=P: prop(\"price\") * 2\ntotal: sum(P), count";
  const std::vector<ViewAnswer> answers = RunViews(v, {{table, 0}, {table, 0}, {"as:list", 0}});
  EXPECT_EQ(v.props_loads, 1);
  const ViewResult& r = answers[0].result;
  EXPECT_EQ(r.sort, "prop:price");
  EXPECT_EQ(Paths(r)[0], v.notes[1].rel);
  EXPECT_EQ(r.rows[0].values, (std::vector<std::string>{"6"}));
  // Prices 3 and 4 double to 6 and 8, which sum to 14. The two notes without a price add nothing
  // to the sum but do count as rows.
  EXPECT_EQ(r.totals,
            (std::vector<ViewTotal>{{"sum", "P", "14", "", ""}, {"count", "", "4", "", ""}}));
  EXPECT_EQ(ResultJSON(answers[2].result)->find("totals"), std::string::npos);
}

TEST(RunTest, GraphShape) {
  // 60 is more than one list page, so this shows that a graph isn't paged.
  FakeVault v = Notes(60);
  auto [r, err] = RunView(v, "as:graph", 0);
  EXPECT_EQ(r.rows.size(), 60u);
  ASSERT_TRUE(r.graph);
  EXPECT_EQ(r.graph->nodes.size(), 60u);
  EXPECT_EQ(r.graph->nodes[0].title, r.rows[0].name);
  EXPECT_EQ(RunView(v, "as:graph in:nowhere", 3).first.more, false);
}

TEST(RunTest, JSONLeavesOutEmptyFields) {
  ViewResult r;
  r.shape = "list";
  EXPECT_EQ(*ResultJSON(r),
            R"({"rows":[],"taskRows":false,"shape":"list","total":0,"page":0,"more":false})");
  ViewAnswer a;
  a.error = "boom";
  a.result.rows.push_back(ViewRow{});
  a.result.rows[0].values = {"1"};
  a.result.graph = vault::LocalGraph{{{"a.md", "A", "note", 0, 0}}, {}, 0};
  EXPECT_EQ(
      *AnswerJSON(a),
      R"({"result":{"rows":[{"relPath":"","name":"","folder":"","updated":0,"ordinal":0,"values":["1"]}],"taskRows":false,"shape":"","total":0,"page":0,"more":false,"graph":{"nodes":[{"rel":"a.md","title":"A","kind":"note","degree":0,"dist":0}],"edges":[],"more":0}},"error":"boom"})");
}

// Fields in declared order (a task's too), HTML-safe escapes, and no JSON for a score that is
// not a number.
TEST(RunTest, JSONKeepsFieldOrderAndEscapes) {
  ViewResult r;
  r.task_rows = true;
  r.shape = "board";
  r.reverse = true;
  r.group_by = "priority";
  r.groups = {{"high", 1}};
  r.total = 1;
  ViewRow& row = r.rows.emplace_back();
  row.rel_path = "a<b>.md";
  row.name = "Tom & Jerry";
  row.task = MakeTask("x", false, tasks::Priority::kHigh);
  row.task->due = "2024-03-15";
  row.ordinal = 1;
  EXPECT_EQ(
      *ResultJSON(r),
      R"({"rows":[{"relPath":"a\u003cb\u003e.md","name":"Tom \u0026 Jerry","folder":"","updated":0,)"
      R"("task":{"line":0,"indent":0,"checked":false,"text":"x","due":"2024-03-15","priority":1},)"
      R"("ordinal":1}],"taskRows":true,"shape":"board","reverse":true,"groupBy":"priority",)"
      R"("groups":[{"key":"high","count":1}],"total":1,"page":0,"more":false})");
  // An edge whose score is NaN has no JSON form, so the whole text must fail rather than carry a
  // made-up number.
  r.graph = vault::LocalGraph{};
  r.graph->edges.push_back({"a.md", "b.md", "related", "", "", 0, std::nan("")});
  const auto failed = ResultJSON(r);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(base::Is(failed.error(), base::ErrJsonUnsupportedValue));
}

}  // namespace
}  // namespace tavry::views

namespace tavry::views {
namespace {

TEST(RunTest, CountingViewsInCalculations) {
  // The counts follow the limit and not the page size: 200 of 300 notes, then 7 of the 100 in
  // Work.
  FakeVault v = Notes(300);
  ViewCounter counter(v);
  const std::vector<formula::Line> lines = formula::CalcWith(
      "count(\"as:list\")\ncount(\"in:Work limit:7\")\ncount(\"in:Archive\")\ncount(\"x\")", kNow,
      &counter);
  EXPECT_EQ(lines[0].value, "200");
  EXPECT_EQ(lines[1].value, "7");
  EXPECT_EQ(lines[2].value, "0");
  // The counter was built before the error was set and must still notice it. "x" is a search word,
  // so this view does reach the search.
  v.search_error = base::Error::New("search: closed");
  EXPECT_EQ(formula::CalcWith("count(\"x\")", kNow, &counter)[0].error, "view");
}

}  // namespace
}  // namespace tavry::views
