/*
 * Turns the threads kept in a note's document into plain view structs, checking claimed authors
 * against op signers on the way. JudgedThread does the main pass, and ViewOfThread reuses it with
 * an empty signer table so that each claim stands as recorded. The suggestion's decision is
 * settled afterwards by ShowDecision or HideDecision. JudgeSuggestion comes after that, because it
 * reads the state to tell whether the suggestion is open and fills in hunk rows that HideDecision
 * would rebuild.
 */
#include "reconcile/coordinator/notes/thread_views.h"

#include <algorithm>

#include "textdiff/diff.h"

namespace tavry::reconcile {
namespace {

constexpr size_t kContext = 32;

// Tells whether accepting took hunk `i`. With `accepted` holding 0 and 2, hunk 1 was not taken; a
// missing or empty list means all were. After an edited acceptance none counts as taken, since the
// reviewer's text went in instead of the hunks as proposed.
bool Taken(const SuggestionView& s, size_t i) {
  if (s.state != "accepted" || s.edited) return false;
  if (!s.accepted || s.accepted->empty()) return true;
  return std::find(s.accepted->begin(), s.accepted->end(), static_cast<int64_t>(i)) !=
         s.accepted->end();
}

// Rebuilds the rows from nothing, so context and conflicts set earlier are lost. Row `i` always
// stands for hunk `i`, which JudgeSuggestion relies on.
void FillHunks(ThreadView& v) {
  v.hunks.clear();
  if (!v.suggestion) return;
  for (size_t i = 0; i < v.suggestion->hunks.size(); ++i) {
    const notedoc::Hunk& h = v.suggestion->hunks[i];
    v.hunks.push_back(HunkView{h.del, h.ins, "", "", false, Taken(*v.suggestion, i)});
  }
}

std::string Slice(const std::u32string& text, size_t from, size_t to) {
  // `from` is cut to the text first, because std::clamp needs its lower bound not to exceed the
  // upper one. For a text of 10 code points, 8 to 40 becomes 8 to 10 and gives the last two.
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  return textdiff::ToUTF8(std::u32string_view(text).substr(from, to - from));
}

// The signer of `op` when it is known and is not the person `claimed`.
const std::string* OtherSigner(const crdt::ExId& op, std::string_view claimed,
                               const ClaimJudge& judge) {
  auto it = judge.signers.find(OpKey(op));
  // An unknown signer gives null just as a matching one does: a claim is doubted only on evidence
  // against it. The pointer otherwise returned points into `judge.signers` and lasts no longer
  // than that entry.
  if (it == judge.signers.end() || judge.same(it->second, claimed)) return nullptr;
  return &it->second;
}

bool Mine(std::string_view by, const ClaimJudge& judge) {
  // Empty ids are ruled out first, so a comment without an author is not taken for that of a
  // reader without an id.
  return !judge.me.empty() && !by.empty() && judge.same(by, judge.me);
}

CommentView JudgedComment(const notedoc::Comment& c, const ClaimJudge& judge) {
  CommentView v{c.id, c.by, c.at, c.edited, c.text, c.gone, false, false, {}};
  // One foreign signature among the three ops is enough to mark the comment, and `mine` is worked
  // out after this loop because it depends on the outcome.
  for (const crdt::ExId* op : {&c.made, &c.text_op, &c.gone_op}) {
    if (OtherSigner(*op, c.by, judge) != nullptr) v.unverified = true;
  }
  v.mine = !v.unverified && Mine(c.by, judge);
  v.reactions = ReactionViews(c.reactions, judge);
  return v;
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
  // With no signers OtherSigner finds nobody, so nothing is replaced, dropped or marked.
  // ClaimJudge holds references to these two locals, which is fine as the view returned keeps
  // copies.
  const Signers none;
  const SamePersonTest equal = [](std::string_view a, std::string_view b) { return a == b; };
  return JudgedThread(t, span, ClaimJudge{none, equal, me}, note_hex);
}

ThreadView JudgedThread(const notedoc::Thread& t, const notedoc::Span& span,
                        const ClaimJudge& judge, const std::string& note_hex) {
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
  // The signer is looked up only for a resolved thread; otherwise an open one could end up showing
  // a resolver.
  if (t.resolved_at > 0) {
    if (const std::string* signer = OtherSigner(t.resolved_op, t.resolved_by, judge)) {
      v.resolved_by = *signer;
    }
  }
  v.comments.reserve(t.comments.size());
  for (const notedoc::Comment& c : t.comments) v.comments.push_back(JudgedComment(c, judge));
  if (t.suggestion) {
    v.suggestion = ViewOfDocSuggestion(*t.suggestion, t.by);
    for (const crdt::ExId& op : t.suggestion->proposal_ops) {
      if (OtherSigner(op, t.by, judge) != nullptr) v.suggestion->unverified = true;
    }
    // Must follow the copying of the suggestion, as the rows take their `applied` from its state
    // and accepted list.
    FillHunks(v);
  }
  return v;
}

std::vector<ReactionView> ReactionViews(const std::vector<notedoc::Reaction>& reactions,
                                        const ClaimJudge& judge) {
  std::vector<ReactionView> out;
  // Walking the fixed list on the outside gives the groups their order, whatever order the
  // reactions came in. A reaction whose emoji is not in the list appears in no group.
  for (std::string_view emoji : notedoc::kReactions) {
    ReactionView group{std::string(emoji), {}, false};
    for (const notedoc::Reaction& r : reactions) {
      if (r.emoji != emoji || OtherSigner(r.op, r.by, judge) != nullptr) continue;
      group.by.push_back(r.by);
      group.mine = group.mine || Mine(r.by, judge);
    }
    if (!group.by.empty()) out.push_back(std::move(group));
  }
  return out;
}

void ShowDecision(ThreadView& view, const SignedState& signed_state) {
  if (!view.suggestion) return;
  view.suggestion->state_by = UserHex(signed_state.by.user);
}

void HideDecision(ThreadView& view) {
  if (!view.suggestion) return;
  SuggestionView& s = *view.suggestion;
  s.state.clear();
  s.state_by.clear();
  s.state_at = 0;
  s.accepted.reset();
  s.edited = false;
  s.accept_version.clear();
  // With the state cleared, Taken is false for every hunk, so rows that showed as applied through
  // the acceptance no longer do.
  FillHunks(view);
}

void JudgeSuggestion(ThreadView& view, const SuggestionCheck& check) {
  if (!view.suggestion) return;
  view.checked = true;
  view.base_gone = check.stale;
  const bool open = view.suggestion->state.empty();
  const std::u32string base = textdiff::ToCodePoints(check.base_body);
  const std::vector<notedoc::Hunk>& hunks = view.suggestion->hunks;
  for (size_t i = 0; i < hunks.size() && i < view.hunks.size(); ++i) {
    const notedoc::Hunk& h = hunks[i];
    HunkView& hv = view.hunks[i];
    const size_t len = textdiff::ToCodePoints(h.del).size();
    // Offsets and lengths count code points, hence the converted base. A hunk at 40 that deletes 5
    // gets 8 to 40 before it and 45 to 77 after it; one at 10 gets 0 to 10 before it. A hunk that
    // does not fit the base keeps empty context.
    if (!check.stale && h.at >= 0 && static_cast<size_t>(h.at) + len <= base.size()) {
      const size_t at = static_cast<size_t>(h.at);
      hv.before = Slice(base, at > kContext ? at - kContext : 0, at);
      hv.after = Slice(base, at + len, at + len + kContext);
    }
    // A decided suggestion gets context but no conflicts, and its `applied` stays as the decision
    // set it.
    if (!open || i >= check.conflicts.size()) continue;
    hv.conflict = check.conflicts[i];
    hv.applied = hv.applied || check.applied[i];
  }
}

}  // namespace tavry::reconcile
