#include "frontmatter/internal/entries.h"

#include <algorithm>
#include <string>

#include "base/markdown_scan.h"
#include "base/trim_space.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter::internal {
namespace {

bool IsBlankLine(std::string_view line) { return base::TrimSpace(line).empty(); }

// Calls `visit(line, start, end)` for each line of `lines` split at LF: the line without its line
// ending, its first byte, and where its LF (or the text's end) stands. Stops when `visit` returns
// false.
template <typename Visit>
void ForEachLine(std::string_view lines, Visit visit) {
  for (size_t start = 0;;) {
    size_t end = std::min(lines.find('\n', start), lines.size());
    if (!visit(base::LineContent(lines.substr(start, end - start)), start, end)) return;
    if (end == lines.size()) return;
    start = end + 1;
  }
}

// Collects slots; at most one key entry is open, running to the end of its last continuation line
// that is not blank. Counts the entries as they come, so that a block of too many is given up on
// when it passes the limit, not after.
class SlotReader {
 public:
  explicit SlotReader(std::string_view inner) : inner_(inner) {}

  // False when the line makes the whole block unreadable. `start` is the line's first byte and
  // `end` where its LF (or the text's end) stands.
  bool Add(std::string_view line, size_t start, size_t end) {
    bool blank = IsBlankLine(line);
    if (blank || line[0] == ' ' || line[0] == '\t' || line[0] == '-') {
      if (open_) {
        if (!blank) slots_.back().end = end;
      } else if (blank) {
        AddKeyless(start, end);
      } else {
        return false;  // an indented or list-item line with no key above it
      }
      return entries_ <= kMaxEntries;
    }
    Close(start);
    if (line[0] == '#') {
      AddKeyless(start, end);
      return entries_ <= kMaxEntries;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsKeyName(line.substr(0, colon))) return false;
    slots_.push_back(Slot{start, end, Slot::kRead, true});
    open_ = true;
    entries_++;
    return entries_ <= kMaxEntries;
  }

  // Blank lines after the open key belong to no key: they become keyless lines after it.
  std::optional<std::vector<Slot>> Finish() {
    Close(inner_.size() + 1);
    if (entries_ > kMaxEntries) return std::nullopt;
    return std::move(slots_);
  }

 private:
  // Closes the open key entry before the line starting at `next`.
  void Close(size_t next) {
    if (!open_) return;
    open_ = false;
    size_t key_end = slots_.back().end;
    if (key_end + 1 < next) AddKeyless(key_end + 1, next - 1);
  }

  // Keyless lines from `start` to `end` (where the last one's LF stands), one entry each.
  void AddKeyless(size_t start, size_t end) {
    entries_ +=
        1 + static_cast<size_t>(std::count(inner_.begin() + static_cast<ptrdiff_t>(start),
                                           inner_.begin() + static_cast<ptrdiff_t>(end), '\n'));
    if (!slots_.empty() && !slots_.back().keyed) {
      slots_.back().end = end;
    } else {
      slots_.push_back(Slot{start, end, Slot::kRead, false});
    }
  }

  std::string_view inner_;
  std::vector<Slot> slots_;
  size_t entries_ = 0;
  bool open_ = false;
};

Entry Keyless(std::string_view line) { return Entry{"", Value{}, false, std::string(line)}; }

}  // namespace

std::optional<std::vector<Slot>> ReadSlots(std::string_view inner) {
  SlotReader reader(inner);
  bool ok = true;
  ForEachLine(inner, [&](std::string_view line, size_t start, size_t end) {
    ok = reader.Add(line, start, end);
    return ok;
  });
  if (!ok) return std::nullopt;
  return reader.Finish();
}

void AppendEntries(std::string_view lines, bool keyed, std::vector<Entry>& out) {
  if (!keyed) {
    ForEachLine(lines, [&](std::string_view line, size_t, size_t) {
      out.push_back(Keyless(line));
      return true;
    });
    return;
  }
  Entry e;
  std::string_view after_colon;
  std::vector<std::string_view> continuation;
  ForEachLine(lines, [&](std::string_view line, size_t start, size_t) {
    if (start == 0) {
      size_t colon = line.find(':');
      e.key = std::string(line.substr(0, colon));
      e.raw = std::string(line);
      after_colon = line.substr(colon + 1);
      return true;
    }
    e.raw += '\n';
    e.raw += line;
    continuation.push_back(line);
    return true;
  });
  std::optional<Value> v = ParseValue(after_colon, continuation);
  e.opaque = !v.has_value();
  if (v) e.value = std::move(*v);
  out.push_back(std::move(e));
}

std::string_view SlotKey(std::string_view lines) { return lines.substr(0, lines.find(':')); }

}  // namespace tavry::frontmatter::internal
