/*
 * Walks a call's arguments alongside the tool's schema and words the first mismatch it meets.
 * SchemaFault starts at the top-level object; ObjectFault looks up each given property and hands
 * its value to Fault, which checks type, enum and bounds and then goes down into objects and
 * arrays. The path grows on the way, so a message can name "changes[0].edits[1].text". Schema
 * forms the code does not know are passed over, not refused.
 */
#include "agentdoor/schema_check.h"

#include <cmath>

#include "base/quote.h"

namespace tavry::agentdoor {
namespace {

// Deep enough for every schema of the table (changes → edits → an edit → its text).
constexpr int kMaxDepth = 8;

// A float with no fraction counts: 5.0 passes, 5.5 does not. Infinity equals its own truncation,
// so it needs the separate finite check.
bool IsInteger(const Args& v) {
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

bool HasType(const Args& v, const std::string& type) {
  if (type == "string") return v.is_string();
  if (type == "integer") return IsInteger(v);
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_boolean();
  if (type == "array") return v.is_array();
  if (type == "object") return v.is_object();
  // An unknown type name accepts any value.
  return true;
}

std::string Article(const std::string& type) {
  return (type == "array" || type == "integer" || type == "object" ? "an " : "a ") + type;
}

// The value as the message shows it: JSON, cut short.
std::string Shown(const Args& v) {
  constexpr size_t kMost = 40;
  // Escaping to ASCII keeps the cut from splitting a UTF-8 character, and the replace handler
  // keeps invalid UTF-8 from throwing. Text over 40 bytes becomes its first 37 and "...".
  std::string s = v.dump(-1, ' ', true, Args::error_handler_t::replace);
  if (s.size() > kMost) s = s.substr(0, kMost - 3) + "...";
  return s;
}

std::string Names(const Json& properties) {
  std::string out;
  for (const auto& [name, _] : properties.items()) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Declared ahead because Fault and ObjectFault call each other.
std::optional<std::string> Fault(const Json& schema, const Args& v, const std::string& where,
                                 int depth);

std::optional<std::string> ObjectFault(const Json& schema, const Args& v, const std::string& where,
                                       int depth) {
  // Static, so that the reference below stays valid when the schema lists no properties.
  static const Json kNone = Json::object();
  auto props = schema.find("properties");
  const Json& known = props != schema.end() && props->is_object() ? *props : kNone;
  auto extra = schema.find("additionalProperties");
  // Only a literal false closes the object; when the key is absent or holds a schema, unknown
  // names pass unchecked.
  const bool closed = extra != schema.end() && extra->is_boolean() && !extra->get<bool>();
  for (const auto& [name, value] : v.items()) {
    auto p = known.find(name);
    if (p == known.end()) {
      if (!closed) continue;
      return "no argument " + base::Quote(where + name) + " (the arguments are " + Names(known) +
             ")";
    }
    // Comes after the name check, so a null under an unknown name is still refused in a closed
    // schema. Deeper nulls go on to the type check.
    if (depth == 0 && value.is_null()) continue;
    if (auto f = Fault(*p, value, where + name, depth + 1)) return f;
  }
  return std::nullopt;
}

std::optional<std::string> Fault(const Json& schema, const Args& v, const std::string& where,
                                 int depth) {
  // Values nested past the limit are accepted unchecked, which also bounds the recursion.
  if (depth > kMaxDepth || !schema.is_object()) return std::nullopt;
  auto type = schema.find("type");
  if (type != schema.end() && type->is_string()) {
    const std::string& t = type->get_ref<const std::string&>();
    if (!HasType(v, t)) return where + " must be " + Article(t) + ", not " + Shown(v);
  }
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
    bool listed = false;
    std::string choices;
    for (const Json& c : *e) {
      // The choice is converted to the type of v before comparing. The loop goes on after a match,
      // as the list of choices is built in the same pass.
      listed = listed || Args(c) == v;
      choices += (choices.empty() ? "" : ", ") + (c.is_string() ? c.get<std::string>() : c.dump());
    }
    if (!listed) return where + " must be one of " + choices + ", not " + Shown(v);
  }
  if (v.is_number()) {
    auto min = schema.find("minimum");
    // Bounds are inclusive: with a minimum of 1, 1 passes and 0 is refused.
    if (min != schema.end() && min->is_number() && v.get<double>() < min->get<double>()) {
      return where + " must be at least " + min->dump() + ", not " + Shown(v);
    }
    auto max = schema.find("maximum");
    if (max != schema.end() && max->is_number() && v.get<double>() > max->get<double>()) {
      return where + " must be at most " + max->dump() + ", not " + Shown(v);
    }
  }
  // Passes depth on unchanged, since ObjectFault adds the level for each property.
  if (v.is_object()) return ObjectFault(schema, v, where + ".", depth);
  if (auto items = schema.find("items"); v.is_array() && items != schema.end()) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (auto f = Fault(*items, v[i], where + "[" + std::to_string(i) + "]", depth + 1)) return f;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SchemaFault(const Json& schema, const Args& args) {
  // Arguments that are not an object pass here without a fault.
  if (!args.is_object()) return std::nullopt;
  auto fault = ObjectFault(schema, args, "", 0);
  if (!fault) return std::nullopt;
  return "invalid params: " + *fault;
}

}  // namespace tavry::agentdoor
