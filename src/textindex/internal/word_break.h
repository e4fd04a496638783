// Words of the scripts written without spaces between them (Chinese, Japanese, Thai, Lao, Khmer),
// found by ICU's dictionary-based word break rules.
//
// Thread safety: every function may be called from any number of threads at once.
#ifndef TAVRY_TEXTINDEX_INTERNAL_WORD_BREAK_H_
#define TAVRY_TEXTINDEX_INTERNAL_WORD_BREAK_H_

#include <functional>
#include <string>
#include <string_view>

namespace tavry::textindex::internal {

// Whether `r` is written in one of those scripts, so that a run holding it may hold several words.
bool UnspacedScript(char32_t r);

// Hands each word of `run` (valid UTF-8 without blanks) to `take`, in order; a run the rules cannot
// split is handed over whole.
void BreakWords(std::string_view run, const std::function<void(std::string)>& take);

}  // namespace tavry::textindex::internal

#endif  // TAVRY_TEXTINDEX_INTERNAL_WORD_BREAK_H_
