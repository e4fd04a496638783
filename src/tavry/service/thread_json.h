// The page's form of a note's threads and of the answer to every comment or suggestion write.
// Texts people wrote (comments, names, summaries, reactions) are written as JSON strings, with
// "<", ">" and "&" escaped, so the page only ever receives them as text.
#ifndef TAVRY_TAVRY_SERVICE_THREAD_JSON_H_
#define TAVRY_TAVRY_SERVICE_THREAD_JSON_H_

#include <string>

#include "app/app.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::reconcile {

void WriteJson(base::JsonWriter& w, const ReactionView& r);
void WriteJson(base::JsonWriter& w, const CommentView& c);
void WriteJson(base::JsonWriter& w, const HunkView& h);
void WriteJson(base::JsonWriter& w, const ThreadView& t);
void WriteJson(base::JsonWriter& w, const ThreadsView& v);
// The suggestion a thread carries, as its "suggestion" value.
void WriteSuggestionJson(base::JsonWriter& w, const ThreadView& t);

}  // namespace tavry::reconcile

namespace tavry {

// The answer to one comment or suggestion write: the id it names, or why nothing was written.
struct CommentResult {
  std::string id;
  bool stale = false;   // measured in a version the note has moved past
  bool lost = false;    // the editor handle is unknown
  std::string refused;  // "conflict", "decided", "base-gone", "not-permitted", "empty" or ""
};
void WriteJson(base::JsonWriter& w, const CommentResult& r);

// The outcomes the page tells apart become flags and refusal words; any other error stays one.
base::Result<CommentResult> CommentResultOf(const base::Result<std::string>& written);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_THREAD_JSON_H_
