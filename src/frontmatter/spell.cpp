// Writing values in their canonical form.
#include "base/trim_space.h"
#include "frontmatter/internal/value_text.h"
#include "frontmatter/value.h"

namespace tavry::frontmatter {
namespace {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// True when `s` written without quotes reads back as the same text.
bool PlainSafe(std::string_view s) {
  constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (s.empty() || base::TrimSpace(s) != s) return false;
  if (s.find_first_of("\n\t") != std::string_view::npos) return false;
  if (kIndicators.find(s.front()) != std::string_view::npos) return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  return !s.ends_with(':') && Scalar(s).kind == Kind::kText;
}

}  // namespace

std::string SpellScalar(const Value& v) {
  switch (v.kind) {
    case Kind::kEmpty:
    case Kind::kList:
      return "\"\"";
    case Kind::kLink:
      return Quote(v.text);
    case Kind::kNumber:
    case Kind::kBool:
    case Kind::kDate:
    case Kind::kDatetime:
      // Values read from a file always match their kind; one built elsewhere (or arriving from
      // another device) may not, and its text must not reach the file unquoted.
      return Scalar(v.text).kind == v.kind ? v.text : Quote(v.text);
    case Kind::kText:
      break;
  }
  return PlainSafe(v.text) ? v.text : Quote(v.text);
}

namespace internal {

std::string SpellValue(const Value& v) {
  if (v.kind == Kind::kEmpty) return "";
  if (v.kind != Kind::kList) return std::string(" ").append(SpellScalar(v));
  if (v.items.empty()) return " []";
  std::string out;
  for (const Value& item : v.items) out.append("\n  - ").append(SpellScalar(item));
  return out;
}

}  // namespace internal
}  // namespace tavry::frontmatter
