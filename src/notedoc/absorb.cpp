/*
 * Turns an edited text into splices on a CRDT text object, so that a change touches only what
 * differs. PlanSplices cleans both texts and computes the splices without writing; SpliceBy then
 * applies them, and AbsorbInto adds the title and commits. The public writers on the current
 * document wrap this work in Settle, which deals with splices left pending by an error. AbsorbAt
 * uses the same plan but reads a past state and hands everything to CommitAt. Positions are code
 * points throughout, not bytes.
 */
#include "notedoc/absorb.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "notedoc/note.h"

namespace tavry::notedoc {

using crdt::MapProp;

namespace internal {

base::Error MismatchError(std::string_view got, std::string_view old_text, std::string_view want) {
  size_t same = 0;  // code points the two agree on from the start
  // Stops at the end of the shorter text, so "ab" against "abc" reports 2. The width is compared
  // too, because different byte sequences may decode to the same rune.
  for (size_t i = 0; i < got.size() && i < want.size();) {
    base::DecodedRune a = base::DecodeRune(got, i), b = base::DecodeRune(want, i);
    if (a.rune != b.rune || a.width != b.width) break;
    i += a.width;
    same++;
  }
  return base::Error::WrapText(
      fmt::format("{} ({} runes from {}, want {}; first difference at code point {})",
                  ErrSplicesMismatch.Text(), base::RuneCount(got), base::RuneCount(old_text),
                  base::RuneCount(want), same),
      ErrSplicesMismatch);
}

}  // namespace internal

namespace {

// Splices from the old text to the new one, both as a text object reads them.
using Splicer = base::Result<std::vector<Splice>> (*)(std::string_view old_text,
                                                      std::string_view new_text);

base::Result<std::vector<Splice>> ByCodePoints(std::string_view old_text,
                                               std::string_view new_text) {
  // The check runs on the window the diff saw: the texts agree outside it.
  internal::Window w = internal::DiffWindow(old_text, new_text);
  // These positions count from the start of the window, so the check below must run on the
  // window's text, before the shift by `skipped`.
  std::vector<Splice> splices = internal::WindowSplices(w);
  std::string check = ApplySplices(w.old_text, splices);
  if (check != w.new_text) {
    // The window is a view into `old_text`, so the pointer difference is the byte length of the
    // shared start. `skipped` counts the same stretch in code points: after "né" they are 3 and 2.
    size_t before = static_cast<size_t>(w.old_text.data() - old_text.data());
    std::string whole = std::string(old_text.substr(0, before)) + check +
                        std::string(old_text.substr(before + w.old_text.size()));
    return internal::MismatchError(whole, old_text, new_text);
  }
  for (Splice& s : splices) s.pos += w.skipped;
  return splices;
}

// The line diff is given the whole texts, so its positions need no shift.
base::Result<std::vector<Splice>> ByLines(std::string_view old_text, std::string_view new_text) {
  return ComputeLineSplices(old_text, new_text);
}

// The outcome of splicing `old_text` to `new_text` and the splices that make it, none made yet.
struct Planned {
  SpliceOutcome out;
  std::vector<Splice> splices;
};

base::Result<Planned> PlanSplices(std::string_view old_text, std::string_view new_text,
                                  Splicer splicer) {
  // A text object holds code points, so an invalid byte is read as the one U+FFFD it became
  // when the text went in: otherwise a note made from a file with one stray byte would differ
  // from that file forever.
  Planned plan{{false, NormalizeText(new_text)}, {}};
  if (!base::ValidUTF8(plan.out.text)) plan.out.text = base::ToValidUTF8(plan.out.text);
  // Declared outside the branch because `old_valid` may view it until the splicer has run.
  std::string old_fixed;
  std::string_view old_valid = old_text;
  if (!base::ValidUTF8(old_text)) old_valid = old_fixed = base::ToValidUTF8(old_text);
  // Only the new text was normalised. An old text not in that form therefore counts as changed,
  // even when the caller hands the same text back.
  if (old_valid == plan.out.text) return plan;
  TAVRY_ASSIGN_OR_RETURN(plan.splices, splicer(old_valid, plan.out.text));
  plan.out.changed = true;
  return plan;
}

base::Result<SpliceOutcome> SpliceBy(Doc& doc, ObjId obj, std::string_view old_text,
                                     std::string_view new_text, Splicer splicer) {
  // The plan is complete before the first write, so a failed diff leaves the object untouched. An
  // error inside the loop leaves the earlier splices pending.
  TAVRY_ASSIGN_OR_RETURN(Planned plan, PlanSplices(old_text, new_text, splicer));
  for (const Splice& s : plan.splices) {
    TAVRY_RETURN_IF_ERROR(doc.SpliceText(obj, s.pos, s.del, s.ins));
  }
  // `plan.out` is a member, which a plain return would copy; the move hands over its text instead.
  return std::move(plan.out);
}

}  // namespace

base::Result<SpliceOutcome> SpliceTo(Doc& doc, ObjId obj, std::string_view old_text,
                                     std::string_view new_text) {
  return SpliceBy(doc, obj, old_text, new_text, ByCodePoints);
}

base::Result<SpliceOutcome> SpliceLinesTo(Doc& doc, ObjId obj, std::string_view old_text,
                                          std::string_view new_text) {
  return SpliceBy(doc, obj, old_text, new_text, ByLines);
}

namespace {

// Body and title go into one commit, so no change holds a new body with an old title. The title is
// taken from the normalised text, the one the body now holds. Returning before the Put keeps an
// equal text from making a change.
base::Result<bool> AbsorbInto(Doc& doc, ObjId body, std::string_view old_text,
                              std::string_view new_text) {
  TAVRY_ASSIGN_OR_RETURN(SpliceOutcome done, SpliceTo(doc, body, old_text, new_text));
  if (!done.changed) return false;
  doc.Put(kRootObjId, "title", crdt::NewStr(ExtractTitle(done.text)));
  doc.Commit("absorb", CommitTime());
  return true;
}

base::Result<bool> AbsorbCurrent(Doc& doc, std::string_view new_text) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  TAVRY_ASSIGN_OR_RETURN(std::string old_text, doc.Text(body));
  return AbsorbInto(doc, body, old_text, new_text);
}

// Unlike AbsorbCurrent, this does not read the body: positions come from `base` alone and would
// land on other characters if the body read differently.
base::Result<bool> AbsorbBase(Doc& doc, std::string_view base, std::string_view new_text) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  return AbsorbInto(doc, body, base, new_text);
}

// Sorts the caller's list in place; RewriteInner passes its own copy. Of [2,4) and [10,12) the
// second is made first, so 2 and 4 still point at the same characters. Edits with equal starts
// keep their list order, so of two insertions at 5, "A" then "B", the text ends up as "BA".
base::Result<void> Rewrite(Doc& doc, std::vector<InnerEdit>& edits) {
  if (edits.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  // Largest start first, so every offset still refers to the body before any edit.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const InnerEdit& a, const InnerEdit& b) { return a.start > b.start; });
  for (const InnerEdit& e : edits) {
    // Checked edit by edit, so edits with larger starts may already be pending when this fails;
    // Settle gets the error. The check also keeps the casts below from wrapping a negative number.
    if (e.start < 0 || e.end < e.start) {
      return base::Error::New(
          fmt::format("notedoc: inner edit [{},{}) is not a range", e.start, e.end));
    }
    TAVRY_RETURN_IF_ERROR(doc.SpliceText(body, static_cast<uint64_t>(e.start),
                                         static_cast<uint64_t>(e.end - e.start), e.new_text));
  }
  doc.Commit("rewrite-links", CommitTime());
  return base::Ok();
}

}  // namespace

// The argument is evaluated first, so Settle sees the document after the attempt, together with
// its outcome. The same holds for AbsorbFrom and RewriteInner.
base::Result<bool> Absorb(Doc& doc, std::string_view new_text) {
  return Settle(doc, AbsorbCurrent(doc, new_text));
}

base::Result<bool> AbsorbFrom(Doc& doc, std::string_view base, std::string_view new_text) {
  return Settle(doc, AbsorbBase(doc, base, new_text));
}

base::Result<std::vector<crdt::ChangeHash>> AbsorbAt(Doc& doc,
                                                     const std::vector<crdt::ChangeHash>& heads,
                                                     std::string_view new_text) {
  // These outlive the block below, which ends the view before CommitAt changes the document.
  std::vector<crdt::TextSplice> splices;
  std::string title;
  ObjId body;
  {
    // The view reads the document's numbering as it is before the change comes in.
    TAVRY_ASSIGN_OR_RETURN(crdt::View then, doc.View(heads));
    TAVRY_ASSIGN_OR_RETURN(body, BodyObj(then));
    TAVRY_ASSIGN_OR_RETURN(std::string old_text, then.Text(body));
    TAVRY_ASSIGN_OR_RETURN(Planned plan, PlanSplices(old_text, new_text, ByCodePoints));
    // No change is made, so the edit's heads are the ones it started from.
    if (!plan.out.changed) return heads;
    splices.reserve(plan.splices.size());
    for (Splice& s : plan.splices) splices.push_back({s.pos, s.del, std::move(s.ins)});
    title = ExtractTitle(plan.out.text);
  }
  const std::pair<std::string, crdt::ScalarValue> put{"title", crdt::NewStr(title)};
  // A new actor for each call makes the edit a separate writer's, concurrent with whatever the
  // document holds beyond `heads`. Settle is not needed: nothing is written to the document before
  // this call, which takes splices and title together.
  TAVRY_ASSIGN_OR_RETURN(crdt::ChangeHash hash,
                         doc.CommitAt(heads, crdt::NewActorId(), body, splices, kRootObjId,
                                      {&put, 1}, "absorb", CommitTime()));
  return std::vector<crdt::ChangeHash>{hash};
}

base::Result<void> RewriteInner(Doc& doc, std::vector<InnerEdit> edits) {
  return Settle(doc, Rewrite(doc, edits));
}

base::Result<std::vector<std::string>> BodyCursors(const Doc& doc,
                                                   const std::vector<int64_t>& offsets) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  TAVRY_ASSIGN_OR_RETURN(std::string text, doc.Text(body));
  // Counted in code points, as the offsets are; a byte count would take offsets past the end of a
  // non-ASCII body for valid ones.
  int64_t n = static_cast<int64_t>(base::RuneCount(text));
  std::vector<std::string> out;
  out.reserve(offsets.size());
  for (int64_t at : offsets) {
    // Tested first, so an empty body gives "s" for a positive offset too. In a body of 5 code
    // points, -2 and 0 give "s", 3 gives a real cursor, and 5 gives "e".
    if (at <= 0 || n == 0) {
      out.push_back("s");
    } else if (at < n) {
      TAVRY_ASSIGN_OR_RETURN(crdt::Cursor c, doc.GetCursor(body, static_cast<uint64_t>(at),
                                                           crdt::MoveCursor::kBefore));
      out.push_back(c.String());
    } else {
      out.push_back("e");
    }
  }
  return out;
}

// "s" and "e" get no special treatment here: they go through CursorFromString like any other
// cursor. The body is looked up first, so its error comes before that of a malformed cursor.
base::Result<uint64_t> BodyOffset(const Doc& doc, std::string_view cursor) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  TAVRY_ASSIGN_OR_RETURN(crdt::Cursor c, crdt::CursorFromString(cursor));
  TAVRY_ASSIGN_OR_RETURN(crdt::CursorPosition at, doc.GetCursorPosition(body, c));
  return at.index;
}

}  // namespace tavry::notedoc
