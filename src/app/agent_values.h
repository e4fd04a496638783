// The property values an agent gives and reads as JSON, typed as front matter holds them.
//
//   auto typed = PropertyValue(nlohmann::json("2024-05-01"));   // a date value
//   JsonReady ready = JsonValue(frontmatter::Scalar("1.50"));    // the number 1.50, as written
//
// Thread safety: pure functions.
#ifndef TAVRY_APP_AGENT_VALUES_H_
#define TAVRY_APP_AGENT_VALUES_H_

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/sanitize.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "frontmatter/value.h"

namespace tavry::app {

// The one error of a bad property name and of a bad value alike.
inline const base::Error ErrProperty = base::Error::New(
    "a property's name is letters, digits, spaces, - _ and .; its value a string, number, "
    "boolean, null or a list of these");

// A JSON value ready to be written; a number keeps the digits its note holds ("1.50").
struct JsonReady {
  enum class Kind { kNull, kBool, kNumber, kString, kList };
  Kind kind = Kind::kNull;
  std::string text;  // the number's digits or the string
  bool truth = false;
  std::vector<JsonReady> items;
  friend bool operator==(const JsonReady&, const JsonReady&) = default;
};
// A number whose text is no JSON number (".5", "+1") is written as the number it reads as.
void WriteJson(base::JsonWriter& w, const JsonReady& v);

// One property an agent gives for a new note.
struct Property {
  std::string key;
  nlohmann::json value;
};

// A front-matter value as JSON: empty as null, a number as its text, a bool as true only for
// "true", a list member by member, anything else as its text.
JsonReady JsonValue(const frontmatter::Value& value);

// What an agent's JSON value becomes, with what the cleaner removed from its texts. A list is
// taken only when not `nested`; an object or a list inside a list is ErrProperty. A text has its
// newlines made blanks, is trimmed, cleaned and then typed as a plain scalar ("true" a bool, a
// date text a date); a float is written shortest and without an exponent.
base::Result<std::pair<frontmatter::Value, Sanitized>> PropertyValue(const nlohmann::json& value,
                                                                     bool nested = false);

// The properties with trimmed keys, the first of each key kept. A key KeyOK refuses fails the
// whole list with "<key quoted>: " and ErrProperty, which it wraps.
base::Result<std::vector<Property>> CreateProps(const std::vector<Property>& properties);

// The map's entries as properties, by key in byte order.
std::vector<Property> PropertiesOf(const std::map<std::string, nlohmann::json>& values);

}  // namespace tavry::app

#endif  // TAVRY_APP_AGENT_VALUES_H_
