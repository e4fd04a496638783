// Comment threads inside a note: each about a passage of the body (held by two cursors of the body
// text, with the quoted words and a little context to find them again), about one board element,
// or about the whole note; with comments, reactions and resolution. A thread may also carry a
// suggested edit (suggestions.h).
//
//   Anchor at = NewAnchor(doc, 10, 24).value();
//   AddThread(doc, NewID(), at, NewID(), "ann", now, "Is this right?").value();   // "comment"
//   std::vector<Thread> threads = Threads(doc);
//   std::vector<Span> spans = ThreadSpans(doc, threads).value();   // where each passage is now
//
// Root "comments" maps a thread id to {"by", "at", "s", "e", "q", "b", "a" (the anchor, written
// together), "el", "res", "rby", "items"}; "items" maps a comment id to {"by", "at", "t", "ed",
// "gone", "rx"}, and "rx" maps emoji + "|" + person to the reaction's time. Readers fold maps
// that two devices made at once; writers write into the winning one.
//
// Every writer commits "comment" when it wrote anything and nothing otherwise; a writer that
// fails drops every pending edit of the document.
//
// Thread safety: none; the caller serialises every call on one document.
#ifndef TAVRY_NOTEDOC_COMMENTS_H_
#define TAVRY_NOTEDOC_COMMENTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "notedoc/containers.h"
#include "notedoc/suggestions.h"

namespace tavry::notedoc {

inline const base::Error ErrCommentNeedsText =
    base::Error::New("notedoc: a comment needs some text");
inline const base::Error ErrCommentNeedsPassage =
    base::Error::New("notedoc: a comment needs a passage to be about");
inline const base::Error ErrNoSuchThread = base::Error::New("notedoc: no such comment thread");
inline const base::Error ErrNoSuchComment = base::Error::New("notedoc: no such comment");
inline const base::Error ErrNotAReaction = base::Error::New("notedoc: not one of the reactions");
// Editing a deleted comment would bring its erased text back beside "gone".
inline const base::Error ErrCommentDeleted = base::Error::New("notedoc: the comment was deleted");

// The five reactions, as UTF-8: thumbs up, check mark, eyes, red heart (with U+FE0F), smile.
inline constexpr std::string_view kReactions[] = {"\U0001F44D", "\u2705", "\U0001F440",
                                                  "\u2764\uFE0F", "\U0001F604"};

struct Reaction {
  std::string emoji, by;
  int64_t at = 0;
  crdt::ExId op;
};

struct Comment {
  std::string id, by;
  int64_t at = 0;
  int64_t edited = 0;  // 0 when never edited
  std::string text;
  bool gone = false;
  crdt::ExId made, text_op, gone_op;
  std::vector<Reaction> reactions;  // by time, then person
};

struct Thread {
  std::string id;
  std::optional<Anchor> anchor;  // absent unless the thread is about a passage
  std::string element;           // the board element it is about, or ""
  std::string by;
  int64_t at = 0;
  int64_t resolved_at = 0;  // 0 while open
  std::string resolved_by;
  std::vector<Comment> comments;  // by time, then creating op, then id
  std::optional<Suggestion> suggestion;
  crdt::ExId made, resolved_op;
};

// Where a thread's subject is in the current body, in code points [from, to). {-1, -1, false}
// for a thread about the whole note; from/to -1 for a board element (detached when it is gone).
struct Span {
  int64_t from = -1;
  int64_t to = -1;
  bool detached = false;

  friend bool operator==(const Span&, const Span&) = default;
};

// The anchor of code points [from, to) of the body, clamped to the body. Errors: those of reading
// the body and making cursors; ErrCommentNeedsPassage when nothing is left after clamping.
base::Result<Anchor> NewAnchor(const Doc& doc, int64_t from, int64_t to);

// Every thread, by opening time, then creating op, then id. Never fails; odd values read empty.
std::vector<Thread> Threads(const Reader& r);

// One span per thread, in order. A passage whose cursors cannot be read is {0, 0, true}; one
// whose every character is gone is {from, from, true} where it stood. Errors: those of reading
// the body and placing the cursors.
base::Result<std::vector<Span>> ThreadSpans(const Doc& doc, const std::vector<Thread>& threads);

// Opens a thread (about `anchor`, or the whole note) with its first comment. Error:
// ErrCommentNeedsText when the text is blank.
base::Result<void> AddThread(Doc& doc, std::string_view thread_id,
                             const std::optional<Anchor>& anchor, std::string_view comment_id,
                             std::string_view author, int64_t at, std::string_view text);
// Opens a thread about a board element. Errors: ErrCommentNeedsPassage for an empty element id;
// ErrCommentNeedsText.
base::Result<void> AddElementThread(Doc& doc, std::string_view thread_id,
                                    std::string_view element_id, std::string_view comment_id,
                                    std::string_view author, int64_t at, std::string_view text);
// A reply. Errors: ErrCommentNeedsText, ErrNoSuchThread.
base::Result<void> AddComment(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                              std::string_view author, int64_t at, std::string_view text);
// New text (no write when it cleans to the stored text). Errors: ErrCommentNeedsText,
// ErrNoSuchComment, ErrCommentDeleted.
base::Result<void> EditComment(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                               std::string_view text, int64_t at);
// Erases the text and marks the comment gone; no write when it is gone already. Error:
// ErrNoSuchComment.
base::Result<void> DeleteComment(Doc& doc, std::string_view thread_id, std::string_view comment_id);
// Adds (keeping an earlier time) or removes one person's reaction. Errors: ErrNotAReaction,
// ErrNoSuchComment.
base::Result<void> SetReaction(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                               std::string_view person, std::string_view emoji, bool on,
                               int64_t at);
// Resolves at `at`, or reopens with 0; no write when the thread is already so. Error:
// ErrNoSuchThread.
base::Result<void> SetResolved(Doc& doc, std::string_view thread_id, std::string_view person,
                               int64_t at);
// Stores a new anchor (committed even when unchanged). Error: ErrNoSuchThread.
base::Result<void> SetAnchor(Doc& doc, std::string_view thread_id, const Anchor& anchor);

// Writes every thread of `source` into `target`, whose body already holds the source's text: the
// same values, passages re-anchored where they stand now (a detached one keeps its words with
// empty cursors). No commit. Errors: those of ThreadSpans and of the CRDT.
base::Result<void> CopyComments(Doc& target, const Doc& source);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_COMMENTS_H_
