// The JSON forms of tasks, as the front end receives them and a note-record cache keeps them.
//
//   base::JsonWriter w;
//   w.Value(tasks);                    // [{"line":0,"indent":0,"checked":false,"text":"..."}]
//   Result<Stored> s = StoredFromJson(nlohmann::json::parse(w.Finish().value())[0]);
//
// Keys, in this order: Task "line", "indent", "checked", "text", then "due", "do", "every",
// "priority", "status", "attrs" only when not empty (priority when not 0); Attr "start", "end",
// "key", "value"; Stored "line", "indent", "checked", "text"; Carry "ordinal", "text", "block".
#ifndef TAVRY_TASKS_JSON_H_
#define TAVRY_TASKS_JSON_H_

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/result.h"
#include "tasks/task.h"

namespace tavry::tasks {

void WriteJson(base::JsonWriter& w, const Attr& attr);
void WriteJson(base::JsonWriter& w, const Task& task);
void WriteJson(base::JsonWriter& w, const Stored& stored);
void WriteJson(base::JsonWriter& w, const Carry& carry);

// A Stored read back from its JSON form. Missing keys take their zero values. Errors: a value that
// is not an object, or a key holding a value of the wrong kind ("tasks: bad stored task: ...").
base::Result<Stored> StoredFromJson(const nlohmann::json& j);

}  // namespace tavry::tasks

#endif  // TAVRY_TASKS_JSON_H_
