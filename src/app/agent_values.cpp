/*
 * Converts property values between JSON and front matter in both directions. Reading turns a
 * front-matter value into a small JSON tree that keeps numbers as text, and the writer then walks
 * that tree. Writing goes from parsed JSON to a typed value, cleaning strings on the way and
 * adding up what was removed. Names are checked and made unique in a separate step, which leaves
 * the values untyped.
 */
#include "app/agent_values.h"

#include <absl/container/flat_hash_set.h>

#include "base/floats.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "frontmatter/block.h"

namespace tavry::app {
void WriteJson(base::JsonWriter& w, const JsonReady& v) {
  switch (v.kind) {
    case JsonReady::Kind::kNull:
      w.Null();
      return;
    case JsonReady::Kind::kBool:
      w.Bool(v.truth);
      return;
    case JsonReady::Kind::kNumber:
      w.NumberText(v.text);
      return;
    case JsonReady::Kind::kString:
      w.String(v.text);
      return;
    case JsonReady::Kind::kList:
      w.BeginArray();
      // Members are written by recursion between the brackets, so a list inside a list keeps its
      // shape.
      for (const JsonReady& item : v.items) WriteJson(w, item);
      w.EndArray();
      return;
  }
}

JsonReady JsonValue(const frontmatter::Value& value) {
  using frontmatter::Kind;
  JsonReady out;
  switch (value.kind) {
    case Kind::kEmpty:
      // A new JsonReady is null by default, so an empty value needs nothing set.
      return out;
    case Kind::kNumber:
      out.kind = JsonReady::Kind::kNumber;
      out.text = value.text;
      return out;
    case Kind::kBool:
      out.kind = JsonReady::Kind::kBool;
      // The text is compared exactly: "True" would come out as false.
      out.truth = value.text == "true";
      return out;
    case Kind::kList:
      out.kind = JsonReady::Kind::kList;
      for (const frontmatter::Value& item : value.items) out.items.push_back(JsonValue(item));
      return out;
    case Kind::kText:
    case Kind::kDate:
    case Kind::kDatetime:
    case Kind::kLink:
      break;
  }
  // Texts, dates and links all end up here, since JSON has no type of its own for a date or a
  // link.
  out.kind = JsonReady::Kind::kString;
  out.text = value.text;
  return out;
}

base::Result<std::pair<frontmatter::Value, Sanitized>> PropertyValue(const nlohmann::json& value,
                                                                     bool nested) {
  using frontmatter::Kind;
  using frontmatter::Value;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return std::pair{Value{}, Sanitized{}};
    case nlohmann::json::value_t::array: {
      if (nested) return ErrProperty;
      Value list{Kind::kList, "", {}};
      Sanitized counts;
      for (const nlohmann::json& member : value) {
        // Members are typed as nested, so [1, [2]] is refused. One bad member fails the whole
        // list, and nothing of it is kept.
        TAVRY_ASSIGN_OR_RETURN(auto typed, PropertyValue(member, true));
        list.items.push_back(std::move(typed.first));
        counts = counts.Add(typed.second);
      }
      return std::pair{std::move(list), counts};
    }
    case nlohmann::json::value_t::boolean:
      return std::pair{Value{Kind::kBool, value.get<bool>() ? "true" : "false", {}}, Sanitized{}};
    case nlohmann::json::value_t::number_integer:
      return std::pair{Value{Kind::kNumber, std::to_string(value.get<int64_t>()), {}}, Sanitized{}};
    // Kept apart from the signed case because a value above the int64_t maximum fits only here.
    case nlohmann::json::value_t::number_unsigned:
      return std::pair{Value{Kind::kNumber, std::to_string(value.get<uint64_t>()), {}},
                       Sanitized{}};
    case nlohmann::json::value_t::number_float:
      return std::pair{Value{Kind::kNumber, base::FormatFloatF(value.get<double>()), {}},
                       Sanitized{}};
    case nlohmann::json::value_t::string: {
      std::string text = value.get<std::string>();
      // Newlines become blanks before trimming, so "a\nb" turns into "a b" and one at either end
      // disappears.
      for (char& c : text) {
        if (c == '\n') c = ' ';
      }
      auto [clean, counts] = SanitizeAgentText(base::TrimSpace(text));
      return std::pair{frontmatter::Scalar(clean), counts};
    }
    // Objects end here, as do the library's binary and discarded values.
    default:
      break;
  }
  return ErrProperty;
}

base::Result<std::vector<Property>> CreateProps(const std::vector<Property>& properties) {
  std::vector<Property> kept;
  absl::flat_hash_set<std::string> seen;
  for (const Property& property : properties) {
    // Trimmed before the check and the comparison, so " status" and "status" are the same key.
    std::string key(base::TrimSpace(property.key));
    if (!frontmatter::KeyOK(key)) {
      return base::Error::WrapText(base::Quote(key) + ": " + ErrProperty.Text(), ErrProperty);
    }
    // A repeated key is skipped without an error and its value is never looked at. The name check
    // comes first, so a bad name fails the list wherever it stands.
    if (!seen.insert(key).second) continue;
    kept.push_back({std::move(key), property.value});
  }
  return kept;
}

std::vector<Property> PropertiesOf(const std::map<std::string, nlohmann::json>& values) {
  std::vector<Property> out;
  out.reserve(values.size());
  for (const auto& [key, value] : values) out.push_back({key, value});
  return out;
}

}  // namespace tavry::app
