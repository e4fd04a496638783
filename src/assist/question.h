// Whether a search text asks a question (to put to the assistant) rather than naming words to
// find.
//
//   IsQuestion("how do I export a vault");   // true
//   IsQuestion("in:Projects budget");         // false
//
// A question ends with "?" or begins with "¿"; or, once the search operators "in:", "is:" and
// "updated:" are dropped, its first word is a question word or begins with a question prefix, or
// its first two words form a question phrase, in English or German. Case is ignored.
//
// Thread safety: pure over fixed tables.
#ifndef TAVRY_ASSIST_QUESTION_H_
#define TAVRY_ASSIST_QUESTION_H_

#include <string_view>

namespace tavry::assist {

bool IsQuestion(std::string_view text);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_QUESTION_H_
