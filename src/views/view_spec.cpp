/*
 * Splits a view text into display settings and a search query. ParseView first goes line by line,
 * taking out formula and total lines and joining the rest with blanks. RawTokens then cuts the
 * joined text, ApplyDirective writes the directives among the tokens into the spec, and the other
 * tokens form the query in their original spelling. Directives apply from left to right, so a
 * later valid one replaces an earlier one of its kind.
 */
#include "views/view_spec.h"

#include <absl/strings/ascii.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "vaultsearch/query.h"

namespace tavry::views {
namespace {

// These tables are in lower case because ParseView lowers a value before it is looked up. The
// "prop:" forms are not listed, as PropOf reads them.
constexpr std::array<std::string_view, 5> kDirectives = {"sort", "group", "as", "limit", "columns"};
constexpr std::array<std::string_view, 7> kSortKeys = {"title", "updated",  "folder", "due",
                                                       "do",    "priority", "tasks"};
constexpr std::array<std::string_view, 6> kGroupKeys = {"folder", "note",     "due",
                                                        "do",     "priority", "status"};
constexpr std::array<std::string_view, 5> kShapes = {"list", "table", "board", "calendar", "graph"};

template <size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Only s is lowered, so the prefix must be passed in lower case.
bool StartsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (absl::ascii_tolower(s[i]) != prefix[i]) return false;
  }
  return true;
}

// A property given as "prop:KEY": the key, when valid.
std::optional<std::string> PropOf(std::string_view value) {
  if (value.substr(0, 5) != "prop:") return std::nullopt;
  std::string key(value.substr(5));
  if (!vaultsearch::PropKey(key)) return std::nullopt;
  return key;
}

// The key and value of a raw token that the query scanner reads as exactly one token splitting
// at a colon.
std::optional<vaultsearch::KeyValue> SplitOne(std::string_view raw) {
  const std::vector<vaultsearch::Token> tokens = vaultsearch::ScanTokens(raw);
  // Quotes decide here: sort:"prop:due date" is one token with a key, while "sort:title" quoted as
  // a whole is no directive and stays in the query.
  if (tokens.size() != 1) return std::nullopt;
  return vaultsearch::Split(tokens[0]);
}

bool IsColumnName(std::string_view piece) {
  if (piece.empty() || piece.size() > 32 || piece[0] < 'a' || piece[0] > 'z') return false;
  return std::all_of(piece.begin(), piece.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

void ApplyDirective(const std::string& key, std::string value, ViewSpec& spec) {
  if (key == "as") {
    if (In(kShapes, value)) spec.shape = value;
  } else if (key == "sort") {
    // The hyphen comes off before the key is looked up, so prop:rating- means the property rating,
    // reversed.
    const bool reverse = !value.empty() && value.back() == '-';
    if (reverse) value.pop_back();
    if (auto prop = PropOf(value)) {
      spec.sort = "prop";
      spec.sort_prop = std::move(*prop);
    } else if (In(kSortKeys, value)) {
      spec.sort = value;
    } else {
      // Leaves before reverse is written, so "sort:due- sort:size" stays at due, reversed.
      return;
    }
    spec.reverse = reverse;
  } else if (key == "group") {
    // Groups have no reversed form: group:due- matches no key and changes nothing.
    if (auto prop = PropOf(value)) {
      spec.group = "prop";
      spec.group_prop = std::move(*prop);
    } else if (In(kGroupKeys, value)) {
      spec.group = value;
    }
  } else if (key == "limit") {
    int64_t n = 0;
    const char* end = value.data() + value.size();
    auto [p, ec] = std::from_chars(value.data(), end, n);
    // A number too large for 64 bits but made of digits to its end still counts as a limit and
    // becomes kMaxLimit; a negative one is ignored.
    if (ec == std::errc::result_out_of_range && p == end && !value.empty() && value[0] != '-') {
      spec.limit = kMaxLimit;
    } else if (ec == std::errc() && p == end && n > 0) {
      // The minimum is taken in 64 bits before the cast, so a large value cannot wrap. limit:500
      // gives 200; limit:0 and limit:ten leave the old limit.
      spec.limit = int(std::min<int64_t>(n, kMaxLimit));
    }
  } else if (key == "columns") {
    // Cleared before any piece is checked, so a later directive replaces the whole list even if
    // none of its names is valid.
    spec.columns.clear();
    // The last piece ends at the text's end, which sets start to size + 1 and stops the loop. An
    // empty value gives one empty piece, which IsColumnName refuses.
    for (size_t start = 0; start <= value.size();) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      const std::string piece(
          base::TrimSpace(std::string_view(value).substr(start, comma - start)));
      if (IsColumnName(piece) &&
          std::find(spec.columns.begin(), spec.columns.end(), piece) == spec.columns.end()) {
        spec.columns.push_back(piece);
      }
      start = comma + 1;
    }
  }
}

}  // namespace

// The pieces point into text, so the caller must keep it alive while they are in use.
std::vector<std::string_view> RawTokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  int depth = 0;
  bool quoted = false;
  char32_t prev = 0;
  for (size_t i = 0; i < text.size();) {
    const auto [r, width] = base::DecodeRune(text, i);
    // Depth changes at the second bracket of a pair, when prev holds the first. Single brackets
    // leave it alone, and a stray closing pair cannot take it below zero.
    if (r == '[' && prev == '[') {
      ++depth;
    } else if (r == ']' && prev == ']' && depth > 0) {
      --depth;
    }
    if ((r == ' ' || r == '\t') && !quoted && depth == 0) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else {
      if (r == '"') quoted = !quoted;
      if (start == std::string_view::npos) start = i;
    }
    prev = r;
    i += width;
  }
  // A quote or link left open turns off splitting, so the rest of the text ends up in this last
  // token.
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

ParsedView ParseView(std::string_view text) {
  ParsedView out;
  std::string kept;
  bool first = true;
  for (size_t start = 0; start <= text.size();) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = base::TrimSpace(text.substr(start, nl - start));
    start = nl + 1;
    if (!line.empty() && line[0] == '=') {
      out.spec.formulas.emplace_back(base::TrimSpace(line.substr(1)));
    } else if (line.size() > 5 && StartsWithFold(line, "total:")) {
      out.spec.total = std::string(base::TrimSpace(line.substr(6)));
    } else {
      // Testing first and not kept.empty() means that blank lines add a blank too. RawTokens skips
      // these between tokens, but inside a quote that runs over several lines they stay.
      if (!first) kept += ' ';
      kept += line;
      first = false;
    }
  }
  for (std::string_view raw : RawTokens(kept)) {
    std::optional<vaultsearch::KeyValue> kv = SplitOne(raw);
    if (kv && In(kDirectives, kv->key)) {
      ApplyDirective(kv->key, base::ToLower(base::TrimSpace(kv->value)), out.spec);
      // A directive is dropped from the query even when its value was unreadable, so as:sheet
      // never becomes a search word.
      continue;
    }
    if (!out.query.empty()) out.query += ' ';
    out.query += raw;
  }
  return out;
}

}  // namespace tavry::views
