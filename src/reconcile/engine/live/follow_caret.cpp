// The editor's caret carried through a push's merge: marked on the characters it stands after
// (crdt cursors), so that it stays beside them wherever the merge puts them, even beside the same
// characters another editor typed at the same place.
#include "base/utf8.h"
#include "crdt/cursor.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

namespace {

// The cursor on the character before code-point offset `at` of the body ("" for the start).
std::optional<std::string> CaretMark(const crdt::Doc& doc, crdt::ObjId body, int64_t at) {
  if (at == 0) return std::string();
  auto cursor = doc.GetCursor(body, static_cast<uint64_t>(at - 1), crdt::MoveCursor::kBefore);
  if (!cursor.ok()) return std::nullopt;
  return cursor->String();
}

// The marks of a caret in `doc`'s body, when that body is `text` and holds the caret. A live
// document's body is its entry's, which `in_step` says `text` is: over a long note, reading the
// document's text again costs more than the rest of the push.
struct CaretMarks {
  std::string anchor_after, head_after;
};
std::optional<CaretMarks> MarksIn(const crdt::Doc& doc, std::string_view text, int64_t anchor,
                                  int64_t head, bool in_step = false) {
  auto body = notedoc::BodyObj(doc);
  if (!body.ok()) return std::nullopt;
  if (!in_step) {
    auto now = doc.Text(*body);
    if (!now.ok() || *now != text) return std::nullopt;
  }
  const auto length = static_cast<int64_t>(base::RuneCount(text));
  if (anchor > length || head > length) return std::nullopt;
  auto a = CaretMark(doc, *body, anchor);
  auto h = CaretMark(doc, *body, head);
  if (!a || !h) return std::nullopt;
  return CaretMarks{*std::move(a), *std::move(h)};
}

// Where the caret marked by `mark` stands in `doc`'s body now: just after its character, or
// where that character was when it is gone.
std::optional<int64_t> CaretAt(const crdt::Doc& doc, const std::string& mark) {
  if (mark.empty()) return 0;
  auto body = notedoc::BodyObj(doc);
  auto cursor = crdt::CursorFromString(mark);
  if (!body.ok() || !cursor.ok()) return std::nullopt;
  auto places = doc.CursorPlaces(*body, {&*cursor, 1});
  if (!places.ok() || places->size() != 1) return std::nullopt;
  const crdt::CursorPlace& place = places->front();
  return static_cast<int64_t>(place.present ? place.index + 1 : place.index);
}

}  // namespace

void LiveNotes::FollowCaretLocked(LiveEntry& live, EditHandle& handle, const std::string& text,
                                  int64_t anchor, int64_t head, Pushed& pushed) {
  if (live.board) return;
  auto doc = DocOfLocked(live);
  if (!doc.ok() || notedoc::HasCanvas(**doc)) return;
  std::optional<CaretMarks> marks;
  const auto& marked = handle.caret;
  if (live.body == text) {
    pushed.anchor = anchor;
    pushed.head = head;
  } else if (marked && marked->text == text && marked->anchor == anchor && marked->head == head) {
    // The editor still shows the text its caret was marked on: the caret follows its characters.
    marks = CaretMarks{marked->anchor_after, marked->head_after};
  } else if (!handle.own_heads.empty()) {
    // The push went in on a branch of its own and was merged: the editor's text is that
    // branch's body, where its caret finds the characters it stands after.
    auto branch = st_.deps.docs->versions().LoadAtHeads(handle.own_heads, live.id);
    if (branch.ok()) marks = MarksIn(*branch, text, anchor, head);
  }
  if (marks) {
    auto a = CaretAt(**doc, marks->anchor_after);
    auto h = CaretAt(**doc, marks->head_after);
    if (a && h) {
      pushed.anchor = *a;
      pushed.head = *h;
    }
  }
  std::optional<CaretMarks> now;
  if (pushed.anchor >= 0 && pushed.head >= 0) {
    now = MarksIn(**doc, live.body, pushed.anchor, pushed.head,
                  SameHeads(DocHeads(**doc), live.heads));
  }
  if (!now) {
    pushed.anchor = pushed.head = -1;
    handle.caret.reset();
    return;
  }
  handle.caret =
      EditHandle::Caret{live.body, pushed.anchor, pushed.head, now->anchor_after, now->head_after};
}

}  // namespace tavry::reconcile
