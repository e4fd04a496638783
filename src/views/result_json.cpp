/*
 * Turns view records into JSON text: each record writes its own object into a shared writer, and
 * two entry points return the finished string or the writer's error. Field writes its key whatever
 * the value, FieldUnlessEmpty drops an empty one, and the order of the calls is the order of the
 * keys, which the tests compare as exact text.
 */
#include "tasks/json.h"
#include "views/result.h"

namespace tavry::views {
namespace {

template <typename T>
base::Result<std::string> Written(const T& v) {
  // The overloads return nothing, so a value that JSON can't hold shows up only in what Finish
  // returns.
  base::JsonWriter w;
  w.Value(v);
  return w.Finish();
}

}  // namespace

void WriteJson(base::JsonWriter& w, const ViewRow& r) {
  w.BeginObject();
  w.Field("relPath", r.rel_path).Field("name", r.name).Field("folder", r.folder);
  w.Field("updated", r.updated).FieldUnlessEmpty("group", r.group).FieldUnlessEmpty("task", r.task);
  // Ordinal 0 is a task's valid first index, so it must be written; a note row therefore carries
  // "ordinal":0 too.
  w.Field("ordinal", r.ordinal).FieldUnlessEmpty("openTasks", r.open_tasks);
  w.FieldUnlessEmpty("values", r.values);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ViewGroup& g) {
  w.BeginObject().Field("key", g.key).Field("count", g.count).EndObject();
}

void WriteJson(base::JsonWriter& w, const ViewColumn& c) {
  w.BeginObject().Field("name", c.name);
  w.FieldUnlessEmpty("error", c.error).FieldUnlessEmpty("arg", c.arg).EndObject();
}

void WriteJson(base::JsonWriter& w, const ViewTotal& t) {
  w.BeginObject()
      .Field("kind", t.kind)
      .FieldUnlessEmpty("column", t.column)
      .Field("value", t.value);
  w.FieldUnlessEmpty("error", t.error).FieldUnlessEmpty("arg", t.arg).EndObject();
}

void WriteJson(base::JsonWriter& w, const ViewResult& r) {
  w.BeginObject();
  w.Field("rows", r.rows).Field("taskRows", r.task_rows).Field("shape", r.shape);
  w.FieldUnlessEmpty("sort", r.sort).FieldUnlessEmpty("reverse", r.reverse);
  w.FieldUnlessEmpty("groupBy", r.group_by).FieldUnlessEmpty("groups", r.groups);
  w.Field("total", r.total).Field("page", r.page).Field("more", r.more);
  w.FieldUnlessEmpty("empty", r.empty).FieldUnlessEmpty("columns", r.columns);
  w.FieldUnlessEmpty("totals", r.totals).FieldUnlessEmpty("statuses", r.statuses);
  w.FieldUnlessEmpty("graph", r.graph);
  w.EndObject();
}

// A failed run still writes its partly filled result next to the error.
void WriteJson(base::JsonWriter& w, const ViewAnswer& a) {
  w.BeginObject().Field("result", a.result).FieldUnlessEmpty("error", a.error).EndObject();
}

base::Result<std::string> ResultJSON(const ViewResult& r) { return Written(r); }

base::Result<std::string> AnswerJSON(const ViewAnswer& a) { return Written(a); }

}  // namespace tavry::views
