/*
 * Checks column and total results through ComputeColumns, and row fields through FieldsOf.
 * PricedRows and Prices set up five notes around a fixed time, Compute runs a table view over
 * them, and Column pulls one column's text out of the rows. Errors are compared along with values,
 * because a column can have both.
 */
#include "views/columns.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavry::views {

// GoogleTest finds these printers through the argument's namespace, so they have to stay outside
// the unnamed namespace below.
void PrintTo(const ViewColumn& c, std::ostream* os) {
  *os << c.name << "|" << c.error << "|" << c.arg;
}
void PrintTo(const ViewTotal& t, std::ostream* os) {
  *os << t.kind << "|" << t.column << "|" << t.value << "|" << t.error << "|" << t.arg;
}

namespace {

// 2024-03-15 12:00 UTC.
constexpr formula::Moment kNow = {1710504000000, 0};

// Row i has i open tasks and was updated i days before kNow (86,400,000 ms is one day), so both
// "tasks" and the age run from 0 to 4.
std::vector<ViewRow> PricedRows() {
  std::vector<ViewRow> rows(5);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].rel_path = fmt::format("n{}.md", i);
    rows[i].name = "Note " + std::to_string(i);
    rows[i].open_tasks = int(i);
    rows[i].updated = kNow.unix_ms - int64_t(i) * 86'400'000;
  }
  return rows;
}

// The notes differ on purpose: n1 spells the key "Price" and has a date with a time, n2 has a
// price that is not a number, n3 has no sale date, and n4 is left out altogether.
PropsMap Prices() {
  PropsMap props;
  props["n0.md"] = frontmatter::ParseInner("price: 10\nsold: 2024-03-01").value();
  props["n1.md"] = frontmatter::ParseInner("Price: 2.5\nsold: 2024-03-01T10:00:00Z").value();
  props["n2.md"] = frontmatter::ParseInner("price: cheap").value();
  props["n3.md"] = frontmatter::ParseInner("price: 4\nok: true").value();
  return props;
}

// The cells end up in `rows`, so callers look there for values and in the result for errors and
// totals.
ColumnsResult Compute(std::vector<ViewRow>& rows, std::vector<std::string> formulas,
                      std::string total, const PropsMap* props) {
  ViewSpec spec;
  spec.shape = "table";
  spec.formulas = std::move(formulas);
  spec.total = std::move(total);
  return ComputeColumns(rows, kNow, props, spec);
}

std::vector<std::string> Column(const std::vector<ViewRow>& rows, size_t c) {
  std::vector<std::string> out;
  // `at` throws when a row has fewer cells than expected, so a missing cell fails the test.
  for (const ViewRow& r : rows) out.push_back(r.values.at(c));
  return out;
}

TEST(ColumnsTest, ColumnsFromPropertiesAndEarlierColumns) {
  std::vector<ViewRow> rows = PricedRows();
  const PropsMap props = Prices();
  const ColumnsResult got = Compute(
      rows,
      {"Price: prop(\"price\") * 1 EUR", "Gross: price * 119%", "Sold: prop(\"sold\")",
       "Age: today - updated", "Later: later * 2", "later: 1", "nothing here", ": 1", "TITLE: 1",
       "Gross: 2", "Open: tasks + 1", "Views: count(\"x\")"},
      "sum(Price), count, median(Price), avg( gross ), max(nope), count(Sold), sum(title)", &props);
  // "Price" carries a type error because of "cheap" in row 2, though other rows have values.
  // "Gross" has none: it finds an empty price there and stays empty itself.
  const std::vector<ViewColumn> want_cols = {
      {"Price", "type", "*"},
      {"Gross", "", ""},
      {"Sold", "", ""},
      {"Age", "", ""},
      {"Later", "unknownName", "later"},
      {"later", "duplicateCol", "later"},
      {"nothing here", "syntax", "nothing here"},
      {": 1", "syntax", ": 1"},
      {"TITLE", "duplicateCol", "TITLE"},
      {"Gross", "duplicateCol", "Gross"},
      {"Open", "", ""},
      {"Views", "unknownFunc", "count"},
  };
  EXPECT_EQ(got.columns, want_cols);
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"10 EUR", "2.5 EUR", "", "4 EUR", ""}));
  // The prices times 1.19: 10 gives 11.9, 4 gives 4.76, and 2.5 gives 2.975, which is expected as
  // 2.97.
  EXPECT_EQ(Column(rows, 1),
            (std::vector<std::string>{"11.9 EUR", "2.97 EUR", "", "4.76 EUR", ""}));
  EXPECT_EQ(Column(rows, 2), (std::vector<std::string>{"2024-03-01", "2024-03-01", "", "", ""}));
  EXPECT_EQ(Column(rows, 3), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  // Columns 5 and 6 were refused while parsing, yet each row still has an empty cell for them.
  EXPECT_EQ(Column(rows, 5), (std::vector<std::string>{"", "", "", "", ""}));
  EXPECT_EQ(Column(rows, 6), (std::vector<std::string>{"", "", "", "", ""}));
  EXPECT_EQ(Column(rows, 10), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The sum is 10 + 2.5 + 4 = 16.5, with the empty cells left out. Plain count gives all 5 rows,
  // count(Sold) the 2 with a date.
  const std::vector<ViewTotal> want_totals = {
      {"sum", "Price", "16.5 EUR", "", ""},
      {"count", "", "5", "", ""},
      {"", "Price", "", "syntax", "median(Price)"},
      {"avg", "gross", "", "", ""},  // the later, refused "Gross" column: no values
      {"max", "nope", "", "unknownName", "nope"},
      {"count", "Sold", "2", "", ""},
      {"sum", "title", "", "", ""},  // the refused "TITLE" column, not the row field
  };
  EXPECT_EQ(got.totals, want_totals);
}

TEST(ColumnsTest, TotalsWithoutColumns) {
  std::vector<ViewRow> rows = PricedRows();
  const ColumnsResult got = Compute(rows, {}, " count , , sum(x)", nullptr);
  EXPECT_TRUE(got.columns.empty());
  EXPECT_EQ(got.totals, (std::vector<ViewTotal>{{"count", "", "5", "", ""},
                                                {"sum", "x", "", "unknownName", "x"}}));
  // A total line of blanks gives no totals and no error.
  EXPECT_TRUE(Compute(rows, {}, "  ", nullptr).totals.empty());
}

TEST(ColumnsTest, TaskRowFields) {
  std::vector<ViewRow> rows(2);
  tasks::Task with_due;
  with_due.due = "2024-03-20";
  with_due.text = "Pay";
  with_due.priority = tasks::Priority::kLow;
  rows[0].task = with_due;
  // A default task has no due date, no text and normal priority, so its cells show how empty
  // fields behave.
  rows[1].task = tasks::Task{};
  const ColumnsResult got = Compute(
      rows, {"Days left: days(due)", "What: text + \"/\" + priority", "D: done"}, "", nullptr);
  // From 15 to 20 March is 5 days; the task without a due date gets an empty cell.
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"5", ""}));
  EXPECT_EQ(Column(rows, 1), (std::vector<std::string>{"Pay/low", "/normal"}));
  EXPECT_EQ(Column(rows, 2), (std::vector<std::string>{"false", "false"}));
  // An empty due date must not count as a failure of the column.
  EXPECT_EQ(got.columns[0].error, "");
}

TEST(ColumnsTest, FirstFailingRowNamesTheError) {
  std::vector<ViewRow> rows = PricedRows();
  const ColumnsResult got =
      Compute(rows, {"Q: if(tasks == 4, \"x\" * 1, 10 / (tasks - 2))"}, "", nullptr);
  // Row 2 divides by 2 - 2 and row 4 multiplies text by a number. Row 2 comes first, so its
  // divZero is the one reported.
  EXPECT_EQ(got.columns[0], (ViewColumn{"Q", "divZero", ""}));
  // 10 / (0 - 2) is -5, 10 / (1 - 2) is -10 and 10 / (3 - 2) is 10.
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"-5", "-10", "", "10", ""}));
}

TEST(ColumnsTest, FieldsOfUseTheViewsZone) {
  ViewRow row;
  row.updated = 1710543600000;  // 2024-03-15 23:00 UTC
  EXPECT_EQ(formula::String(FieldsOf({0, 0}, row).at("updated")), "2024-03-15");
  // An offset of 3600 seconds moves 23:00 to midnight, which is already the next day.
  EXPECT_EQ(formula::String(FieldsOf({0, 3600}, row).at("updated")), "2024-03-16");
  row.updated = 0;
  EXPECT_TRUE(FieldsOf({0, 0}, row).at("updated").empty());
  // A row without a task still has all nine fields.
  EXPECT_EQ(FieldsOf({0, 0}, row).size(), 9u);
}

}  // namespace
}  // namespace tavry::views
