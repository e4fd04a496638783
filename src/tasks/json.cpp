#include "tasks/json.h"

#include <string>

namespace tavry::tasks {
namespace {

base::Error BadStored(std::string_view why) {
  return base::Error::New("tasks: bad stored task: " + std::string(why));
}

}  // namespace

void to_json(nlohmann::json& j, const Attr& attr) {
  j = nlohmann::json{{"start", attr.start.value},
                     {"end", attr.end.value},
                     {"key", attr.key},
                     {"value", attr.value}};
}

void to_json(nlohmann::json& j, const Task& task) {
  j = nlohmann::json{
      {"line", task.line}, {"indent", task.indent}, {"checked", task.checked}, {"text", task.text}};
  if (!task.due.empty()) j["due"] = task.due;
  if (!task.do_.empty()) j["do"] = task.do_;
  if (!task.every.empty()) j["every"] = task.every;
  if (task.priority != Priority::kNone) j["priority"] = static_cast<int>(task.priority);
  if (!task.status.empty()) j["status"] = task.status;
  if (!task.attrs.empty()) j["attrs"] = task.attrs;
}

void to_json(nlohmann::json& j, const Stored& stored) {
  j = nlohmann::json{{"line", stored.line},
                     {"indent", stored.indent},
                     {"checked", stored.checked},
                     {"text", stored.text}};
}

void to_json(nlohmann::json& j, const Carry& carry) {
  j = nlohmann::json{{"ordinal", carry.ordinal}, {"text", carry.text}, {"block", carry.block}};
}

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
  w.FieldUnlessEmpty("priority", static_cast<int>(task.priority));
  w.FieldUnlessEmpty("status", task.status).FieldUnlessEmpty("attrs", task.attrs);
  w.EndObject();
}

base::Result<Stored> StoredFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return BadStored("not an object");
  Stored s;
  for (auto [key, field] : {std::pair{"line", &s.line}, std::pair{"indent", &s.indent}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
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
