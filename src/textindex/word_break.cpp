/*
 * Splits text at ICU word boundaries and tells whether a code point belongs to one of six Asian
 * scripts. BreakWords hands over every stretch between two boundaries in text order, so blanks and
 * punctuation arrive as pieces too.
 */
#include "textindex/internal/word_break.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>

namespace tavry::textindex::internal {
namespace {

// One iterator per thread: making one loads the rules and dictionaries, setting its text is cheap.
icu::BreakIterator* ThreadWords() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), err));
    // A failure leaves a null pointer for the life of the thread: creation is not tried again, and
    // BreakWords passes each run on whole.
    if (U_FAILURE(err)) made.reset();
    return made;
  }();
  return it.get();
}

}  // namespace

bool UnspacedScript(char32_t r) {
  if (r < 0x0E00) return false;  // below Thai, none of them
  UErrorCode err = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(r), &err)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
      return U_SUCCESS(err);
    default:
      return false;
  }
}

// `take` must not call BreakWords itself: the thread's one iterator would be given other text in
// the middle of this loop.
void BreakWords(std::string_view run, const std::function<void(std::string)>& take) {
  icu::BreakIterator* words = ThreadWords();
  if (words == nullptr) {
    take(std::string(run));
    return;
  }
  // Boundaries are UTF-16 offsets, so pieces are cut from `text` and not from the UTF-8 `run`.
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
  words->setText(text);
  int32_t start = words->first();
  for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
    std::string piece;
    text.tempSubStringBetween(start, end).toUTF8String(piece);
    if (!piece.empty()) take(std::move(piece));
    start = end;
  }
}

}  // namespace tavry::textindex::internal
