// Whether a search text asks a question (to put to the assistant) rather than naming words to
// find.
//
//   IsQuestion("how do I export a vault");   // true
//   IsQuestion("in:Projects budget");         // false
//   IsQuestion("budget?");                    // true
//
// A question ends with "?" or begins with "¿"; or, once the search operators "in:", "is:" and
// "updated:" are dropped and at least two words are left, its first word is a question word of
// one of 37 languages (or an elided one, "qu'..."), its first two words open a question ("wie
// viel"), its second word is a question particle ("li"), or a question word or particle that
// may stand anywhere occurs (Turkish "mi", Hungarian "...-e"). Case is ignored, and so is
// punctuation around a word.
//
// Thread safety: pure over fixed tables.
#ifndef TAVRY_ASSIST_QUESTION_H_
#define TAVRY_ASSIST_QUESTION_H_

#include <string_view>

namespace tavry::assist {

bool IsQuestion(std::string_view text);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_QUESTION_H_
