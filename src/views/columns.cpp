/*
 * Works out the formula columns of a table view and the totals over them. ComputeColumns parses
 * each formula line once, then goes through the rows, giving each a RowEnv that starts with the
 * row's fields and gains every finished cell, so a column can use those before it. Each cell is
 * kept twice: as text in the row for display, and as a value in a table that TotalsOf aggregates.
 * A failure is noted on its own column or total and the rest carries on.
 */
#include "views/columns.h"

#include <optional>

#include "base/floats.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "formula/aggregate.h"
#include "formula/error.h"
#include "formula/expr.h"
#include "vaultsearch/prop_filter.h"

namespace tavry::views {
namespace {

using formula::Value;

// ParseColumns reserves these names and FieldsOf gives each row a value for all of them. A new
// field has to be added here to be usable in a formula.
constexpr std::string_view kRowFields[] = {"title", "due",   "do",     "priority", "done",
                                           "text",  "tasks", "folder", "updated"};

// One row's environment: its fields and earlier columns by key, the view's time, its note's
// front matter. It offers no view counter.
class RowEnv : public formula::Env, public formula::Props {
 public:
  RowEnv(std::map<std::string, Value, std::less<>> vals, formula::Moment now,
         const frontmatter::Block* block)
      : vals_(std::move(vals)), now_(now), block_(block) {}

  const Value* Lookup(std::string_view key) const override {
    auto it = vals_.find(key);
    return it == vals_.end() ? nullptr : &it->second;
  }
  formula::Moment Today() const override { return now_; }
  const formula::Props* props() const override { return this; }

  std::optional<Value> Prop(std::string_view name) const override {
    // No block means that no front matter was found for the note, so every property is absent,
    // which is not an error.
    if (block_ == nullptr) return std::nullopt;
    std::optional<frontmatter::Value> v = vaultsearch::LookupProp(*block_, name);
    if (!v) return std::nullopt;
    return PropValue(*v);
  }

  // Overwrites, so a refused duplicate such as "TITLE: 1" leaves an empty value in place of the
  // row field for the columns after it.
  void Set(const std::string& key, Value v) { vals_.insert_or_assign(key, std::move(v)); }

 private:
  std::map<std::string, Value, std::less<>> vals_;
  formula::Moment now_;
  const frontmatter::Block* block_;
};

// A refused line has no `expr`, and a line without a name has no `key` either; both still take up
// a column.
struct ParsedColumn {
  ViewColumn col;
  std::string key;
  std::optional<formula::Expr> expr;
};

void SetError(ViewColumn& col, const base::Error& err) {
  formula::Failure f = formula::FailureOf(err);
  col.error = std::move(f.code);
  col.arg = std::move(f.arg);
}

// The known names grow line by line, so a formula sees the row fields and the columns above it.
// "Later: later * 2" fails with unknownName, as its own name is not known yet; a following "later:
// 1" is then a duplicateCol.
std::vector<ParsedColumn> ParseColumns(const std::vector<std::string>& formulas) {
  formula::NameSet known;
  for (std::string_view f : kRowFields) known.Add(std::string(f));
  std::vector<ParsedColumn> cols;
  for (const std::string& line : formulas) {
    ParsedColumn pc;
    // Splits at the first colon, so any later colon belongs to the formula.
    const size_t colon = line.find(':');
    const std::string_view name = colon == std::string::npos
                                      ? std::string_view()
                                      : base::TrimSpace(std::string_view(line).substr(0, colon));
    // Covers both "nothing here" and ": 1". The whole line stands in for the name so that the user
    // can recognise it.
    if (name.empty()) {
      pc.col = {std::string(base::TrimSpace(line)), "syntax", line};
    } else {
      pc.col.name = std::string(name);
      pc.key = formula::Key(name);
      if (known.Has(pc.key)) {
        pc.col.error = "duplicateCol";
        pc.col.arg = pc.col.name;
      } else if (base::Result<formula::Expr> e =
                     formula::Parse(std::string_view(line).substr(colon + 1), &known);
                 e.ok()) {
        pc.expr = std::move(*e);
      } else {
        SetError(pc.col, e.error());
      }
    }
    // Added even when the formula was refused, so columns that use it still parse and find an
    // empty value.
    if (!pc.key.empty()) known.Add(pc.key);
    cols.push_back(std::move(pc));
  }
  return cols;
}

ViewTotal TotalOf(std::string_view entry, size_t rows,
                  const std::vector<std::vector<Value>>& values,
                  const std::map<std::string, size_t, std::less<>>& index) {
  ViewTotal t;
  // A bare "count" is the number of rows, while "count(Sold)" goes on to the aggregate over that
  // column: 5 and 2 for five rows of which two have a date.
  if (base::EqualFold(entry, "count")) {
    t.kind = "count";
    t.value = formula::String(Value::Number(double(rows)));
    return t;
  }
  const size_t open = entry.find('(');
  // Without a parenthesis `open` is npos and the whole entry is taken as the kind.
  t.kind = base::ToLower(base::TrimSpace(entry.substr(0, open)));
  std::string_view rest =
      open == std::string_view::npos ? std::string_view() : base::TrimSpace(entry.substr(open + 1));
  const bool closed = !rest.empty() && rest.back() == ')';
  if (closed) rest.remove_suffix(1);
  t.column = std::string(base::TrimSpace(rest));
  const bool known_kind =
      t.kind == "sum" || t.kind == "avg" || t.kind == "min" || t.kind == "max" || t.kind == "count";
  // The kind is cleared but the column stays: "median(Price)" gives column "Price", error "syntax"
  // and the full entry as argument.
  if (open == std::string_view::npos || !closed || !known_kind) {
    t.kind.clear();
    t.error = "syntax";
    t.arg = std::string(entry);
    return t;
  }
  auto it = index.find(formula::Key(t.column));
  if (it == index.end()) {
    t.error = "unknownName";
    t.arg = t.column;
    return t;
  }
  // `values` must have a column for each position found in `index`.
  base::Result<Value> v = formula::Aggregate(t.kind, values[it->second]);
  if (v.ok()) {
    t.value = formula::String(*v);
  } else {
    formula::Failure f = formula::FailureOf(v.error());
    t.error = std::move(f.code);
    t.arg = std::move(f.arg);
  }
  return t;
}

}  // namespace

Value PropValue(const frontmatter::Value& v) {
  using frontmatter::Kind;
  switch (v.kind) {
    case Kind::kEmpty:
      return Value{};
    case Kind::kNumber: {
      base::Result<double> n = base::ParseFloat(v.text);
      // Text that does not parse as a number is kept as text, so the property is not lost.
      return n.ok() ? Value::Number(*n) : Value::Text(v.text);
    }
    case Kind::kBool:
      return Value::Bool(v.text == "true");
    case Kind::kDate:
      return formula::DateOf(v.text);
    case Kind::kDatetime:
      // The first ten characters are the day: "2024-03-01T10:00:00Z" becomes 2024-03-01. The time
      // is cut off, with no conversion to another zone.
      return formula::DateOf(std::string_view(v.text).substr(0, 10));
    default:
      return Value::Text(vaultsearch::PropText(v));
  }
}

std::map<std::string, Value, std::less<>> FieldsOf(formula::Moment now, const ViewRow& row) {
  std::map<std::string, Value, std::less<>> f;
  // Starting with all names empty means a formula that names a field of the other row kind finds
  // an empty value.
  for (std::string_view k : kRowFields) f.emplace(k, Value{});
  f["title"] = Value::Text(row.name);
  f["folder"] = Value::Text(row.folder);
  // A time of zero or less counts as unknown and leaves the field empty.
  if (row.updated > 0) f["updated"] = formula::DayValue({row.updated, now.utc_offset_s});
  if (row.task) {
    const tasks::Task& t = *row.task;
    f["due"] = formula::DateOf(t.due);
    f["do"] = formula::DateOf(t.do_);
    f["priority"] = Value::Text(t.priority == tasks::Priority::kLow    ? "low"
                                : t.priority == tasks::Priority::kHigh ? "high"
                                                                       : "normal");
    f["done"] = Value::Bool(t.checked);
    f["text"] = Value::Text(t.text);
  } else {
    f["tasks"] = Value::Number(row.open_tasks);
  }
  return f;
}

std::vector<ViewTotal> TotalsOf(std::string_view total, size_t rows,
                                const std::vector<std::vector<Value>>& values,
                                const std::map<std::string, size_t, std::less<>>& index) {
  std::vector<ViewTotal> out;
  if (base::TrimSpace(total).empty()) return out;
  // The last entry sets `comma` to the size and `start` one past it, which ends the loop. Blank
  // entries are skipped, so " count , , sum(x)" gives two totals.
  for (size_t start = 0; start <= total.size();) {
    size_t comma = total.find(',', start);
    if (comma == std::string_view::npos) comma = total.size();
    const std::string_view entry = base::TrimSpace(total.substr(start, comma - start));
    start = comma + 1;
    if (!entry.empty()) out.push_back(TotalOf(entry, rows, values, index));
  }
  return out;
}

ColumnsResult ComputeColumns(std::vector<ViewRow>& rows, formula::Moment now, const PropsMap* props,
                             const ViewSpec& spec) {
  std::vector<ParsedColumn> cols = ParseColumns(spec.formulas);
  // Indexed by column first, then row, because an aggregate takes one whole column.
  std::vector<std::vector<Value>> values(cols.size(), std::vector<Value>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    ViewRow& row = rows[r];
    const frontmatter::Block* block = nullptr;
    if (props != nullptr) {
      if (auto it = props->find(row.rel_path); it != props->end()) block = &it->second;
    }
    RowEnv env(FieldsOf(now, row), now, block);
    // Cells are appended below, so a second run on the same rows would otherwise add to the first.
    row.values.clear();
    for (size_t c = 0; c < cols.size(); ++c) {
      ParsedColumn& pc = cols[c];
      Value v;
      if (pc.expr) {
        formula::Evaluated e = pc.expr->Eval(env, kCellBudget);
        if (e.value.ok()) {
          v = std::move(*e.value);
        } else if (pc.col.error.empty()) {
          SetError(pc.col, e.value.error());
        }
      }
      // A failed or refused cell is stored as an empty value, which keeps positions in `values` in
      // step with the columns.
      row.values.push_back(formula::String(v));
      // Copies the value, since the next line moves it away.
      if (!pc.key.empty()) env.Set(pc.key, v);
      values[c][r] = std::move(v);
    }
  }
  ColumnsResult out;
  std::map<std::string, size_t, std::less<>> index;
  for (size_t c = 0; c < cols.size(); ++c) {
    // With equal keys the later column wins, even a refused one, whose total is then worked out
    // over empty cells.
    if (!cols[c].key.empty()) index[cols[c].key] = c;
    out.columns.push_back(std::move(cols[c].col));
  }
  out.totals = TotalsOf(spec.total, rows.size(), values, index);
  return out;
}

}  // namespace tavry::views
