// Finding a thread's passage by its quote, the passage of a suggestion, and a suggestion's hunks
// judged against the note now.
#include "reconcile/engine/threads/passages.h"

#include <algorithm>

#include "notedoc/comments.h"
#include "textdiff/diff.h"

namespace tavry::reconcile {
namespace {

int64_t Runes(std::string_view text) {
  return static_cast<int64_t>(textdiff::ToCodePoints(text).size());
}

// A hunk's stretch of the base with both ends counted, so that touching stretches meet.
struct Stretch {
  int64_t from = 0, to = 0;
};

Stretch StretchOf(const notedoc::Hunk& h) { return {h.at, h.at + Runes(h.del)}; }

}  // namespace

std::optional<std::pair<int64_t, int64_t>> UniquePassage(std::string_view body,
                                                         const notedoc::Anchor& anchor) {
  const std::u32string quote = textdiff::ToCodePoints(anchor.quote);
  if (quote.empty() || quote.size() >= kStoredQuoteRunes) return std::nullopt;
  const std::u32string before = textdiff::ToCodePoints(anchor.before);
  const std::u32string text = textdiff::ToCodePoints(body);
  const std::u32string needle = before + quote + textdiff::ToCodePoints(anchor.after);
  const size_t at = text.find(needle);
  if (at == std::u32string::npos) return std::nullopt;
  // Overlapping places count too: the passage must be the only one.
  if (text.find(needle, at + 1) != std::u32string::npos) return std::nullopt;
  const auto from = static_cast<int64_t>(at + before.size());
  return std::pair{from, from + static_cast<int64_t>(quote.size())};
}

std::optional<notedoc::Anchor> HunkAnchor(const crdt::Doc& doc, std::string_view body,
                                          const std::vector<notedoc::Hunk>& hunks) {
  if (hunks.empty()) return std::nullopt;
  const int64_t start = hunks.front().at;
  int64_t end = StretchOf(hunks.back()).to;
  if (end == start && start < Runes(body)) ++end;
  if (end <= start) return std::nullopt;
  auto anchor = notedoc::NewAnchor(doc, start, end);
  if (!anchor.ok()) return std::nullopt;
  return *std::move(anchor);
}

SuggestionCheck CheckHunksAgainst(std::string base_body, const std::vector<notedoc::Hunk>& hunks,
                                  std::string_view current) {
  SuggestionCheck out;
  out.conflicts.assign(hunks.size(), false);
  out.applied.assign(hunks.size(), false);
  if (!notedoc::ApplyHunks(base_body, hunks, std::nullopt).ok()) {
    out.stale = true;
    out.base_body = std::move(base_body);
    return out;
  }
  const std::vector<notedoc::Hunk> since = notedoc::MakeHunks(base_body, current);
  std::vector<Stretch> spans;
  spans.reserve(since.size());
  for (const notedoc::Hunk& h : since) spans.push_back(StretchOf(h));
  for (size_t i = 0; i < hunks.size(); ++i) {
    const Stretch mine = StretchOf(hunks[i]);
    // The changes since are ascending and apart, so their ends ascend too: start at the first
    // that does not end before this hunk starts.
    auto j = std::partition_point(spans.begin(), spans.end(),
                                  [&](const Stretch& s) { return s.to < mine.from; });
    for (; j != spans.end() && j->from <= mine.to; ++j) {
      const notedoc::Hunk& change = since[static_cast<size_t>(j - spans.begin())];
      if (change == hunks[i]) {
        out.applied[i] = true;
      } else {
        out.conflicts[i] = true;
      }
    }
    if (out.conflicts[i]) out.applied[i] = false;
  }
  out.base_body = std::move(base_body);
  return out;
}

}  // namespace tavry::reconcile
