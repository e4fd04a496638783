// The records a view run works on and answers.
#ifndef TAVRY_VIEWS_RESULT_H_
#define TAVRY_VIEWS_RESULT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "tasks/task.h"
#include "vault/link_types.h"

namespace tavry::views {

// A candidate row: a note of the run's note list, and one of its tasks or -1 for the note itself.
struct ViewCand {
  uint32_t note = 0;
  int32_t task = -1;
  friend bool operator==(const ViewCand&, const ViewCand&) = default;
};

struct ViewRow {
  std::string rel_path;
  std::string name;
  std::string folder;  // the path up to its last "/", empty at the vault root
  int64_t updated = 0;
  std::string group;
  std::optional<tasks::Task> task;  // for a task row
  int ordinal = 0;                  // a task row's index in its note's task list
  int open_tasks = 0;               // a note row's unchecked tasks
  std::vector<std::string> values;  // computed column texts
};

struct ViewGroup {
  std::string key;
  int count = 0;
  friend bool operator==(const ViewGroup&, const ViewGroup&) = default;
};

struct ViewColumn {
  std::string name;
  std::string error;
  std::string arg;
  friend bool operator==(const ViewColumn&, const ViewColumn&) = default;
};

struct ViewTotal {
  std::string kind;
  std::string column;
  std::string value;
  std::string error;
  std::string arg;
  friend bool operator==(const ViewTotal&, const ViewTotal&) = default;
};

struct ViewResult {
  std::vector<ViewRow> rows;
  bool task_rows = false;
  std::string shape;
  std::string sort;
  bool reverse = false;
  std::string group_by;
  std::vector<ViewGroup> groups;
  int total = 0;
  int page = 0;
  bool more = false;
  std::string empty;  // "folder-empty" or "no-match" when there are no rows
  std::vector<ViewColumn> columns;
  std::vector<ViewTotal> totals;
  std::vector<std::string> statuses;
  std::optional<vault::LocalGraph> graph;  // for the graph shape
};

struct ViewAsk {
  std::string query;
  int page = 0;
};

struct ViewAnswer {
  ViewResult result;
  std::string error;
};

// The JSON objects the front end reads, fields in the order above: a row's "group", "task",
// "openTasks", "values"; a result's "sort", "reverse", "groupBy", "groups", "empty", "columns",
// "totals", "statuses", "graph"; a column's and a total's "error", "arg", a total's "column"; an
// answer's "error" are left out when empty. "rows" is always a list.
void WriteJson(base::JsonWriter& w, const ViewRow& r);
void WriteJson(base::JsonWriter& w, const ViewGroup& g);
void WriteJson(base::JsonWriter& w, const ViewColumn& c);
void WriteJson(base::JsonWriter& w, const ViewTotal& t);
void WriteJson(base::JsonWriter& w, const ViewResult& r);
void WriteJson(base::JsonWriter& w, const ViewAnswer& a);
// Fails only with base::ErrJsonUnsupportedValue, for a graph edge whose score is not finite.
base::Result<std::string> ResultJSON(const ViewResult& r);
base::Result<std::string> AnswerJSON(const ViewAnswer& a);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_RESULT_H_
