// Reading the value text after a key's colon: the YAML subset of the note format.
#include <string>

#include "base/trim_space.h"
#include "frontmatter/internal/patterns.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter::internal {
namespace {

using base::TrimSpace;

struct QuotedString {
  std::string text;
  std::string_view rest;  // what follows the closing quote
};

bool OnlyComment(std::string_view s) {
  s = TrimSpace(s);
  return s.empty() || s.front() == '#';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A quoted string keeps its kind as text whatever it looks like, unless it is a link.
Value QuotedValue(std::string text) {
  Kind kind = IsLinkText(text) ? Kind::kLink : Kind::kText;
  return {kind, std::move(text), {}};
}

// REQUIRES: s starts with a double quote.
std::optional<QuotedString> DoubleQuoted(std::string_view s) {
  std::string out;
  for (size_t i = 1; i < s.size(); i++) {
    char c = s[i];
    if (c == '"') return QuotedString{std::move(out), s.substr(i + 1)};
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '"':
      case '\\':
      case '/':
      case ' ':
        out += s[i];
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// REQUIRES: s starts with an apostrophe.
std::optional<QuotedString> SingleQuoted(std::string_view s) {
  std::string out;
  for (size_t i = 1; i < s.size(); i++) {
    if (s[i] != '\'') {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      out += '\'';
      i++;
      continue;
    }
    return QuotedString{std::move(out), s.substr(i + 1)};
  }
  return std::nullopt;
}

std::optional<QuotedString> QuotedAt(std::string_view s) {
  return s.front() == '"' ? DoubleQuoted(s) : SingleQuoted(s);
}

// One scalar, quoted or plain. REQUIRES: s is trimmed.
std::optional<Value> ScalarAt(std::string_view s) {
  if (!s.empty() && (s.front() == '"' || s.front() == '\'')) {
    std::optional<QuotedString> q = QuotedAt(s);
    if (!q || !OnlyComment(q->rest)) return std::nullopt;
    return QuotedValue(std::move(q->text));
  }
  return Scalar(StripComment(s));
}

// A plain flow item; `i` starts at its first byte and ends on the "," or "]" after it.
std::optional<Value> PlainFlowItem(std::string_view s, size_t& i) {
  size_t start = i;
  if (s.substr(i).starts_with("[[")) {
    size_t close = s.find("]]", i + 2);
    if (close == std::string_view::npos) return std::nullopt;
    i = close + 2;
  }
  for (; i < s.size() && s[i] != ',' && s[i] != ']'; i++) {
    if (s[i] == '[' || s[i] == '{') return std::nullopt;
  }
  if (i == s.size()) return std::nullopt;
  return Scalar(TrimSpace(s.substr(start, i - start)));
}

// REQUIRES: s starts with "[".
std::optional<Value> FlowList(std::string_view s) {
  Value list{Kind::kList, "", {}};
  size_t i = 1;
  auto skip_blanks = [&] {
    while (i < s.size() && IsBlank(s[i])) i++;
    return i < s.size();
  };
  for (;;) {
    if (!skip_blanks()) return std::nullopt;
    if (s[i] == ']' && list.items.empty()) break;
    if (s[i] == '"' || s[i] == '\'') {
      std::optional<QuotedString> q = QuotedAt(s.substr(i));
      if (!q) return std::nullopt;
      i = s.size() - q->rest.size();
      list.items.push_back(QuotedValue(std::move(q->text)));
    } else {
      std::optional<Value> item = PlainFlowItem(s, i);
      if (!item) return std::nullopt;
      list.items.push_back(std::move(*item));
    }
    if (!skip_blanks()) return std::nullopt;
    if (s[i] == ']') break;
    if (s[i] != ',') return std::nullopt;
    i++;
  }
  if (!OnlyComment(s.substr(i + 1))) return std::nullopt;
  return list;
}

// True for an item text that the subset does not read as a scalar: a nested list, a flow list or
// map, a block scalar, or a mapping.
bool UnsupportedItem(std::string_view t) {
  if (t.starts_with("- ")) return true;
  if (t.starts_with("[") && !IsLinkText(StripComment(t))) return true;
  if (t.starts_with("{") || t.starts_with("|") || t.starts_with(">")) return true;
  size_t colon = t.find(": ");
  return colon != std::string_view::npos && t.front() != '"' && t.front() != '\'' &&
         IsKeyName(t.substr(0, colon));
}

std::optional<Value> BlockList(const std::vector<std::string_view>& lines) {
  Value list{Kind::kList, "", {}};
  std::optional<size_t> indent;
  for (std::string_view line : lines) {
    std::string_view trimmed = TrimSpace(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    size_t n = 0;
    while (n < line.size() && IsBlank(line[n])) n++;
    std::string_view rest = line.substr(n);
    if (rest != "-" && !rest.starts_with("- ")) return std::nullopt;
    if (indent && *indent != n) return std::nullopt;
    indent = n;
    std::string_view t = TrimSpace(rest.substr(1));
    if (UnsupportedItem(t)) return std::nullopt;
    std::optional<Value> item = ScalarAt(t);
    if (!item) return std::nullopt;
    list.items.push_back(std::move(*item));
  }
  return list;
}

}  // namespace

std::string_view StripComment(std::string_view s) {
  s = s.substr(0, s.find(" #"));
  s = s.substr(0, s.find("\t#"));
  return TrimSpace(s);
}

std::optional<Value> ParseValue(std::string_view after_colon,
                                const std::vector<std::string_view>& continuation) {
  std::string_view s = TrimSpace(after_colon);
  bool nothing = s.empty() || s.front() == '#';
  if (!continuation.empty()) {
    if (!nothing) return std::nullopt;  // a scalar followed by indented lines
    return BlockList(continuation);
  }
  if (nothing) return Value{};
  // Block scalars, anchors, aliases, tags and flow maps are outside the subset.
  if (std::string_view("|>&*!{").find(s.front()) != std::string_view::npos) return std::nullopt;
  if (s.front() == '[' && !IsLinkText(StripComment(s))) return FlowList(s);
  return ScalarAt(s);
}

}  // namespace tavry::frontmatter::internal
