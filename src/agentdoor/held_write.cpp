/*
 * Carries out a write for a held run without touching the note: two tools go to the suggestions
 * service and the rest are refused before the app is asked. Both suggestion branches end in one
 * app::Written, from which the shared code after them fills the answer.
 */
#include "agentdoor/held_write.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "agentdoor/args.h"
#include "agentdoor/write_tools.h"
#include "app/app_suggestions.h"

namespace tavry::agentdoor {

base::Result<void> HeldWrite(std::string_view tool, const Call& call, const Args& args,
                             std::string_view run, int64_t changed, ToolResult& out) {
  std::string note = TrimmedText(args, "note");
  // Only a placeholder, as a Result must hold something; each branch that reaches the check below
  // assigns it first.
  base::Result<app::Written> written = base::Error::New("");
  if (tool == "edit_note") {
    TAVRY_ASSIGN_OR_RETURN(std::vector<app::Edit> edits, Edits(args, "edits"));
    written = call.app.suggestions().SuggestEdit(note, TrimmedText(args, "version"), edits,
                                                 call.caller, "", "", run);
  } else if (tool == "append_to_note") {
    // The text is passed on raw because its spaces and line breaks are content; the note and
    // heading are trimmed.
    written = call.app.suggestions().SuggestAppend(note, TrimmedText(args, "heading"),
                                                   RawText(args, "text"), run, call.caller);
  } else {
    std::string words(tool);
    // Makes "create_note" read as "create note" in the sentence.
    std::replace(words.begin(), words.end(), '_', ' ');
    return base::Error::New(fmt::format(
        "this run has changed {} notes and is held: a person reviews its changes in Tavry before "
        "it may {}; edits and appends are made suggestions meanwhile",
        changed, words));
  }
  if (!written.ok()) return WriteErr(written.error());
  // Reached only on success, so a failed write leaves `out` as it was.
  Wrote(*written, out);
  // Nothing was suggested in this case, so the answer is that of an ordinary write, with no "held"
  // or "suggestion" key.
  if (written->unchanged) {
    out.data = WriteAnswer(*written);
    return base::Ok();
  }
  out.data = Json{{"id", written->id},
                  {"path", written->path},
                  {"held", true},
                  {"suggestion", written->thread},
                  {"message", fmt::format("this run has changed {} notes, so this change is a "
                                          "suggestion a person reviews",
                                          changed)}};
  return base::Ok();
}

}  // namespace tavry::agentdoor
