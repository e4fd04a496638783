// Lossless boundary sliding: an edit between two equalities can often move left or right without
// changing what it does ("The c<ins>at c</ins>ame" equals "The <ins>cat </ins>came"); it goes
// where a reader expects an edit to start and end.
#include <unicode/uchar.h>

#include <algorithm>

#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

bool IsAlnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// White space as Unicode's White_Space property almost has it: separators and the control
// characters that separate text (including the information separators U+001C to U+001F), but
// not the zero-width or joiner characters.
bool IsSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The equality before an edit, the edit and the equality after it, seen as one text S in which
// the edit is the window [pos, pos + length).
class Window {
 public:
  Window(Text before, Text edit, Text after) : before_(before), edit_(edit), after_(after) {}

  size_t size() const { return before_.size() + edit_.size() + after_.size(); }

  char32_t operator[](size_t i) const {
    if (i < before_.size()) return before_[i];
    i -= before_.size();
    if (i < edit_.size()) return edit_[i];
    return after_[i - edit_.size()];
  }

  std::u32string Part(size_t from, size_t to) const {
    std::u32string out;
    out.reserve(to - from);
    for (size_t i = from; i < to; i++) out += (*this)[i];
    return out;
  }

  // How good a boundary between S[from, at) and S[at, to) is, from 6 (an end of the text) down
  // to 0 (inside a word).
  int Score(size_t from, size_t at, size_t to) const {
    if (from == at || at == to) return 6;
    const char32_t c1 = (*this)[at - 1], c2 = (*this)[at];
    const bool other1 = !IsAlnum(c1), other2 = !IsAlnum(c2);
    const bool space1 = other1 && IsSpace(c1), space2 = other2 && IsSpace(c2);
    const bool break1 = space1 && (c1 == '\r' || c1 == '\n');
    const bool break2 = space2 && (c2 == '\r' || c2 == '\n');
    if ((break1 && BlankLineEndsAt(from, at)) || (break2 && BlankLineStartsAt(at, to))) return 5;
    if (break1 || break2) return 4;
    if (other1 && !space1 && space2) return 3;  // after a sentence
    if (space1 || space2) return 2;
    if (other1 || other2) return 1;
    return 0;
  }

 private:
  // S[from, at) ends with "\n\n" or "\n\r\n".
  bool BlankLineEndsAt(size_t from, size_t at) const {
    auto is = [&](size_t back, char32_t c) { return at - from >= back && (*this)[at - back] == c; };
    return is(1, '\n') && (is(2, '\n') || (is(2, '\r') && is(3, '\n')));
  }

  // S[at, to) starts with "\n\n", "\n\r\n", "\r\n\n" or "\r\n\r\n".
  bool BlankLineStartsAt(size_t at, size_t to) const {
    size_t i = at;
    auto take = [&](char32_t c) {
      if (i < to && (*this)[i] == c) {
        i++;
        return true;
      }
      return false;
    };
    take('\r');
    if (!take('\n')) return false;
    take('\r');
    return take('\n');
  }

  Text before_, edit_, after_;
};

// The best start of the edit in `w`, given that it starts at `pos` now and is `length` long.
size_t BestStart(const Window& w, size_t pos, size_t length) {
  const size_t end = w.size();
  auto score = [&](size_t p) { return w.Score(0, p, p + length) + w.Score(p, p + length, end); };
  size_t best = pos;
  int best_score = score(pos);
  // Ties go right, which favours edits that end rather than start with white space.
  while (length > 0 && pos + length < end && w[pos] == w[pos + length]) {
    pos++;
    if (int s = score(pos); s >= best_score) {
      best_score = s;
      best = pos;
    }
  }
  return best;
}

}  // namespace

void DiffCleanupSemanticLossless(Diffs& diffs) {
  for (size_t p = 1; p + 1 < diffs.size(); p++) {
    if (diffs[p - 1].op != Op::kEqual || diffs[p + 1].op != Op::kEqual) continue;
    const Window w(diffs[p - 1].text, diffs[p].text, diffs[p + 1].text);
    const size_t length = diffs[p].text.size();
    const size_t now = diffs[p - 1].text.size();
    // Start from the edit shifted as far left as it goes.
    const size_t leftmost = now - CommonSuffix(diffs[p - 1].text, diffs[p].text);
    const size_t best = BestStart(w, leftmost, length);
    if (best == now) continue;

    std::u32string before = w.Part(0, best);
    std::u32string edit = w.Part(best, best + length);
    std::u32string after = w.Part(best + length, w.size());
    if (!before.empty()) {
      diffs[p - 1].text = std::move(before);
    } else {
      diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(p - 1));
      p--;
    }
    diffs[p].text = std::move(edit);
    if (!after.empty()) {
      diffs[p + 1].text = std::move(after);
    } else {
      diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(p + 1));
      p--;  // never below zero: before and after cannot both end up empty
    }
  }
}

}  // namespace tavry::textdiff::internal
