// Absorbing an edited text into a note's body as minimal splices, rewriting links in place, and
// cursors into the body that stay with their characters.
//
//   Absorb(doc, edited).value();            // true: one "absorb" change of a few ops
//   std::vector<std::string> at = BodyCursors(doc, {0, 12}).value();   // {"s", "-7@0a1b..."}
//   BodyOffset(doc, at[1]).value();         // 12, or where that character went since
//
// Every writer here ends with at most one commit, and leaves the document as it was at its last
// commit when it fails.
#ifndef TAVRY_NOTEDOC_ABSORB_H_
#define TAVRY_NOTEDOC_ABSORB_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "notedoc/containers.h"
#include "notedoc/splices.h"

namespace tavry::notedoc {

// The diff did not reproduce the incoming text; the document is untouched.
inline const base::Error ErrSplicesMismatch =
    base::Error::New("notedoc: computed splices do not reproduce the incoming text");

struct SpliceOutcome {
  bool changed = false;
  std::string text;  // the normalised new text
};

// Makes the text object `obj`, which holds `old_text`, hold the normalised `new_text`, by splices;
// no commit. Both texts are read as the object holds text, each invalid byte as one U+FFFD, and
// the outcome's text is written so. Errors: ErrSplicesMismatch as MismatchError below writes it,
// with nothing written; the CRDT's range error when the object does not hold `old_text` (splices
// made before it stay pending: callers settle).
base::Result<SpliceOutcome> SpliceTo(Doc& doc, ObjId obj, std::string_view old_text,
                                     std::string_view new_text);
// SpliceTo for texts of many lines of which few change, such as a board's SVG: the splices are
// found line by line first (ComputeLineSplices). The CRDT's range error as SpliceTo's.
base::Result<SpliceOutcome> SpliceLinesTo(Doc& doc, ObjId obj, std::string_view old_text,
                                          std::string_view new_text);

// Makes the body read as the normalised `new_text`, rewrites "title" and commits "absorb". False
// with no commit when the text is the same. Errors: those of Body and SpliceTo.
base::Result<bool> Absorb(Doc& doc, std::string_view new_text);
// The same with the splices computed against `base`, which must be the body's current text (a
// splice outside the body fails with the CRDT's range error).
base::Result<bool> AbsorbFrom(Doc& doc, std::string_view base, std::string_view new_text);

// Absorb as a new writer would make it on a copy of the note at `heads` (past heads the
// document holds), merged back: one "absorb" change depending on `heads`, applied here without
// the copy (crdt's CommitAt). Returns the heads of the edit: that change, or `heads` when the
// text is what the body read there. REQUIRES: the note is no whiteboard at `heads`. Errors: those
// of Body at `heads`, of SpliceTo, and of CommitAt (ErrNotFound for a head the document lacks).
base::Result<std::vector<crdt::ChangeHash>> AbsorbAt(Doc& doc,
                                                     const std::vector<crdt::ChangeHash>& heads,
                                                     std::string_view new_text);

// One replacement in the body, in code points of the body before any edit of its list.
struct InnerEdit {
  int64_t start = 0;
  int64_t end = 0;
  std::string new_text;
};

// Applies the edits, largest start first, and commits "rewrite-links"; the title stays. No edits:
// nothing happens. Errors: those of finding the body; "notedoc: inner edit [<s>,<e>) is not a
// range" for an end before its start or a negative start; the CRDT's range error.
base::Result<void> RewriteInner(Doc& doc, std::vector<InnerEdit> edits);

// A cursor string for each code-point offset: "s" at or before the start (and for every offset of
// an empty body), "e" at or past the end, else the character at the offset.
base::Result<std::vector<std::string>> BodyCursors(const Doc& doc,
                                                   const std::vector<int64_t>& offsets);
// Where a cursor string stands now, in code points. Errors: those of CursorFromString and
// GetCursorPosition.
base::Result<uint64_t> BodyOffset(const Doc& doc, std::string_view cursor);

namespace internal {

// ErrSplicesMismatch for splices that turned `old_text` into `got` where `want` was asked for:
// "... (<got> runes from <old>, want <want>; first difference at code point <n>)".
base::Error MismatchError(std::string_view got, std::string_view old_text, std::string_view want);

}  // namespace internal

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_ABSORB_H_
