/*
 * Writes tasks, attributes, stored tasks and carries as JSON objects through a JsonWriter, and
 * reads a stored task back. Keys come out in call order, so reordering the calls changes the text.
 * A stored task is written with just its four basic fields; Restore derives the attributes again
 * from its text.
 */
#include "tasks/json.h"

#include <string>

namespace tavry::tasks {
namespace {

base::Error BadStored(std::string_view why) {
  return base::Error::New("tasks: bad stored task: " + std::string(why));
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Attr& attr) {
  w.BeginObject();
  w.Field("start", attr.start.value).Field("end", attr.end.value);
  w.Field("key", attr.key).Field("value", attr.value);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Task& task) {
  w.BeginObject();
  w.Field("line", task.line).Field("indent", task.indent);
  w.Field("checked", task.checked).Field("text", task.text);
  w.FieldUnlessEmpty("due", task.due).FieldUnlessEmpty("do", task.do_);
  w.FieldUnlessEmpty("every", task.every);
  // Goes out as a number, such as -1 for low; 0 is left out.
  w.FieldUnlessEmpty("priority", static_cast<int>(task.priority));
  w.FieldUnlessEmpty("status", task.status).FieldUnlessEmpty("attrs", task.attrs);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Stored& stored) {
  w.BeginObject();
  w.Field("line", stored.line).Field("indent", stored.indent);
  w.Field("checked", stored.checked).Field("text", stored.text);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Carry& carry) {
  w.BeginObject();
  w.Field("ordinal", carry.ordinal).Field("text", carry.text).Field("block", carry.block);
  w.EndObject();
}

// A null counts as missing, and keys other than the four are ignored. The first wrong value ends
// the read with an error that names its key.
base::Result<Stored> StoredFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return BadStored("not an object");
  Stored s;
  for (auto [key, field] : {std::pair{"line", &s.line}, std::pair{"indent", &s.indent}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    // Refuses negative and fractional numbers. A 5 parsed from text is held as unsigned and
    // passes, but a json value built from a signed int 5 does not.
    if (!it->is_number_unsigned()) return BadStored(std::string(key) + " is not a count");
    *field = it->get<size_t>();
  }
  if (auto it = j.find("checked"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return BadStored("checked is not a boolean");
    s.checked = it->get<bool>();
  }
  if (auto it = j.find("text"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return BadStored("text is not a string");
    s.text = it->get<std::string>();
  }
  return s;
}

}  // namespace tavry::tasks
