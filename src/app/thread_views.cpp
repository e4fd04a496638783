/*
 * Turns a thread kept in the note's document into the view an editor shows, in two passes.
 * ViewOfThread copies what is stored and leaves each hunk's context empty; JudgeSuggestion then
 * fills that in from a check of the note. The second pass pairs hunks by index, so it relies on
 * the view's two hunk lists keeping the same order.
 */
#include "app/thread_views.h"

#include <algorithm>

#include "textdiff/diff.h"

namespace tavry::app {
namespace {

constexpr size_t kContext = 32;

std::vector<ReactionView> GroupReactions(const std::vector<notedoc::Reaction>& reactions,
                                         std::string_view me) {
  std::vector<ReactionView> out;
  for (const notedoc::Reaction& r : reactions) {
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const ReactionView& v) { return v.emoji == r.emoji; });
    // Groups stand in order of first use, and insert's result keeps `it` valid if the vector
    // reallocates.
    if (it == out.end()) it = out.insert(out.end(), ReactionView{r.emoji, {}, false});
    it->by.push_back(r.by);
    if (!me.empty() && r.by == me) it->mine = true;
  }
  return out;
}

// An absent or empty list means every hunk was taken; with accepted = {0, 2}, hunk 1 was not. An
// edited suggestion claims none.
bool Taken(const SuggestionView& s, size_t i) {
  if (s.state != "accepted" || s.edited) return false;
  if (!s.accepted || s.accepted->empty()) return true;
  return std::find(s.accepted->begin(), s.accepted->end(), static_cast<int64_t>(i)) !=
         s.accepted->end();
}

std::string Slice(const std::u32string& text, size_t from, size_t to) {
  // Clamped first, since std::clamp needs from ≤ size: of 10 code points, 8 to 40 gives the last
  // two and 12 to 44 gives nothing.
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  return textdiff::ToUTF8(std::u32string_view(text).substr(from, to - from));
}

}  // namespace

SuggestionView ViewOfDocSuggestion(const notedoc::Suggestion& s, const std::string& by) {
  SuggestionView v;
  v.author = by;
  v.base = s.base;
  v.summary = s.summary;
  v.batch = s.batch;
  v.via = s.via;
  v.hunks = s.hunks;
  v.state = s.state;
  v.state_by = s.state_by;
  v.state_at = s.state_at;
  v.accepted = s.accepted;
  v.edited = s.edited;
  v.accept_version = s.accept_heads;
  return v;
}

ThreadView ViewOfThread(const notedoc::Thread& t, const notedoc::Span& span, std::string_view me,
                        const std::string& note_hex) {
  ThreadView v;
  v.id = t.id;
  v.note = note_hex;
  v.element = t.element;
  v.detached = span.detached;
  v.from = span.from;
  v.to = span.to;
  if (t.anchor) {
    v.quote = t.anchor->quote;
    v.before = t.anchor->before;
    v.after = t.anchor->after;
  }
  v.by = t.by;
  v.at = t.at;
  v.resolved_at = t.resolved_at;
  v.resolved_by = t.resolved_by;
  v.comments.reserve(t.comments.size());
  for (const notedoc::Comment& c : t.comments) {
    v.comments.push_back(CommentView{c.id, c.by, c.at, c.edited, c.text, c.gone,
                                     !me.empty() && c.by == me, GroupReactions(c.reactions, me)});
  }
  if (t.suggestion) {
    // Set before the loop, because Taken reads the state and accepted list from it.
    v.suggestion = ViewOfDocSuggestion(*t.suggestion, t.by);
    for (size_t i = 0; i < t.suggestion->hunks.size(); ++i) {
      const notedoc::Hunk& h = t.suggestion->hunks[i];
      v.hunks.push_back(HunkView{h.del, h.ins, "", "", false, Taken(*v.suggestion, i)});
    }
  }
  return v;
}

void JudgeSuggestion(ThreadView& view, const reconcile::SuggestionCheck& check) {
  if (!view.suggestion) return;
  view.base_gone = check.stale;
  const bool open = view.suggestion->state.empty();
  const std::u32string base = textdiff::ToCodePoints(check.base_body);
  const std::vector<notedoc::Hunk>& hunks = view.suggestion->hunks;
  for (size_t i = 0; i < hunks.size() && i < view.hunks.size(); ++i) {
    const notedoc::Hunk& h = hunks[i];
    HunkView& hv = view.hunks[i];
    const size_t at = static_cast<size_t>(std::max<int64_t>(h.at, 0));
    const size_t len = textdiff::ToCodePoints(h.del).size();
    // The test stops the unsigned subtraction from wrapping near the start. With at = 50 and len =
    // 5 the context is 18 to 50 and 55 to 87.
    hv.before = Slice(base, at > kContext ? at - kContext : 0, at);
    hv.after = Slice(base, at + len, at + len + kContext);
    // A closed suggestion still gets its context, but its applied flags stay as Taken set them.
    if (!open || i >= check.conflicts.size()) continue;
    hv.conflict = check.conflicts[i];
    hv.applied = hv.applied || check.applied[i];
  }
}

}  // namespace tavry::app
