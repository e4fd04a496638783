/*
 * Stores comment threads in a note's document and reads them back with their place in the text. A
 * thread is a map under the root's "comments", tied to a passage by two cursors or to a board
 * element by its id, with its comments in "items". Reading combines the concurrent copies of these
 * maps into sorted lists, and ThreadSpans then turns the cursors into current positions. Writers
 * check their input and look up their target before the first write, and commit once at the end.
 * CopyComments goes through the same reading path to rebuild the threads in another document, and
 * leaves the commit out.
 */
#include "notedoc/comments.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <utility>

#include "crdt/cursor.h"
#include "notedoc/board.h"
#include "notedoc/comment_store.h"
#include "notedoc/note.h"
#include "textdiff/diff.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewInt;
using internal::CommitComment;
using internal::PutStr;

namespace {

using internal::kContextRunes;
using internal::kMaxQuoteRunes;

// Half-open range in code points, not bytes. `from` must not exceed the length, or substr throws;
// NewAnchor clamps before calling.
std::string Runes(const std::u32string& text, size_t from, size_t to) {
  return textdiff::ToUTF8(std::u32string_view(text).substr(from, to - from));
}

template <typename T>
void SortByTimeOpId(std::vector<T>& list) {
  // Orders by time, then by the counter of the creating op, then by id, so that devices holding
  // the same data list entries of the same time alike.
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) {
    return std::tie(a.at, a.made.counter, a.id) < std::tie(b.at, b.made.counter, b.id);
  });
}

bool IsReaction(std::string_view emoji) {
  return std::find(std::begin(kReactions), std::end(kReactions), emoji) != std::end(kReactions);
}

// Each reaction is a key of the form "emoji|person" with its time as the value. Keys without a
// bar, without an emoji before it, or with one that is not in kReactions are skipped. A key found
// in several "rx" copies is taken from the first.
std::vector<Reaction> ReadReactions(const Reader& r, ObjId comment) {
  std::vector<Reaction> out;
  absl::flat_hash_set<std::string> seen;
  for (ObjId rx : MapObjs(r, comment, "rx")) {
    for (const std::string& key : r.Keys(rx)) {
      if (seen.contains(key)) continue;
      size_t bar = key.rfind('|');
      if (bar == std::string::npos || bar == 0 || !IsReaction(key.substr(0, bar))) continue;
      seen.insert(key);
      auto [at, op] = internal::NumOp(r, rx, key);
      out.push_back(Reaction{key.substr(0, bar), key.substr(bar + 1), at, op});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Reaction& a, const Reaction& b) {
    return std::tie(a.at, a.by) < std::tie(b.at, b.by);
  });
  return out;
}

std::vector<Comment> ReadComments(const Reader& r, ObjId thread) {
  std::vector<Comment> out;
  for (ObjId items : MapObjs(r, thread, "items")) {
    for (const std::string& id : r.Keys(items)) {
      std::optional<internal::SubMap> m = internal::SubMapOf(r, items, id);
      if (!m) continue;
      Comment c;
      c.id = id;
      c.made = m->made;
      c.by = RStr(r, m->obj, "by");
      c.at = internal::NumOp(r, m->obj, "at").first;
      c.edited = internal::NumOp(r, m->obj, "ed").first;
      std::tie(c.text, c.text_op) = internal::StrOp(r, m->obj, "t");
      // The cap is applied on reading as well, because another device may have stored a longer
      // text.
      c.text = internal::CutRunes(std::move(c.text), internal::kMaxCommentRunes);
      // A deleted comment stays in the list with `gone` set; leaving it out is up to the caller.
      std::tie(c.gone, c.gone_op) = internal::BoolOp(r, m->obj, "gone");
      c.reactions = ReadReactions(r, m->obj);
      out.push_back(std::move(c));
    }
  }
  SortByTimeOpId(out);
  return out;
}

Thread ReadThread(const Reader& r, const std::string& id, const internal::SubMap& m) {
  Thread t;
  t.id = id;
  t.made = m.made;
  t.by = RStr(r, m.obj, "by");
  t.at = internal::NumOp(r, m.obj, "at").first;
  std::tie(t.resolved_at, t.resolved_op) = internal::NumOp(r, m.obj, "res");
  t.resolved_by = RStr(r, m.obj, "rby");
  t.element = RStr(r, m.obj, "el");
  t.suggestion = internal::ReadSuggestion(r, m.obj);
  // The quote decides whether there is an anchor at all. A thread with a quote but empty cursors
  // still gets one, and ThreadSpans reports it as detached.
  if (std::optional<std::string> quote = internal::StrOK(r, m.obj, "q")) {
    t.anchor = Anchor{RStr(r, m.obj, "s"), RStr(r, m.obj, "e"),
                      internal::CutRunes(*std::move(quote), kMaxQuoteRunes),
                      internal::CutRunes(RStr(r, m.obj, "b"), kContextRunes, /*from_end=*/true),
                      internal::CutRunes(RStr(r, m.obj, "a"), kContextRunes)};
  }
  t.comments = ReadComments(r, m.obj);
  return t;
}

// Whether each board element is live, read once per call and only when a thread needs it.
class ElementTable {
 public:
  explicit ElementTable(const Reader& r) : r_(r) {}
  bool Live(const std::string& id) {
    if (!live_) {
      live_.emplace();
      for (const canvas::Element& e : CanvasFrom(r_).elements) (*live_)[e.id] = e.Live();
    }
    auto it = live_->find(id);
    // An id the board does not know counts as not live, the same as a deleted element.
    return it != live_->end() && it->second;
  }

 private:
  const Reader& r_;
  std::optional<absl::flat_hash_map<std::string, bool>> live_;
};

base::Result<ObjId> NewThreadMap(Doc& doc, std::string_view thread_id) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult comments, MapObj(doc, kRootObjId, "comments", true));
  return doc.PutObject(comments.obj, thread_id, crdt::ObjType::kMap);
}

base::Result<void> OpenThread(Doc& doc, std::string_view thread_id,
                              const std::optional<Anchor>& anchor, std::string_view element_id,
                              std::string_view comment_id, std::string_view author, int64_t at,
                              std::string_view text) {
  // Cleaned before anything is written, so a refused text leaves no half-made thread behind.
  TAVRY_ASSIGN_OR_RETURN(std::string clean, internal::CleanComment(text));
  TAVRY_ASSIGN_OR_RETURN(ObjId thread, NewThreadMap(doc, thread_id));
  PutStr(doc, thread, "by", author);
  doc.Put(thread, "at", NewInt(at));
  if (!element_id.empty()) PutStr(doc, thread, "el", element_id);
  if (anchor) internal::WriteAnchor(doc, thread, *anchor);
  TAVRY_ASSIGN_OR_RETURN(ObjId items, doc.PutObject(thread, "items", crdt::ObjType::kMap));
  TAVRY_RETURN_IF_ERROR(internal::WriteComment(doc, items, comment_id, author, at, clean));
  CommitComment(doc);
  return {};
}

base::Result<void> Reply(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                         std::string_view author, int64_t at, std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(std::string clean, internal::CleanComment(text));
  std::optional<ObjId> thread = internal::ThreadObj(doc, thread_id);
  if (!thread) return ErrNoSuchThread;
  // Makes "items" when the thread has none, so a reply also works on a thread stored without
  // comments.
  TAVRY_ASSIGN_OR_RETURN(MapObjResult items, MapObj(doc, *thread, "items", true));
  TAVRY_RETURN_IF_ERROR(internal::WriteComment(doc, items.obj, comment_id, author, at, clean));
  CommitComment(doc);
  return {};
}

base::Result<ObjId> FindComment(const Doc& doc, std::string_view thread_id,
                                std::string_view comment_id) {
  std::optional<ObjId> c = internal::CommentObj(doc, thread_id, comment_id);
  if (!c) return ErrNoSuchComment;
  return *c;
}

base::Result<void> Edit(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                        std::string_view text, int64_t at) {
  TAVRY_ASSIGN_OR_RETURN(std::string clean, internal::CleanComment(text));
  TAVRY_ASSIGN_OR_RETURN(ObjId c, FindComment(doc, thread_id, comment_id));
  if (internal::BoolOp(doc, c, "gone").first) return ErrCommentDeleted;
  // Compared after cleaning: an edit that only adds trailing blanks writes nothing and leaves the
  // edited time alone.
  if (internal::StrOp(doc, c, "t").first == clean) return {};
  PutStr(doc, c, "t", clean);
  doc.Put(c, "ed", NewInt(at));
  CommitComment(doc);
  return {};
}

base::Result<void> React(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                         std::string_view person, std::string_view emoji, bool on, int64_t at) {
  if (!IsReaction(emoji)) return ErrNotAReaction;
  TAVRY_ASSIGN_OR_RETURN(ObjId c, FindComment(doc, thread_id, comment_id));
  std::string key = std::string(emoji) + "|" + std::string(person);
  // Every "rx" copy holding the key is collected, because ReadReactions joins the copies and a
  // reaction removed from just one would still show.
  std::vector<ObjId> holding;
  for (ObjId rx : MapObjs(doc, c, "rx")) {
    if (doc.Get(rx, MapProp(key)).ok()) holding.push_back(rx);
  }
  if (!on) {
    for (ObjId rx : holding) TAVRY_RETURN_IF_ERROR(doc.Delete(rx, MapProp(key)));
  } else if (holding.empty()) {
    TAVRY_ASSIGN_OR_RETURN(MapObjResult rx, MapObj(doc, c, "rx", true));
    doc.Put(rx.obj, key, NewInt(at));
  }
  CommitComment(doc);
  return {};
}

// The thread's copy in a new document: its values as read, its passage anchored where it stands
// now in the source (the target's body holds the same text), or left without cursors when it is
// detached or cannot be anchored.
base::Result<void> CopyThread(Doc& target, ObjId comments, const Thread& t, const Span& span) {
  TAVRY_ASSIGN_OR_RETURN(ObjId thread, target.PutObject(comments, t.id, crdt::ObjType::kMap));
  PutStr(target, thread, "by", t.by);
  target.Put(thread, "at", NewInt(t.at));
  if (!t.element.empty()) PutStr(target, thread, "el", t.element);
  if (t.suggestion) TAVRY_RETURN_IF_ERROR(internal::CopySuggestion(target, thread, *t.suggestion));
  if (t.resolved_at > 0) {
    target.Put(thread, "res", NewInt(t.resolved_at));
    PutStr(target, thread, "rby", t.resolved_by);
  }
  if (t.anchor) {
    Anchor a = *t.anchor;
    // The source's cursors are dropped and new ones are made in the target's own body. The quote
    // and its context are kept, so even a detached thread still shows what it was about.
    a.start.clear();
    a.end.clear();
    if (!span.detached) {
      base::Result<Anchor> fresh = NewAnchor(target, span.from, span.to);
      if (fresh.ok()) {
        a.start = fresh->start;
        a.end = fresh->end;
      }
    }
    internal::WriteAnchor(target, thread, a);
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId items, target.PutObject(thread, "items", crdt::ObjType::kMap));
  for (const Comment& c : t.comments) {
    TAVRY_ASSIGN_OR_RETURN(ObjId m, target.PutObject(items, c.id, crdt::ObjType::kMap));
    PutStr(target, m, "by", c.by);
    target.Put(m, "at", NewInt(c.at));
    if (c.edited > 0) target.Put(m, "ed", NewInt(c.edited));
    PutStr(target, m, "t", c.text);
    if (c.gone) target.Put(m, "gone", crdt::NewBool(true));
    // No "rx" map is made for a comment without reactions.
    if (c.reactions.empty()) continue;
    TAVRY_ASSIGN_OR_RETURN(ObjId rx, target.PutObject(m, "rx", crdt::ObjType::kMap));
    for (const Reaction& x : c.reactions) target.Put(rx, x.emoji + "|" + x.by, NewInt(x.at));
  }
  return {};
}

// The target's body must be filled before this runs, since the new cursors are made in it. Spans
// match threads by index, so the list must not be reordered between the two calls. A source
// without threads returns before its body is needed.
base::Result<void> Copy(Doc& target, const Doc& source) {
  std::vector<Thread> threads = Threads(source);
  if (threads.empty()) return {};
  TAVRY_ASSIGN_OR_RETURN(std::vector<Span> spans, ThreadSpans(source, threads));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult comments, MapObj(target, kRootObjId, "comments", true));
  for (size_t i = 0; i < threads.size(); i++) {
    TAVRY_RETURN_IF_ERROR(CopyThread(target, comments.obj, threads[i], spans[i]));
  }
  return {};
}

}  // namespace

// Anchors the code points [from, to) of the body. The range is first clamped to the text: -3 to 99
// in a body of 10 becomes 0 to 10. A range that is empty or lies past the end is refused.
base::Result<Anchor> NewAnchor(const Doc& doc, int64_t from, int64_t to) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  TAVRY_ASSIGN_OR_RETURN(std::string text, doc.Text(body));
  std::u32string runes = textdiff::ToCodePoints(text);
  int64_t n = static_cast<int64_t>(runes.size());
  int64_t f = std::max<int64_t>(from, 0);
  int64_t t = std::min(to, n);
  if (f >= t) return ErrCommentNeedsPassage;
  TAVRY_ASSIGN_OR_RETURN(crdt::Cursor start, doc.GetCursor(body, f, crdt::MoveCursor::kAfter));
  // The end cursor sits on the last character of the passage, not after it, so it exists even when
  // the passage ends the body. ThreadSpans adds the one back.
  TAVRY_ASSIGN_OR_RETURN(crdt::Cursor end, doc.GetCursor(body, t - 1, crdt::MoveCursor::kBefore));
  size_t uf = static_cast<size_t>(f), ut = static_cast<size_t>(t);
  // For 40 to 50 in a body of 100, the quote is 40 to 50, the text before is 8 to 40 and the text
  // after is 50 to 82. The test on `uf` keeps the unsigned subtraction from wrapping near the
  // start. A quote is cut at 500 code points, but the text after it still starts at the true end.
  return Anchor{start.String(), end.String(), Runes(runes, uf, std::min(ut, uf + kMaxQuoteRunes)),
                Runes(runes, uf > kContextRunes ? uf - kContextRunes : 0, uf),
                Runes(runes, ut, std::min(runes.size(), ut + kContextRunes))};
}

std::vector<Thread> Threads(const Reader& r) {
  std::vector<Thread> out;
  absl::flat_hash_set<std::string> seen;
  for (ObjId comments : MapObjs(r, kRootObjId, "comments")) {
    for (const std::string& id : r.Keys(comments)) {
      if (seen.contains(id)) continue;
      std::optional<internal::SubMap> m = internal::SubMapOf(r, comments, id);
      if (!m) continue;
      // Marked only once a map was found, so a scalar under the id in one copy does not hide the
      // thread in a later one.
      seen.insert(id);
      out.push_back(ReadThread(r, id, *m));
    }
  }
  SortByTimeOpId(out);
  return out;
}

// Gives one span per thread, in the same order. An element thread only gets its `detached` flag,
// and a thread with neither element nor anchor keeps the default span. Cursors are collected first
// and resolved in a single call instead of one by one.
base::Result<std::vector<Span>> ThreadSpans(const Doc& doc, const std::vector<Thread>& threads) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(doc));
  std::vector<Span> spans(threads.size());
  ElementTable elements(doc);
  std::vector<crdt::Cursor> cursors;
  std::vector<size_t> queued;
  for (size_t i = 0; i < threads.size(); i++) {
    const Thread& t = threads[i];
    if (!t.element.empty()) {
      spans[i].detached = !elements.Live(t.element);
    } else if (t.anchor) {
      base::Result<crdt::Cursor> s = crdt::CursorFromString(t.anchor->start);
      base::Result<crdt::Cursor> e = crdt::CursorFromString(t.anchor->end);
      // Empty cursors are what CopyThread writes for a passage it could not anchor. Unreadable
      // ones are treated the same: the thread is detached, and the call goes on.
      if (t.anchor->start.empty() || t.anchor->end.empty() || !s.ok() || !e.ok()) {
        spans[i] = Span{0, 0, true};
        continue;
      }
      cursors.push_back(*s);
      cursors.push_back(*e);
      // Each queued thread owns two neighbouring cursors. If threads 0 and 3 are anchored,
      // `queued` is {0, 3}, and places 2 and 3 belong to thread 3.
      queued.push_back(i);
    }
  }
  if (queued.empty()) return spans;
  TAVRY_ASSIGN_OR_RETURN(std::vector<crdt::CursorPlace> places, doc.CursorPlaces(body, cursors));
  for (size_t q = 0; q < queued.size(); q++) {
    const crdt::CursorPlace& s = places[2 * q];
    const crdt::CursorPlace& e = places[2 * q + 1];
    int64_t from = static_cast<int64_t>(s.index);
    // A passage 4 to 9 has its end cursor at 8; while that character is present the end is 9. If
    // the character is gone and both places read 4, the end stays 4, the range is empty, and the
    // thread is detached at 4.
    int64_t end = static_cast<int64_t>(e.index) + (e.present ? 1 : 0);
    spans[queued[q]] = from < end ? Span{from, end, false} : Span{from, from, true};
  }
  return spans;
}

base::Result<void> AddThread(Doc& doc, std::string_view thread_id,
                             const std::optional<Anchor>& anchor, std::string_view comment_id,
                             std::string_view author, int64_t at, std::string_view text) {
  return Settle(doc, OpenThread(doc, thread_id, anchor, "", comment_id, author, at, text));
}

base::Result<void> AddElementThread(Doc& doc, std::string_view thread_id,
                                    std::string_view element_id, std::string_view comment_id,
                                    std::string_view author, int64_t at, std::string_view text) {
  // Refused here because OpenThread takes an empty element id to mean that there is none, and
  // would store a thread tied to nothing.
  if (element_id.empty()) return ErrCommentNeedsPassage;
  return Settle(doc,
                OpenThread(doc, thread_id, std::nullopt, element_id, comment_id, author, at, text));
}

base::Result<void> AddComment(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                              std::string_view author, int64_t at, std::string_view text) {
  return Settle(doc, Reply(doc, thread_id, comment_id, author, at, text));
}

base::Result<void> EditComment(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                               std::string_view text, int64_t at) {
  return Settle(doc, Edit(doc, thread_id, comment_id, text, at));
}

// Keeps the comment's map and marks it gone, so its author, time and place in the thread remain
// while the text is emptied. Deleting it again writes nothing.
base::Result<void> DeleteComment(Doc& doc, std::string_view thread_id,
                                 std::string_view comment_id) {
  TAVRY_ASSIGN_OR_RETURN(ObjId c, FindComment(doc, thread_id, comment_id));
  if (internal::BoolOp(doc, c, "gone").first) return {};
  doc.Put(c, "gone", crdt::NewBool(true));
  PutStr(doc, c, "t", "");
  CommitComment(doc);
  return {};
}

base::Result<void> SetReaction(Doc& doc, std::string_view thread_id, std::string_view comment_id,
                               std::string_view person, std::string_view emoji, bool on,
                               int64_t at) {
  return Settle(doc, React(doc, thread_id, comment_id, person, emoji, on, at));
}

base::Result<void> SetResolved(Doc& doc, std::string_view thread_id, std::string_view person,
                               int64_t at) {
  std::optional<ObjId> thread = internal::ThreadObj(doc, thread_id);
  if (!thread) return ErrNoSuchThread;
  // A positive `at` resolves the thread, and zero or less reopens it. Only a change of state is
  // written, so resolving at 200 a thread resolved at 100 keeps the first time and person.
  if ((at > 0) == (internal::NumOp(doc, *thread, "res").first > 0)) return {};
  doc.Put(*thread, "res", NewInt(at));
  PutStr(doc, *thread, "rby", person);
  CommitComment(doc);
  return {};
}

// Replaces the whole anchor, and gives one to a thread that had none. On a thread with an element
// it does not move the span, since ThreadSpans looks at the element first.
base::Result<void> SetAnchor(Doc& doc, std::string_view thread_id, const Anchor& anchor) {
  std::optional<ObjId> thread = internal::ThreadObj(doc, thread_id);
  if (!thread) return ErrNoSuchThread;
  internal::WriteAnchor(doc, *thread, anchor);
  CommitComment(doc);
  return {};
}

base::Result<void> CopyComments(Doc& target, const Doc& source) {
  return Settle(target, Copy(target, source));
}

}  // namespace tavry::notedoc
