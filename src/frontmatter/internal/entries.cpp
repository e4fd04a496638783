#include "frontmatter/internal/entries.h"

#include <string>

#include "base/trim_space.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter::internal {
namespace {

bool IsBlankLine(std::string_view line) { return base::TrimSpace(line).empty(); }

Entry Keyless(std::string_view line) { return Entry{"", Value{}, false, std::string(line)}; }

// Collects entries; at most one key entry is open, its continuation lines waiting in `pending_`.
class EntryReader {
 public:
  // False when the line makes the whole block unreadable.
  bool Add(std::string_view line) {
    bool blank = IsBlankLine(line);
    if (blank || line[0] == ' ' || line[0] == '\t' || line[0] == '-') {
      if (open_) {
        pending_.push_back(line);
      } else if (blank) {
        entries_.push_back(Keyless(line));
      } else {
        return false;  // an indented or list-item line with no key above it
      }
      return true;
    }
    Close();
    if (line[0] == '#') {
      entries_.push_back(Keyless(line));
      return true;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsKeyName(line.substr(0, colon))) return false;
    entries_.push_back(
        Entry{std::string(line.substr(0, colon)), Value{}, false, std::string(line)});
    open_ = true;
    after_colon_ = line.substr(colon + 1);
    return true;
  }

  std::vector<Entry> Finish() {
    Close();
    return std::move(entries_);
  }

 private:
  // Trailing blank lines belong to no key: they become keyless entries after it.
  void Close() {
    if (!open_) return;
    size_t keep = pending_.size();
    while (keep > 0 && IsBlankLine(pending_[keep - 1])) keep--;
    std::vector<std::string_view> trailing(pending_.begin() + keep, pending_.end());
    pending_.resize(keep);
    FinishEntry(entries_.back());
    for (std::string_view line : trailing) entries_.push_back(Keyless(line));
    pending_.clear();
    open_ = false;
  }

  void FinishEntry(Entry& e) {
    for (std::string_view line : pending_) {
      e.raw += '\n';
      e.raw += line;
    }
    std::optional<Value> v = ParseValue(after_colon_, pending_);
    e.opaque = !v.has_value();
    if (v) e.value = std::move(*v);
  }

  std::vector<Entry> entries_;
  bool open_ = false;
  std::string_view after_colon_;  // of the open entry's key line
  std::vector<std::string_view> pending_;
};

}  // namespace

std::optional<std::vector<Entry>> ParseEntries(std::string_view inner) {
  EntryReader reader;
  for (size_t start = 0;;) {
    size_t end = inner.find('\n', start);
    std::string_view line = inner.substr(start, end - start);
    if (!reader.Add(line)) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return reader.Finish();
}

}  // namespace tavry::frontmatter::internal
