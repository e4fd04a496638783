/*
 * Finds attribute tokens such as "due:2024-01-31" or "!high" in a task's text, checks them and
 * writes them back. The text is cut at separators, tokens in protected spans are passed over, and
 * the first valid token of each key counts. Reading and writing share the same parsers, so a value
 * is accepted for writing only if its token would be read back under the same key. Spans are byte
 * offsets until ReadAttributes turns them into UTF-16 offsets for the task.
 */
#include "tasks/internal/attrs.h"

#include <fmt/format.h>

#include <array>

#include "base/utf8.h"
#include "tasks/internal/protect.h"

namespace tavry::tasks::internal {
namespace {

// The index is the numeric value of the Key, which KeyName and KeyNamed cast both ways, so this
// order must match the enum.
constexpr std::array<std::string_view, 5> kKeyNames = {"due", "do", "every", "priority", "status"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// The length of a token separator at `i`: a space or tab (1) or a no-break space (2), else 0.
size_t SeparatorAt(std::string_view s, size_t i) {
  if (s[i] == ' ' || s[i] == '\t') return 1;
  // U+00A0 is the bytes C2 A0 in UTF-8. Both must be present, since C2 also begins other
  // characters.
  if (s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') return 2;
  return 0;
}

// One to 32 bytes, a lowercase letter first, then lowercase letters, digits or hyphens: "done-2"
// passes, "In" doesn't.
bool ValidStatus(std::string_view v) {
  if (v.empty() || v.size() > 32 || !IsLower(v[0])) return false;
  for (char c : v) {
    if (!IsLower(c) && !IsDigit(c) && c != '-') return false;
  }
  return true;
}

// Both bytes must already be known to be digits; ParseDate checks them first.
int TwoDigits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

struct Read {
  Key key;
  std::string value;
};

// Reads a whole token or nothing; a known key with a bad value gives no attribute.
std::optional<Read> ReadToken(std::string_view token) {
  if (token == "!high") return Read{Key::kPriority, "high"};
  if (token == "!low") return Read{Key::kPriority, "low"};
  const size_t colon = token.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = token.substr(0, colon);
  const std::string_view value = token.substr(colon + 1);
  std::optional<Key> key = KeyNamed(name);
  if (!key) return std::nullopt;
  switch (*key) {
    case Key::kDue:
    case Key::kDo:
      if (ParseDate(value)) return Read{*key, std::string(value)};
      return std::nullopt;
    case Key::kEvery:
      // The value is stored in normal form, so "every:week" and "every:1w" both read as "1w".
      if (std::optional<Every> every = ParseEvery(value)) return Read{*key, NormalForm(*every)};
      return std::nullopt;
    case Key::kStatus:
      if (ValidStatus(value)) return Read{*key, std::string(value)};
      return std::nullopt;
    case Key::kPriority:  // only "!high" and "!low"
      return std::nullopt;
  }
  return std::nullopt;
}

// Visits the protected spans alongside tokens that come in text order.
class SpanCursor {
 public:
  // Keeps a reference, so the vector must outlive the cursor.
  explicit SpanCursor(const std::vector<Span>& spans) : spans_(spans) {}

  // True when byte `pos` lies in a protected span. REQUIRES: `pos` never decreases between calls.
  bool Covers(size_t pos) {
    while (next_ < spans_.size() && spans_[next_].end <= pos) next_++;
    // Spans are half-open and must be in order: one that ends at `pos` has been skipped and
    // doesn't cover it.
    return next_ < spans_.size() && spans_[next_].start <= pos;
  }

 private:
  const std::vector<Span>& spans_;
  size_t next_ = 0;
};

}  // namespace

std::string_view KeyName(Key key) { return kKeyNames[static_cast<size_t>(key)]; }

std::optional<Key> KeyNamed(std::string_view name) {
  for (size_t i = 0; i < kKeyNames.size(); i++) {
    if (kKeyNames[i] == name) return static_cast<Key>(i);
  }
  return std::nullopt;
}

std::optional<Every> ParseEvery(std::string_view v) {
  if (v == "day") return Every{1, 'd'};
  if (v == "week") return Every{1, 'w'};
  if (v == "month") return Every{1, 'm'};
  if (v == "year") return Every{1, 'y'};
  // At most three digits fit before the unit, so the count stays within 999. With a plus sign only
  // two do: "+99d" passes, "+100d" is too long.
  if (v.size() < 2 || v.size() > 4 || v[0] == '0') return std::nullopt;
  const char unit = v.back();
  if (unit != 'd' && unit != 'w' && unit != 'm' && unit != 'y') return std::nullopt;
  std::string_view digits = v.substr(0, v.size() - 1);
  if (digits[0] == '+') digits.remove_prefix(1);
  // "+d" gets this far with no digits left.
  if (digits.empty()) return std::nullopt;
  int count = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    count = count * 10 + (c - '0');
  }
  // A leading zero was refused above, but "+0d" is caught only here.
  if (count == 0) return std::nullopt;
  return Every{count, unit};
}

std::string NormalForm(Every every) { return fmt::format("{}{}", every.count, every.unit); }

std::optional<caldate::CivilTime> ParseDate(std::string_view v) {
  // The fixed length comes first, as it makes every index below valid.
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(v[i])) return std::nullopt;
  }
  caldate::CivilTime t;
  t.year = TwoDigits(v, 0) * 100 + TwoDigits(v, 2);
  t.month = TwoDigits(v, 5);
  t.day = TwoDigits(v, 8);
  // The day is checked against its month and year: 2024-02-29 passes, 2023-02-29 doesn't.
  if (t.day < 1 || t.day > caldate::DaysIn(t.year, t.month)) return std::nullopt;
  return t;
}

std::string FormatDate(const caldate::CivilTime& t) {
  // The sign is written apart because the width would count it: year -5 gives "-0005", not "-005".
  if (t.year < 0) return fmt::format("-{:04}-{:02}-{:02}", -t.year, t.month, t.day);
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::vector<ByteSpan> ParseAttrs(std::string_view text) {
  std::vector<ByteSpan> found;
  // Each token form needs a colon or an exclamation mark, so plain text skips the search for
  // protected spans.
  if (text.find_first_of(":!") == std::string_view::npos) return found;
  const std::vector<Span> spans = ProtectedSpans(text);
  SpanCursor cursor(spans);
  bool seen[kKeyNames.size()] = {};
  for (size_t i = 0; i < text.size();) {
    if (size_t sep = SeparatorAt(text, i)) {
      i += sep;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && SeparatorAt(text, i) == 0) i++;
    // Asking about the first byte and then the last keeps the cursor's positions in rising order.
    if (cursor.Covers(start) || cursor.Covers(i - 1)) continue;
    std::optional<Read> read = ReadToken(text.substr(start, i - start));
    // Only a valid token claims its key: in "due:x due:2024-01-01" the second one counts.
    if (!read || seen[static_cast<size_t>(read->key)]) continue;
    seen[static_cast<size_t>(read->key)] = true;
    found.push_back({start, i, read->key, std::move(read->value)});
  }
  return found;
}

std::string WriteToken(std::string_view key, std::string_view value) {
  if (key == "every") {
    std::optional<Every> every = ParseEvery(value);
    // A count of one is written as a word, so "1w" and "+1w" both give "every:week". Other values
    // keep their spelling, "+3d" included.
    if (every && every->count == 1) {
      switch (every->unit) {
        case 'd':
          return "every:day";
        case 'w':
          return "every:week";
        case 'm':
          return "every:month";
        default:
          return "every:year";
      }
    }
    return fmt::format("every:{}", value);
  }
  if (key == "priority") return value == "high" ? "!high" : "!low";
  return fmt::format("{}:{}", key, value);
}

bool ValidValue(Key key, std::string_view value) {
  // Priority is checked directly because WriteToken turns every value but "high" into "!low",
  // which would always read back as valid.
  if (key == Key::kPriority) return value == "high" || value == "low";
  std::optional<Read> read = ReadToken(WriteToken(KeyName(key), value));
  return read && read->key == key;
}

void ReadAttributes(Task& task) {
  std::string_view text = task.text;
  size_t done = 0;  // bytes of text counted so far
  int64_t units = 0;
  for (ByteSpan& span : ParseAttrs(text)) {
    // Only the bytes since the last token are counted, so the text is walked once. For an emoji of
    // four bytes, a space and "due:2024-01-01", the token starts at byte 5 but at unit 3, and ends
    // at unit 17.
    units += static_cast<int64_t>(base::UTF16Length(text.substr(done, span.start - done)));
    const base::Utf16Offset start{units};
    units +=
        static_cast<int64_t>(base::UTF16Length(text.substr(span.start, span.end - span.start)));
    done = span.end;
    switch (span.key) {
      case Key::kDue:
        task.due = span.value;
        break;
      case Key::kDo:
        task.do_ = span.value;
        break;
      case Key::kEvery:
        task.every = span.value;
        break;
      case Key::kStatus:
        task.status = span.value;
        break;
      case Key::kPriority:
        task.priority = span.value == "high" ? Priority::kHigh : Priority::kLow;
        break;
    }
    // This comes after the switch because it moves the value that the switch copies.
    task.attrs.push_back(
        {start, base::Utf16Offset{units}, std::string(KeyName(span.key)), std::move(span.value)});
  }
}

}  // namespace tavry::tasks::internal
