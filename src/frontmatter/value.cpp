/*
 * Types a bare scalar by exact spellings, then by the shared patterns, and unwraps links. The
 * speller in spell.cpp calls Scalar to learn whether a text may go out unquoted, so a change to
 * its rules moves reading and writing together.
 */
#include "frontmatter/value.h"

#include <re2/re2.h>

#include "frontmatter/internal/patterns.h"

namespace tavry::frontmatter {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kEmpty:
      return "empty";
    case Kind::kText:
      return "text";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kDate:
      return "date";
    case Kind::kDatetime:
      return "datetime";
    case Kind::kLink:
      return "link";
    case Kind::kList:
      return "list";
  }
  // Reached only by a number outside the enum, which a cast can produce.
  return "text";
}

std::optional<std::string> Value::Link() const {
  if (kind != Kind::kLink) return std::nullopt;
  std::string_view s = text;
  if (s.starts_with("[[")) s.remove_prefix(2);
  if (s.ends_with("]]")) s.remove_suffix(2);
  return std::string(s);
}

Value Scalar(std::string_view s) {
  using internal::Matches;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return {};
  // The text is normalised, so "TRUE" and "true" give equal values.
  if (s == "true" || s == "True" || s == "TRUE") return {Kind::kBool, "true", {}};
  if (s == "false" || s == "False" || s == "FALSE") return {Kind::kBool, "false", {}};
  const internal::Patterns& p = internal::ValuePatterns();
  // The patterns are anchored and no text fits two of them, so their order decides nothing.
  Kind kind = Kind::kText;
  if (Matches(p.number, s)) {
    kind = Kind::kNumber;
  } else if (Matches(p.date, s)) {
    kind = Kind::kDate;
  } else if (Matches(p.datetime, s)) {
    kind = Kind::kDatetime;
  } else if (Matches(p.link, s)) {
    kind = Kind::kLink;
  }
  return {kind, std::string(s), {}};
}

}  // namespace tavry::frontmatter
