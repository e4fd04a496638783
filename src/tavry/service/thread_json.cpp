/*
 * Turns thread views into JSON for the page and write results into a small record. The writers
 * nest: the threads view writes each thread, and a thread writes its comments and, if it has one,
 * its suggestion. CommentResultOf works on the other path, sorting the error of a write into flags
 * and refusal words before that record is written. The functions keep no state; the key names are
 * what the page relies on.
 */
#include "tavry/service/thread_json.h"

#include <utility>

#include "notedoc/suggestions.h"
#include "reconcile/coordinator/suggestion_flags.h"
#include "reconcile/engine/live_doc.h"

namespace tavry::reconcile {

// The thread must carry a suggestion, as it is dereferenced without a test; the thread writer
// checks this first. The whole thread is passed because the hunks, mayAccept, baseGone and checked
// are kept on it.
void WriteSuggestionJson(base::JsonWriter& w, const ThreadView& t) {
  const SuggestionView& s = *t.suggestion;
  w.BeginObject();
  w.Field("summary", s.summary).Field("batch", s.batch).Field("via", s.via);
  w.Field("hunks", t.hunks);
  w.Field("state", s.state).Field("stateBy", s.state_by).Field("stateAt", s.state_at);
  w.Field("accepted", s.accepted).Field("edited", s.edited);
  w.Field("mayAccept", t.may_accept).Field("baseGone", t.base_gone);
  w.Field("unverified", s.unverified).Field("checked", t.checked);
  std::vector<notedoc::Hunk> hunks;
  // Flags are worked out from the deleted and inserted texts alone; the first member is 0 for
  // every hunk.
  for (const HunkView& h : t.hunks) hunks.push_back({0, h.del, h.ins});
  w.Field("flags", reconcile::SuggestionFlags(hunks));
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ReactionView& r) {
  w.BeginObject().Field("emoji", r.emoji).Field("by", r.by).Field("mine", r.mine).EndObject();
}

void WriteJson(base::JsonWriter& w, const CommentView& c) {
  w.BeginObject();
  w.Field("id", c.id).Field("by", c.by).Field("at", c.at).Field("edited", c.edited);
  w.Field("text", c.text).Field("gone", c.gone).Field("unverified", c.unverified);
  w.Field("mine", c.mine);
  w.Field("reactions", c.reactions);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const HunkView& h) {
  w.BeginObject();
  w.Field("del", h.del).Field("ins", h.ins).Field("before", h.before).Field("after", h.after);
  w.Field("conflict", h.conflict).Field("applied", h.applied);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ThreadView& t) {
  w.BeginObject();
  w.Field("id", t.id).Field("note", t.note).Field("element", t.element);
  w.Field("detached", t.detached).Field("from", t.from).Field("to", t.to);
  w.Field("quote", t.quote).Field("before", t.before).Field("after", t.after);
  w.Field("by", t.by).Field("at", t.at);
  // There is no stored flag: a time of 0 means open, any other value means resolved.
  w.Field("resolved", t.resolved_at != 0).Field("resolvedAt", t.resolved_at);
  w.Field("resolvedBy", t.resolved_by);
  w.Field("comments", t.comments);
  // The key is absent, not null, on a thread without a suggestion.
  if (t.suggestion) {
    w.Key("suggestion");
    WriteSuggestionJson(w, t);
  }
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ThreadsView& v) {
  w.BeginObject().Field("version", v.version).Field("me", v.me).Key("threads").BeginArray();
  for (const ThreadView& t : v.threads) WriteJson(w, t);
  w.EndArray().EndObject();
}

}  // namespace tavry::reconcile

namespace tavry {

void WriteJson(base::JsonWriter& w, const CommentResult& r) {
  w.BeginObject().Field("id", r.id).Field("stale", r.stale).Field("lost", r.lost);
  // Left out when empty, so a successful write answers just id, stale and lost.
  w.FieldUnlessEmpty("refused", r.refused).EndObject();
}

base::Result<CommentResult> CommentResultOf(const base::Result<std::string>& written) {
  if (written.ok()) return CommentResult{*written, false, false, ""};
  const base::Error& err = written.error();
  // Tested in this order: an error may wrap more than one of them.
  const std::pair<const base::Error*, const char*> kRefusals[] = {
      {&app::ErrSuggestionConflict, "conflict"},  {&app::ErrAlreadyDecided, "decided"},
      {&app::ErrSuggestionBaseGone, "base-gone"}, {&app::ErrNotPermitted, "not-permitted"},
      {&notedoc::ErrNothingSuggested, "empty"},
  };
  // Stale and lost come before the refusal words. An error wrapping both ErrPassageMovedPast and
  // ErrNotPermitted therefore answers stale with no word.
  if (base::Is(err, reconcile::ErrPassageMovedPast)) return CommentResult{"", true, false, ""};
  if (base::Is(err, reconcile::ErrUnknownHandle)) return CommentResult{"", false, true, ""};
  for (const auto& [sentinel, word] : kRefusals) {
    if (base::Is(err, *sentinel)) return CommentResult{"", false, false, word};
  }
  // Whatever matched nothing above stays an error of the call instead of becoming a result record.
  return err;
}

}  // namespace tavry
