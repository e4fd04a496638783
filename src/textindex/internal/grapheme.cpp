#include "textindex/internal/grapheme.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace tavry::textindex::internal {
namespace {

// Moves off UTF-8 continuation bytes, the fallback when ICU cannot answer.
size_t RuneBoundary(std::string_view text, size_t pos, bool forward) {
  auto cont = [&](size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  while (pos > 0 && pos < text.size() && cont(pos)) pos += forward ? 1 : -1;
  return pos;
}

// A per-thread character break iterator (making one costs far more than using it).
icu::BreakIterator* Iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
    if (U_FAILURE(err)) bi.reset();
    return bi;
  }();
  return it.get();
}

// `pos` moved to a grapheme boundary in the given direction. The iterator reads the text in place
// and backs up only to its nearest safe point, so the cost does not grow with the text.
size_t Boundary(std::string_view text, size_t pos, bool forward) {
  pos = RuneBoundary(text, pos, forward);
  icu::BreakIterator* bi = Iterator();
  if (pos == 0 || pos >= text.size() || bi == nullptr || text.size() > INT32_MAX) return pos;
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
  if (U_FAILURE(err)) return pos;
  bi->setText(ut, err);
  size_t out = pos;
  if (U_SUCCESS(err) && !bi->isBoundary(static_cast<int32_t>(pos))) {
    int32_t b = forward ? bi->following(static_cast<int32_t>(pos))
                        : bi->preceding(static_cast<int32_t>(pos));
    if (b != icu::BreakIterator::DONE) out = static_cast<size_t>(b);
  }
  utext_close(ut);
  return out;
}

}  // namespace

size_t GraphemeStartAtOrBefore(std::string_view text, size_t pos) {
  return Boundary(text, pos, false);
}

size_t GraphemeEndAtOrAfter(std::string_view text, size_t pos) { return Boundary(text, pos, true); }

}  // namespace tavry::textindex::internal
