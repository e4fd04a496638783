// An unlinked mention of a note's title turned into a link to that note.
#include "base/os_error.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "wikilink/link.h"
#include "wikilink/mention.h"

namespace tavry::reconcile {

// Replaces one mention of a title in the source note with a wikilink, once that link is shown to
// resolve to the target. Missing paths and a link that leads elsewhere are errors; a mention that
// is no longer where the caller saw it gives false and writes nothing.
base::Result<bool> NoteEdits::LinkMention(const std::string& source, const std::string& target,
                                          std::string_view title, int64_t ordinal,
                                          std::string_view line, std::string_view link_text) {
  if (!cx_.index.IDForPath(source)) return base::Error::Wrap(source + ": ", base::ErrNotExist);
  auto to = cx_.index.IDForPath(target);
  if (!to) return base::Error::Wrap(target + ": ", base::ErrNotExist);
  const std::string link = "[[" + std::string(link_text) + "]]";
  const std::vector<wikilink::Link> parsed = wikilink::Parse(link);
  // Link text holding "]] [[" would parse as two links, and an ambiguous name may resolve to
  // another note; both are refused before the text is read.
  if (parsed.size() != 1 || cx_.index.ResolveLink(source, parsed[0]) != to) return ErrMentionMisses;
  if (notefile::IsWhiteboard(source)) return false;
  TAVRY_ASSIGN_OR_RETURN(std::string text, notes_.NoteText(source));
  const std::vector<wikilink::TitleMention> found = wikilink::FindTitleMentions(text, title);
  // The page names the mention as it last saw it; a note edited since then is left alone.
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= found.size()) return false;
  const wikilink::TitleMention& m = found[static_cast<size_t>(ordinal)];
  const auto at = [](base::ByteOffset o) { return static_cast<size_t>(o.value); };
  // The ordinal alone could fall on a different mention after an edit, so the whole line must
  // match too.
  if (std::string_view(text).substr(at(m.line_start), at(m.line_end) - at(m.line_start)) != line) {
    return false;
  }
  // The offsets belong to the text as it was searched, so this replacement comes after the last
  // use of them.
  text.replace(at(m.start), at(m.end) - at(m.start), link);
  TAVRY_RETURN_IF_ERROR(SetNoteBody(source, text));
  return true;
}

}  // namespace tavry::reconcile
