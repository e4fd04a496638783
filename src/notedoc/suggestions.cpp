/*
 * Turns a proposed text into hunks against its base, keeps them as string keys on a thread's map,
 * reads them back and applies them to a text. Data flows from MakeHunks through HunksJson into the
 * thread's "p" key, returns through ParseHunks in ReadSuggestion, and ends in ApplyHunks. The
 * three public writers are thin: File, Revise and Decide do the work and their result passes
 * through Settle. Those three finish their checks and conversions of input before the first key is
 * written, and commit last. Whether "st" is present is what separates a decided suggestion from an
 * open one.
 */
#include "notedoc/suggestions.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "notedoc/comment_store.h"
#include "notedoc/splices.h"
#include "textdiff/diff.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewInt;
using internal::PutStr;

// The key names must stay in step with ParseHunks, which looks up the same three and falls back to
// 0 or "" for one it does not find.
void WriteJson(base::JsonWriter& w, const Hunk& h) {
  w.BeginObject();
  w.Field("at", h.at).Field("del", h.del).Field("ins", h.ins);
  w.EndObject();
}

namespace {

// Longest run of unchanged code points, inclusive, that still joins two edits: a gap of 32 joins
// them, 33 keeps them apart.
constexpr size_t kMaxGap = 32;

// A stretch of the base text [from, to) and what replaces it.
struct Edit {
  // Code-point offsets into the base text, half open; from == to is a pure insertion.
  size_t from = 0, to = 0;
  std::u32string ins;
};

// Cuts at each "\n\n" from left to right and always returns at least one piece, which may be
// empty: "a\n\n\n\nb" gives "a", "", "b". The pieces are views into `text`, so they must not
// outlive it.
std::vector<std::u32string_view> Paragraphs(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  size_t start = 0;
  for (size_t cut = text.find(U"\n\n"); cut != std::u32string_view::npos;
       cut = text.find(U"\n\n", start)) {
    out.push_back(text.substr(start, cut - start));
    start = cut + 2;
  }
  out.push_back(text.substr(start));
  return out;
}

Hunk MakeHunk(int64_t at, std::u32string_view del, std::u32string_view ins) {
  return Hunk{at, textdiff::ToUTF8(del), textdiff::ToUTF8(ins)};
}

base::Result<std::string> HunksJson(const std::vector<Hunk>& hunks) {
  base::JsonWriter w;
  w.Value(hunks);
  return w.Finish();
}

// nullopt is written as the empty string, not as JSON; ReadSuggestion relies on that to tell "no
// numbers recorded" from a recorded list.
base::Result<std::string> NumbersJson(const std::optional<std::vector<int64_t>>& numbers) {
  if (!numbers) return std::string();
  base::JsonWriter w;
  w.Value(*numbers);
  return w.Finish();
}

// The hunks as stored, or none when they are more, longer or out of the order a writer keeps:
// a suggestion is then judged as one whose base is gone.
std::vector<Hunk> ParseHunks(const std::string& text) {
  // An escape writes a byte of text as at most six; beyond that the texts cannot be in bounds.
  if (text.size() > 6 * internal::kMaxHunkTextBytes + 64 * internal::kMaxHunks) return {};
  // With exceptions switched off, malformed JSON comes back as a discarded value, which is not an
  // array, so it ends as no hunks instead of a throw.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  std::vector<Hunk> out;
  if (!j.is_array() || j.size() > internal::kMaxHunks) return out;
  size_t bytes = 0;
  for (const nlohmann::json& h : j) {
    // One unusable element drops the whole list. The numbers in "ak" are positions in this list,
    // so skipping a single element would shift the meaning of those after it.
    if (!h.is_object()) return {};
    Hunk hunk;
    auto at = h.find("at");
    auto del = h.find("del");
    auto ins = h.find("ins");
    if (at != h.end() && at->is_number_integer()) hunk.at = at->get<int64_t>();
    if (del != h.end() && del->is_string()) hunk.del = del->get<std::string>();
    if (ins != h.end() && ins->is_string()) hunk.ins = ins->get<std::string>();
    // Summed over both sides of the hunks so far, so the limit holds for the list as a whole and
    // not for each hunk.
    bytes += hunk.del.size() + hunk.ins.size();
    // Equal offsets pass, falling ones do not: 3 then 3 is kept, 5 then 3 gives none. ApplyHunks
    // works from the highest number down and needs this order.
    if (hunk.at < 0 || (!out.empty() && hunk.at < out.back().at) ||
        bytes > internal::kMaxHunkTextBytes) {
      return {};
    }
    out.push_back(std::move(hunk));
  }
  return out;
}

// A single element that is not an integer makes the whole list nullopt. Range is not checked here;
// ApplyHunks refuses a number that has no hunk.
std::optional<std::vector<int64_t>> ParseNumbers(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<int64_t> out;
  for (const nlohmann::json& n : j) {
    if (!n.is_number_integer()) return std::nullopt;
    out.push_back(n.get<int64_t>());
  }
  return out;
}

// Blank text returns early as "", so a suggestion without a summary never reaches CleanComment.
base::Result<std::string> CleanSummary(std::string_view text) {
  if (base::TrimSpace(text).empty()) return std::string();
  return internal::CleanComment(text);
}

// Writes the full set of six keys on each call, with "" for what does not apply, so that a later
// decision leaves no value of an earlier one behind. "ed" is read back as true when it is not
// empty.
base::Result<void> WriteState(Doc& doc, ObjId thread, std::string_view state,
                              std::string_view person, int64_t at, bool edited,
                              std::string_view accept_heads, std::string_view accepted) {
  PutStr(doc, thread, "st", state);
  PutStr(doc, thread, "sby", person);
  PutStr(doc, thread, "ah", accept_heads);
  PutStr(doc, thread, "ak", accepted);
  PutStr(doc, thread, "ed", edited ? "1" : "");
  doc.Put(thread, "sat", NewInt(at));
  return {};
}

base::Result<ObjId> SuggestionThread(const Doc& doc, std::string_view thread_id) {
  std::optional<ObjId> thread = internal::ThreadObj(doc, thread_id);
  if (!thread) return ErrNoSuchThread;
  if (RStr(doc, *thread, "k") != "sug") return ErrNotASuggestion;
  return *thread;
}

// The empty-hunk check, the summary and the JSON come before the first change to the document, so
// a refusal there leaves it untouched.
base::Result<void> File(Doc& doc, std::string_view thread_id, const std::optional<Anchor>& anchor,
                        std::string_view comment_id, std::string_view author, int64_t at,
                        const ProposedEdit& edit) {
  if (edit.hunks.empty()) return ErrNothingSuggested;
  TAVRY_ASSIGN_OR_RETURN(std::string summary, CleanSummary(edit.summary));
  TAVRY_ASSIGN_OR_RETURN(std::string p, HunksJson(edit.hunks));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult comments, MapObj(doc, kRootObjId, "comments", true));
  TAVRY_ASSIGN_OR_RETURN(ObjId thread, doc.PutObject(comments.obj, thread_id, crdt::ObjType::kMap));
  PutStr(doc, thread, "by", author);
  PutStr(doc, thread, "k", "sug");
  PutStr(doc, thread, "bs", edit.base);
  PutStr(doc, thread, "p", p);
  PutStr(doc, thread, "sm", summary);
  PutStr(doc, thread, "bt", edit.batch);
  // Unlike "bt", which is stored even when empty, "via" is left out; ReadSuggestion tests for its
  // presence and then reports one operation fewer.
  if (!edit.via.empty()) PutStr(doc, thread, "via", edit.via);
  doc.Put(thread, "at", NewInt(at));
  if (anchor) internal::WriteAnchor(doc, thread, *anchor);
  // The items map is made even when there is no summary to put in it.
  TAVRY_ASSIGN_OR_RETURN(ObjId items, doc.PutObject(thread, "items", crdt::ObjType::kMap));
  if (!summary.empty()) {
    TAVRY_RETURN_IF_ERROR(internal::WriteComment(doc, items, comment_id, author, at, summary));
  }
  internal::CommitComment(doc);
  return {};
}

// The author's earliest comment in the thread's winning items map: the one a summary lives in.
std::optional<std::string> SummaryComment(const Doc& doc, ObjId thread, const std::string& author) {
  std::optional<internal::SubMap> items = internal::SubMapOf(doc, thread, "items");
  if (!items) return std::nullopt;
  std::optional<std::string> best;
  int64_t best_at = 0;
  for (const std::string& id : doc.Keys(items->obj)) {
    std::optional<internal::SubMap> c = internal::SubMapOf(doc, items->obj, id);
    if (!c || RStr(doc, c->obj, "by") != author) continue;
    int64_t at = internal::NumOp(doc, c->obj, "at").first;
    // The strict comparison keeps the first key met in doc.Keys order when two comments carry the
    // same time.
    if (!best || at < best_at) {
      best = id;
      best_at = at;
    }
  }
  return best;
}

// Replaces "bs", "p", "sm" and the anchor; "k", "bt", "via" and a decision already recorded keep
// their values. The comment is written under the thread's own "by", since the caller passes no
// author.
base::Result<void> Revise(Doc& doc, std::string_view thread_id, const std::optional<Anchor>& anchor,
                          std::string_view comment_id, int64_t at, std::string_view base,
                          const std::vector<Hunk>& hunks, std::string_view summary_text) {
  if (hunks.empty()) return ErrNothingSuggested;
  TAVRY_ASSIGN_OR_RETURN(ObjId thread, SuggestionThread(doc, thread_id));
  TAVRY_ASSIGN_OR_RETURN(std::string summary, CleanSummary(summary_text));
  TAVRY_ASSIGN_OR_RETURN(std::string p, HunksJson(hunks));
  std::string author = RStr(doc, thread, "by");
  PutStr(doc, thread, "bs", base);
  PutStr(doc, thread, "p", p);
  PutStr(doc, thread, "sm", summary);
  if (anchor) {
    internal::WriteAnchor(doc, thread, *anchor);
  } else {
    // Dropping the anchor means deleting its keys one by one, since a key left from the earlier
    // anchor would still be read. StrOK limits the deletes to keys that are there.
    for (std::string_view key : {"s", "e", "q", "b", "a"}) {
      if (internal::StrOK(doc, thread, key)) {
        TAVRY_RETURN_IF_ERROR(doc.Delete(thread, MapProp(std::string(key))));
      }
    }
  }
  // An empty summary clears "sm" above but leaves the author's earlier comment standing.
  if (!summary.empty()) {
    if (std::optional<std::string> id = SummaryComment(doc, thread, author)) {
      std::optional<ObjId> c = internal::CommentObj(doc, thread_id, *id);
      // Sending the same summary again neither rewrites the comment nor stamps it as edited.
      if (c && internal::StrOp(doc, *c, "t").first != summary) {
        PutStr(doc, *c, "t", summary);
        doc.Put(*c, "ed", NewInt(at));
      }
    } else {
      // This is the one path that uses `comment_id`; when the author already has a comment, that
      // one keeps its id.
      TAVRY_ASSIGN_OR_RETURN(MapObjResult items, MapObj(doc, thread, "items", true));
      TAVRY_RETURN_IF_ERROR(
          internal::WriteComment(doc, items.obj, comment_id, author, at, summary));
    }
  }
  internal::CommitComment(doc);
  return {};
}

// `state` is stored as given, and `accepted` is not compared with the thread's hunks.
base::Result<void> Decide(Doc& doc, std::string_view thread_id, std::string_view state,
                          std::string_view person, int64_t at, bool edited,
                          std::string_view accept_heads,
                          const std::optional<std::vector<int64_t>>& accepted) {
  TAVRY_ASSIGN_OR_RETURN(ObjId thread, SuggestionThread(doc, thread_id));
  TAVRY_ASSIGN_OR_RETURN(std::string ak, NumbersJson(accepted));
  TAVRY_RETURN_IF_ERROR(WriteState(doc, thread, state, person, at, edited, accept_heads, ak));
  internal::CommitComment(doc);
  return {};
}

}  // namespace

namespace internal {

std::vector<notedoc::Hunk> SplitParagraphs(int64_t at, std::u32string_view del,
                                           std::u32string_view ins) {
  std::vector<std::u32string_view> d = Paragraphs(del), i = Paragraphs(ins);
  // Paragraphs are paired by position, which needs equal counts; otherwise the stretch stays one
  // hunk, as for "one\n\ntwo" against "ONE TWO" (2 against 1).
  if (d.size() <= 1 || d.size() != i.size()) return {MakeHunk(at, del, ins)};
  std::vector<notedoc::Hunk> out;
  for (size_t k = 0; k < d.size(); k++) {
    if (d[k] != i[k]) out.push_back(MakeHunk(at, d[k], i[k]));
    // Advances for unchanged paragraphs too, by the length on the deleted side, because offsets
    // refer to the base; the 2 is the blank line cut out. With `at` 0 and "one\n\ntwo", the second
    // paragraph starts at 0 + 3 + 2 = 5.
    at += static_cast<int64_t>(d[k].size()) + 2;
  }
  return out;
}

// Reads what File and WriteState store and also gathers the operation behind each value. A thread
// of another kind gives nullopt; unreadable hunks still give a suggestion, with an empty list.
std::optional<Suggestion> ReadSuggestion(const Reader& r, ObjId thread) {
  auto [kind, kind_op] = StrOp(r, thread, "k");
  if (kind != "sug") return std::nullopt;
  Suggestion s;
  auto [p, p_op] = StrOp(r, thread, "p");
  s.proposal_ops = {kind_op, p_op};
  s.hunks = ParseHunks(p);
  for (auto [key, field] : {std::pair{"bs", &s.base}, {"sm", &s.summary}, {"bt", &s.batch}}) {
    auto [value, op] = StrOp(r, thread, key);
    *field = std::move(value);
    s.proposal_ops.push_back(op);
  }
  if (StrOK(r, thread, "via")) {
    auto [via, op] = StrOp(r, thread, "via");
    s.via = std::move(via);
    s.proposal_ops.push_back(op);
  }
  // Returning here leaves state_ops as nullopt, the mark of an open suggestion that CopySuggestion
  // checks.
  if (!StrOK(r, thread, "st")) return s;
  std::vector<crdt::ExId> ops;
  std::string ak, ed;
  for (auto [key, field] : {std::pair{"st", &s.state},
                            {"sby", &s.state_by},
                            {"ah", &s.accept_heads},
                            {"ak", &ak},
                            {"ed", &ed}}) {
    auto [value, op] = StrOp(r, thread, key);
    *field = std::move(value);
    ops.push_back(op);
  }
  auto [sat, sat_op] = NumOp(r, thread, "sat");
  s.state_at = sat;
  ops.push_back(sat_op);
  s.state_ops = std::move(ops);
  s.edited = !ed.empty();
  if (!ak.empty()) s.accepted = ParseNumbers(ak);
  return s;
}

// Writes the same keys as File and WriteState onto a thread the caller has already made; author,
// time, anchor, comments and the commit are left to the caller.
base::Result<void> CopySuggestion(Doc& doc, ObjId thread, const Suggestion& s) {
  base::JsonWriter w;
  // The list can be empty here although File refuses that, since ParseHunks returns none for input
  // it cannot use. ParseHunks reads both a null and an empty array as no hunks.
  w.Value(base::NullIfEmpty(s.hunks));
  TAVRY_ASSIGN_OR_RETURN(std::string p, w.Finish());
  PutStr(doc, thread, "k", "sug");
  PutStr(doc, thread, "bs", s.base);
  PutStr(doc, thread, "p", p);
  PutStr(doc, thread, "sm", s.summary);
  PutStr(doc, thread, "bt", s.batch);
  if (!s.via.empty()) PutStr(doc, thread, "via", s.via);
  if (!s.state_ops) return {};
  TAVRY_ASSIGN_OR_RETURN(std::string ak, NumbersJson(s.accepted));
  return WriteState(doc, thread, s.state, s.state_by, s.state_at, s.edited, s.accept_heads, ak);
}

}  // namespace internal

std::vector<Hunk> MakeHunks(std::string_view base, std::string_view proposed) {
  std::vector<Edit> edits;
  // How much the earlier splices lengthened the text. Splice positions count in the text those
  // splices made; subtracting this gives base offsets. "cat" to "cut" has splices {1, 1, ""} and
  // {1, 0, "u"}: the first gives [1, 2) and shift -1, the second 1 + 1 = 2, an insertion at [2,
  // 2).
  int64_t shift = 0;
  for (const Splice& s : ComputeSplices(base, proposed)) {
    int64_t from = static_cast<int64_t>(s.pos) - shift;
    std::u32string ins = textdiff::ToCodePoints(s.ins);
    edits.push_back(Edit{static_cast<size_t>(from), static_cast<size_t>(from) + s.del, ins});
    shift += static_cast<int64_t>(ins.size()) - static_cast<int64_t>(s.del);
  }
  std::vector<Hunk> out;
  if (edits.empty()) return out;
  // Only the stretch from the first edit to the end of the last is read as code points: the
  // untouched ends of a long note are passed over byte by byte, which each check of a suggestion
  // would otherwise pay for in full.
  const size_t first = edits.front().from;
  const size_t first_byte = base::ByteOfRune(base, first);
  const std::string_view touched = base.substr(first_byte);
  const std::u32string text =
      textdiff::ToCodePoints(touched.substr(0, base::ByteOfRune(touched, edits.back().to - first)));
  // Takes base offsets and returns a view into `text`, which begins at `first`; valid only between
  // the first edit and the end of the last.
  auto stretch = [&](size_t from, size_t to) {
    return std::u32string_view(text).substr(from - first, to - from);
  };
  // Folds following edits into a group while the gap allows it. For "cat" to "cut" the gap between
  // [1, 2) and [2, 2) is empty, so both become one hunk {1, "a", "u"}.
  for (size_t i = 0; i < edits.size();) {
    Edit group = edits[i++];
    while (i < edits.size()) {
      std::u32string_view gap = stretch(group.to, edits[i].from);
      if (gap.size() > kMaxGap || gap.find(U"\n\n") != std::u32string_view::npos) break;
      // The widened range now covers the unchanged gap as well, so its text has to be put back as
      // part of the replacement.
      group.ins += gap;
      group.ins += edits[i].ins;
      group.to = edits[i].to;
      i++;
    }
    for (Hunk& h : internal::SplitParagraphs(static_cast<int64_t>(group.from),
                                             stretch(group.from, group.to), group.ins)) {
      out.push_back(std::move(h));
    }
  }
  return out;
}

base::Result<std::string> ApplyHunks(std::string_view text, const std::vector<Hunk>& hunks,
                                     const std::optional<std::vector<int64_t>>& chosen) {
  std::vector<int64_t> order;
  if (chosen) {
    order = *chosen;
  } else {
    // nullopt means every hunk, while an empty list chooses none and returns the text unchanged in
    // content.
    for (size_t k = 0; k < hunks.size(); k++) order.push_back(static_cast<int64_t>(k));
  }
  // Sorting through reverse iterators gives descending order. Replacing from the back keeps the
  // offsets of the hunks still to come valid, whatever the lengths of the replacements.
  std::sort(order.rbegin(), order.rend());
  std::u32string runes = textdiff::ToCodePoints(text);
  // Start of the hunk applied last; the next one must end at or before it. The first value lies
  // past the end, so the first hunk is bounded by the text alone.
  int64_t limit = static_cast<int64_t>(runes.size()) + 1;
  for (int64_t k : order) {
    if (k < 0 || k >= static_cast<int64_t>(hunks.size())) return ErrHunkMoved;
    const Hunk& h = hunks[static_cast<size_t>(k)];
    std::u32string del = textdiff::ToCodePoints(h.del);
    int64_t d = static_cast<int64_t>(del.size());
    int64_t n = static_cast<int64_t>(runes.size());
    // Compared as d > n - at so that a huge offset cannot overflow.
    if (h.at < 0 || h.at > n || d > n - h.at || d > limit - h.at) return ErrHunkMoved;
    size_t at = static_cast<size_t>(h.at);
    // The text must match exactly; there is no search nearby. Work done so far is in a local copy,
    // so a refusal hands out nothing half applied.
    if (runes.compare(at, del.size(), del) != 0) return ErrHunkMoved;
    runes.replace(at, del.size(), textdiff::ToCodePoints(h.ins));
    // With {0, "aa b"} and {3, "bb"}, the second is applied first and sets this to 3; the first
    // then needs 4 code points where 3 - 0 are left, and is refused.
    limit = h.at;
  }
  return textdiff::ToUTF8(runes);
}

base::Result<void> AddSuggestionVia(Doc& doc, std::string_view thread_id,
                                    const std::optional<Anchor>& anchor,
                                    std::string_view comment_id, std::string_view author,
                                    int64_t at, const ProposedEdit& edit) {
  return Settle(doc, File(doc, thread_id, anchor, comment_id, author, at, edit));
}

base::Result<void> SetSuggestionPatch(Doc& doc, std::string_view thread_id,
                                      const std::optional<Anchor>& anchor,
                                      std::string_view comment_id, int64_t at,
                                      std::string_view base, const std::vector<Hunk>& hunks,
                                      std::string_view summary) {
  return Settle(doc, Revise(doc, thread_id, anchor, comment_id, at, base, hunks, summary));
}

base::Result<void> SetSuggestionState(Doc& doc, std::string_view thread_id, std::string_view state,
                                      std::string_view person, int64_t at, bool edited,
                                      std::string_view accept_heads,
                                      const std::optional<std::vector<int64_t>>& accepted) {
  return Settle(doc, Decide(doc, thread_id, state, person, at, edited, accept_heads, accepted));
}

}  // namespace tavry::notedoc
