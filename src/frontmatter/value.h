// Typed values of a note's front matter: the eight kinds a property can hold, how a plain scalar
// is typed, and the canonical text a value is written back as.
//
//   Value v = Scalar("2024-05-01");          // {Kind::kDate, "2024-05-01"}
//   SpellScalar(Value{Kind::kText, "a: b"}); // "\"a: b\"": would not read back plain
//   Scalar("[[Home]]").Link();               // "Home"
//
// Reading accepts a small fixed subset of YAML (plain scalars with trailing comments, double- and
// single-quoted strings, flow lists and block lists of "- " items); the reader of whole entries is
// in block.h. Everything here is a pure function; the patterns behind Scalar are compiled once and
// are safe to use from any number of threads.
#ifndef TAVRY_FRONTMATTER_VALUE_H_
#define TAVRY_FRONTMATTER_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::frontmatter {

// The numbering is stored in note documents; never renumber.
enum class Kind : uint8_t {
  kEmpty = 0,     // nothing, a comment only, "~", "null", "Null", "NULL"
  kText = 1,      // any other scalar, and every quoted string that is not a link
  kNumber = 2,    // a decimal number
  kBool = 3,      // true or false; the text is stored lower-cased
  kDate = 4,      // four, two and two digits joined by hyphens (no calendar check)
  kDatetime = 5,  // a date, "T" or a space, a time and an optional zone
  kLink = 6,      // "[[...]]" as the whole text
  kList = 7,      // a list of values
};

// "empty", "text", "number", "bool", "date", "datetime", "link", "list"; "text" for an unknown
// kind.
std::string_view KindName(Kind kind);

struct Value {
  Kind kind = Kind::kEmpty;
  std::string text;          // unquoted and unescaped; empty for empty and list values
  std::vector<Value> items;  // the members of a list value; values read from text are scalars

  // For a link value, its text with a leading "[[" and a trailing "]]" removed (each only when
  // present); nullopt for any other kind.
  std::optional<std::string> Link() const;

  friend bool operator==(const Value&, const Value&) = default;
};

// The value of a plain scalar already stripped of its comment and outer white space. Checks run
// in this order, exact and case-sensitive: "" or "~" empty; null spellings empty; the six
// true/false spellings bool; then the number, date, datetime and link patterns; else text.
Value Scalar(std::string_view s);

// The canonical text of a scalar: a text as it is when it reads back the same unquoted, else
// double-quoted; a link always quoted; an empty value or a list as "\"\"". A number, bool, date or
// datetime is written as it is when its text reads back as that kind, and quoted otherwise, so that
// no value made in memory can put a line break or a second key into a block.
std::string SpellScalar(const Value& v);

}  // namespace tavry::frontmatter

#endif  // TAVRY_FRONTMATTER_VALUE_H_
