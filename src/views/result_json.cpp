#include <nlohmann/json.hpp>

#include "tasks/json.h"
#include "views/result.h"

namespace tavry::views {
namespace {

// The front end reads the fields in the order the records declare them.
using json = nlohmann::ordered_json;

void PutIf(json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

json RowJSON(const ViewRow& r) {
  json j = {{"relPath", r.rel_path}, {"name", r.name}, {"folder", r.folder}, {"updated", r.updated}};
  PutIf(j, "group", r.group);
  if (r.task) j["task"] = json::parse(nlohmann::json(*r.task).dump());
  j["ordinal"] = r.ordinal;
  if (r.open_tasks != 0) j["openTasks"] = r.open_tasks;
  if (!r.values.empty()) j["values"] = r.values;
  return j;
}

json ResultObject(const ViewResult& r) {
  json rows = json::array();
  for (const ViewRow& row : r.rows) rows.push_back(RowJSON(row));
  json j = {{"rows", std::move(rows)}, {"taskRows", r.task_rows}, {"shape", r.shape}};
  PutIf(j, "sort", r.sort);
  if (r.reverse) j["reverse"] = true;
  PutIf(j, "groupBy", r.group_by);
  if (!r.groups.empty()) {
    json groups = json::array();
    for (const ViewGroup& g : r.groups) groups.push_back({{"key", g.key}, {"count", g.count}});
    j["groups"] = std::move(groups);
  }
  j["total"] = r.total;
  j["page"] = r.page;
  j["more"] = r.more;
  PutIf(j, "empty", r.empty);
  if (!r.columns.empty()) {
    json cols = json::array();
    for (const ViewColumn& c : r.columns) {
      json col = {{"name", c.name}};
      PutIf(col, "error", c.error);
      PutIf(col, "arg", c.arg);
      cols.push_back(std::move(col));
    }
    j["columns"] = std::move(cols);
  }
  if (!r.totals.empty()) {
    json totals = json::array();
    for (const ViewTotal& t : r.totals) {
      json total = {{"kind", t.kind}};
      PutIf(total, "column", t.column);
      total["value"] = t.value;
      PutIf(total, "error", t.error);
      PutIf(total, "arg", t.arg);
      totals.push_back(std::move(total));
    }
    j["totals"] = std::move(totals);
  }
  if (!r.statuses.empty()) j["statuses"] = r.statuses;
  if (r.graph) {
    json graph = json::parse(*r.graph, nullptr, false);
    if (!graph.is_discarded()) j["graph"] = std::move(graph);
  }
  return j;
}

}  // namespace

std::string ResultJSON(const ViewResult& r) { return ResultObject(r).dump(); }

std::string AnswerJSON(const ViewAnswer& a) {
  json j = {{"result", ResultObject(a.result)}};
  PutIf(j, "error", a.error);
  return j.dump();
}

}  // namespace tavry::views
