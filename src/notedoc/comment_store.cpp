/*
 * Reads and writes the small maps that comment threads are stored in. Readers go through Winning
 * and turn a missing key or a value of the wrong shape into an empty result, so callers need no
 * error path for odd data. Lookups by id walk the concurrent copies of a map until one holds the
 * id. The writers only put values; CommitComment is a separate last step, so one commit can cover
 * several writes.
 */
#include "notedoc/comment_store.h"

#include "base/trim_space.h"
#include "notedoc/note.h"
#include "textdiff/diff.h"

namespace tavry::notedoc::internal {

using crdt::MapProp;
using crdt::NewInt;
using crdt::NewStr;

namespace {

// Turns a failed read into nullopt, so an error and an absent key look the same to the readers
// below.
std::optional<crdt::ValueWithId> Winning(const Reader& r, ObjId m, std::string_view key) {
  base::Result<crdt::ValueWithId> got = r.Get(m, MapProp(std::string(key)));
  if (!got.ok()) return std::nullopt;
  return *std::move(got);
}

}  // namespace

std::string CutRunes(std::string text, size_t max, bool from_end) {
  // A byte per code point at the least: shorter texts need no decoding.
  if (text.size() <= max) return text;
  std::u32string runes = textdiff::ToCodePoints(text);
  // "añb" is 4 bytes but 3 code points, so with `max` 3 it passes the byte test above and is still
  // returned whole. "abcde" with `max` 2 gives "ab", or "de" with `from_end`.
  if (runes.size() <= max) return text;
  return textdiff::ToUTF8(from_end ? std::u32string_view(runes).substr(runes.size() - max)
                                   : std::u32string_view(runes).substr(0, max));
}

std::optional<SubMap> SubMapOf(const Reader& r, ObjId m, std::string_view key) {
  std::optional<crdt::ValueWithId> got = Winning(r, m, key);
  if (!got || !got->value.is_object) return std::nullopt;
  return SubMap{ObjOf(got->id), got->id};
}

std::optional<std::string> StrOK(const Reader& r, ObjId m, std::string_view key) {
  std::optional<crdt::ValueWithId> got = Winning(r, m, key);
  if (!got || got->value.is_object) return std::nullopt;
  const crdt::ScalarValue& s = got->value.scalar;
  return std::string(s.Str());
}

std::pair<std::string, crdt::ExId> StrOp(const Reader& r, ObjId m, std::string_view key) {
  std::optional<crdt::ValueWithId> got = Winning(r, m, key);
  if (!got || got->value.is_object) return {};
  const crdt::ScalarValue& s = got->value.scalar;
  return {std::string(s.Str()), got->id};
}

std::pair<int64_t, crdt::ExId> NumOp(const Reader& r, ObjId m, std::string_view key) {
  std::optional<crdt::ValueWithId> got = Winning(r, m, key);
  if (!got || got->value.is_object) return {};
  return {got->value.scalar.Int(), got->id};
}

// Only a stored true counts; a number or string under the key reads as false but still comes with
// its op.
std::pair<bool, crdt::ExId> BoolOp(const Reader& r, ObjId m, std::string_view key) {
  std::optional<crdt::ValueWithId> got = Winning(r, m, key);
  if (!got || got->value.is_object) return {};
  return {got->value.scalar.Type() == crdt::ScalarType::kTrue, got->id};
}

std::optional<ObjId> ThreadObj(const Reader& r, std::string_view thread_id) {
  for (ObjId comments : MapObjs(r, kRootObjId, "comments")) {
    // A copy that lacks the id, or holds a scalar under it, is passed over and the next one is
    // tried.
    if (std::optional<SubMap> t = SubMapOf(r, comments, thread_id)) return t->obj;
  }
  return std::nullopt;
}

std::optional<ObjId> CommentObj(const Reader& r, std::string_view thread_id,
                                std::string_view comment_id) {
  std::optional<ObjId> thread = ThreadObj(r, thread_id);
  if (!thread) return std::nullopt;
  for (ObjId items : MapObjs(r, *thread, "items")) {
    if (std::optional<SubMap> c = SubMapOf(r, items, comment_id)) return c->obj;
  }
  return std::nullopt;
}

base::Result<std::string> CleanComment(std::string_view text) {
  std::string out = NormalizeText(text);
  // Cuts blanks at the end but only line feeds at the start, so "\n  hi \n" becomes "  hi" and a
  // first line keeps its indent.
  size_t end = out.find_last_not_of(" \t\n");
  out.erase(end == std::string::npos ? 0 : end + 1);
  out.erase(0, out.find_first_not_of('\n'));
  std::u32string runes = textdiff::ToCodePoints(out);
  bool blank = true;
  // Catches text made only of white space other than the space, tab and line feed cut above; empty
  // text counts as blank too.
  for (char32_t c : runes) blank = blank && base::IsSpace(c);
  if (blank) return ErrCommentNeedsText;
  if (runes.size() > kMaxCommentRunes) return textdiff::ToUTF8(runes.substr(0, kMaxCommentRunes));
  return out;
}

void PutStr(Doc& doc, ObjId m, std::string_view key, std::string_view value) {
  doc.Put(m, key, NewStr(std::string(value)));
}

// Writes all five keys, empty ones included, so nothing of an earlier anchor is left beside the
// new one.
void WriteAnchor(Doc& doc, ObjId thread, const Anchor& anchor) {
  PutStr(doc, thread, "s", anchor.start);
  PutStr(doc, thread, "e", anchor.end);
  PutStr(doc, thread, "q", anchor.quote);
  PutStr(doc, thread, "b", anchor.before);
  PutStr(doc, thread, "a", anchor.after);
}

// Stores the text as given: cleaning it beforehand and committing afterwards are the caller's
// part.
base::Result<void> WriteComment(Doc& doc, ObjId items, std::string_view comment_id,
                                std::string_view author, int64_t at, std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(ObjId c, doc.PutObject(items, comment_id, crdt::ObjType::kMap));
  PutStr(doc, c, "by", author);
  doc.Put(c, "at", NewInt(at));
  PutStr(doc, c, "t", text);
  return {};
}

void CommitComment(Doc& doc) { doc.Commit("comment", CommitTime()); }

}  // namespace tavry::notedoc::internal
