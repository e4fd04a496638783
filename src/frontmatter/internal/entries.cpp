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
// that is not blank.
class SlotReader {
 public:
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
      return true;
    }
    Close(start);
    if (line[0] == '#') {
      AddKeyless(start, end);
      return true;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsKeyName(line.substr(0, colon))) return false;
    slots_.push_back(Slot{start, end, Slot::kRead, true});
    open_ = true;
    return true;
  }

  // Blank lines after the open key belong to no key: they become keyless lines after it.
  std::vector<Slot> Finish(size_t text_end) {
    Close(text_end + 1);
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

  void AddKeyless(size_t start, size_t end) {
    if (!slots_.empty() && !slots_.back().keyed) {
      slots_.back().end = end;
    } else {
      slots_.push_back(Slot{start, end, Slot::kRead, false});
    }
  }

  std::vector<Slot> slots_;
  bool open_ = false;
};

Entry Keyless(std::string_view line) { return Entry{"", Value{}, false, std::string(line)}; }

}  // namespace

std::optional<std::vector<Slot>> ReadSlots(std::string_view inner) {
  SlotReader reader;
  bool ok = true;
  ForEachLine(inner, [&](std::string_view line, size_t start, size_t end) {
    ok = reader.Add(line, start, end);
    return ok;
  });
  if (!ok) return std::nullopt;
  return reader.Finish(inner.size());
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
