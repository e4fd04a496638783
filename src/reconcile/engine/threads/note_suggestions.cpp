// Suggestions proposed, withdrawn and declined as comment writes, and checked against the note.
#include "reconcile/engine/threads/note_suggestions.h"

#include <mutex>

#include "base/clock.h"
#include "notedoc/note.h"
#include "notedoc/suggestions.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/threads/passages.h"
#include "reconcile/engine/threads/thread_reads.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

// Asked before the lock is taken and the note looked up by the methods that accept or decline.
// Proposing and withdrawing do not ask it; they go through CommentWrite alone.
base::Result<void> NoteSuggestions::MayDecideHere() const {
  if (st_.read_only) return ErrReadOnly;
  return base::Ok();
}

// A thread returned from here has `suggestion` set, so callers dereference it unchecked. An
// unknown id and a thread that is a plain comment give different errors.
base::Result<notedoc::Thread> NoteSuggestions::SuggestionOf(const crdt::Doc& doc,
                                                            std::string_view thread) {
  for (notedoc::Thread& t : ReadThreads(doc)) {
    if (t.id != thread) continue;
    if (!t.suggestion) return notedoc::ErrNotASuggestion;
    return std::move(t);
  }
  return notedoc::ErrNoSuchThread;
}

namespace {

base::Result<notedoc::Thread> OpenSuggestion(const crdt::Doc& doc, std::string_view thread) {
  TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, NoteSuggestions::SuggestionOf(doc, thread));
  // An empty state means undecided. A withdrawn suggestion has a state too, so it can no longer be
  // declined.
  if (!t.suggestion->state.empty()) return ErrAlreadyDecided;
  return t;
}

// The body at the version the suggestion was measured in: from the live document when it holds
// that version, else rebuilt from the store.
std::optional<std::string> BodyAt(const crdt::Doc* live, const vsync::Heads& base,
                                  vsync::DocStore& store, const vsync::NoteID& note) {
  if (live != nullptr) {
    std::vector<crdt::ChangeHash> at;
    at.reserve(base.size());
    for (const vsync::Hash32& h : base) at.push_back(vsync::ToChangeHash(h));
    // A live document that cannot show this version, or whose body cannot be read there, is no
    // failure: control falls through to the store.
    if (auto then = live->View(at); then.ok()) {
      if (auto body = notedoc::Body(*then); body.ok()) return *std::move(body);
    }
  }
  auto doc = store.versions().LoadAtHeads(base, note);
  // Here a failure is final, and the caller sees only that there is no body, not why.
  if (!doc.ok()) return std::nullopt;
  auto body = notedoc::Body(*doc);
  if (!body.ok()) return std::nullopt;
  return *std::move(body);
}

SuggestionCheck Stale(size_t hunks) {
  SuggestionCheck out;
  out.stale = true;
  // Sized to the hunks even though nothing was compared, so a caller can index the flags without
  // looking at `stale` first.
  out.conflicts.assign(hunks, false);
  out.applied.assign(hunks, false);
  return out;
}

}  // namespace

// A one-off check: `bases` lasts for this call and the verdict is not put in `kept_checks_`. The
// base body still comes from `base_bodies_` when it is there, and is kept there when rebuilt.
SuggestionCheck NoteSuggestions::CheckAgainstLocked(const notedoc::Suggestion& suggestion,
                                                    std::string_view current,
                                                    const vsync::NoteID& note) const {
  BaseBodies bases;
  return CheckOnBase(suggestion, current, BaseBodyLocked(suggestion, note, bases));
}

// Looks in three places, cheapest first: `bases`, shared by the checks of one pass;
// `base_bodies_`, kept across passes; then a rebuild from the live document or the store. The
// result refers into `bases`, which must outlive its use.
const std::optional<std::string>& NoteSuggestions::BaseBodyLocked(
    const notedoc::Suggestion& suggestion, const vsync::NoteID& note, BaseBodies& bases) const {
  // The new entry starts without a body and stays so on failure. Further suggestions on the same
  // base then get that answer at once, while a later pass with a fresh `bases` tries again.
  auto [at, fresh] = bases.try_emplace(suggestion.base);
  if (!fresh) return at->second;
  const vsync::Heads base = DecodeVersion(suggestion.base);
  if (base.empty()) return at->second;
  // Copied out, because the pointer is into the cache and a later Put may evict what it points to.
  if (const std::string* kept = base_bodies_.Find(note, suggestion.base)) {
    at->second = *kept;
    return at->second;
  }
  const crdt::Doc* live = nullptr;
  // Left null when the note is not live, which sends BodyAt straight to the store.
  if (auto entry = engine_.live().LiveOfLocked(note)) live = (*entry)->doc.get();
  at->second = BodyAt(live, base, *st_.deps.docs, note);
  if (at->second) base_bodies_.Put(note, suggestion.base, *at->second);
  return at->second;
}

SuggestionCheck NoteSuggestions::CheckOnBase(const notedoc::Suggestion& suggestion,
                                             std::string_view current,
                                             const std::optional<std::string>& base_body) {
  // A suggestion without hunks was cut off as it was read: there is nothing to check it by.
  if (!base_body || suggestion.hunks.empty()) return Stale(suggestion.hunks.size());
  return CheckHunksAgainst(*base_body, suggestion.hunks, current);
}

// Keeps one verdict per thread of a note, good for one version of the note; a check at another
// version overwrites it. A hit returns without reading `current`, so `current` must be the body at
// `version`.
SuggestionCheck NoteSuggestions::CheckKeptLocked(const vsync::NoteID& note,
                                                 const notedoc::Thread& thread,
                                                 std::string_view version, std::string_view current,
                                                 BaseBodies& bases, bool* made) {
  // Thread ids are drawn at random, so one could come back in another note.
  const std::string key = vsync::NoteHex(note) + thread.id;
  if (auto kept = kept_checks_.find(key);
      kept != kept_checks_.end() && kept->second.version == version) {
    return kept->second.check;
  }
  // Set only on a miss and never cleared, so the caller sets it false beforehand and can share one
  // flag over several checks.
  if (made != nullptr) *made = true;
  SuggestionCheck check =
      CheckOnBase(*thread.suggestion, current, BaseBodyLocked(*thread.suggestion, note, bases));
  // Checks of notes long closed are not worth keeping without bound.
  if (kept_checks_.size() >= kMaxKeptChecks) kept_checks_.clear();
  kept_checks_[key] = KeptCheck{std::string(version), check};
  return check;
}

// Files the difference between the present body and `text` as a new suggestion thread. `base` must
// pass InVersion first, because the hunks are measured in the present body but recorded as made
// against `base`.
base::Result<std::string> NoteSuggestions::ProposeEditIn(
    const std::string& handle, std::string_view base, std::string_view text,
    std::string_view summary, std::string_view batch, std::string_view via,
    std::string_view author) {
  // Drawn outside the write so that it can be returned; the caller gets it only if the write
  // succeeded.
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(engine_.threads().CommentWrite(
      handle, [&](LiveEntry& live, crdt::Doc& doc) -> base::Result<void> {
        TAVRY_RETURN_IF_ERROR(InVersion(live, base));
        TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
        std::vector<notedoc::Hunk> hunks = notedoc::MakeHunks(body, notedoc::NormalizeText(text));
        if (hunks.empty()) return notedoc::ErrNothingSuggested;
        const std::optional<notedoc::Anchor> anchor = HunkAnchor(doc, body, hunks);
        notedoc::ProposedEdit edit{std::string(base), std::move(hunks), std::string(summary),
                                   std::string(batch), std::string(via)};
        return notedoc::AddSuggestionVia(doc, id, anchor, notedoc::NewID(), author,
                                         base::NowUnixMillis(), edit);
      }));
  return id;
}

// Files an edit whose thread id, author and time are already settled, opening the note for the
// write if it is not live.
base::Result<void> NoteSuggestions::FileKept(const vsync::NoteID& note, std::string_view thread,
                                             const notedoc::ProposedEdit& edit,
                                             std::string_view author, int64_t at) {
  TAVRY_RETURN_IF_ERROR(engine_.threads().MayCommentHere());
  base::MutexLock guard(mu());
  // Must be read before LiveForLocked, which makes the note live and would hide whether it was
  // open already.
  const bool was_live = engine_.live().LiveOfLocked(note).has_value();
  TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, engine_.live().LiveForLocked(note));
  // Held rather than returned at once, so a note opened just for this is let go on failure as
  // well.
  base::Result<void> filed = FileKeptLocked(*live, thread, edit, author, at);
  // Opened only to be written: let go again, as no editor holds it.
  if (!was_live) engine_.live().DropLiveLocked(note);
  return filed;
}

// Can be repeated: a thread id that already names a suggestion in the note counts as filed, and
// nothing is written. Otherwise the hunks must fit the body at their base before the thread is
// added.
base::Result<void> NoteSuggestions::FileKeptLocked(LiveEntry& live, std::string_view thread,
                                                   const notedoc::ProposedEdit& edit,
                                                   std::string_view author, int64_t at) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(live.id));
  if (SuggestionOf(*doc, thread).ok()) return base::Ok();
  const vsync::Heads base = DecodeVersion(edit.base);
  if (base.empty() || edit.hunks.empty()) return ErrVersionGone;
  std::optional<std::string> base_body = BodyAt(doc, base, *st_.deps.docs, live.id);
  // Applied only as a test, with the resulting text thrown away. Hunks that do not fit are
  // reported just like a base that cannot be loaded.
  if (!base_body || !notedoc::ApplyHunks(*base_body, edit.hunks, std::nullopt).ok()) {
    return ErrVersionGone;
  }
  // The hunks count in the base's body; they mark a passage of the body only while it reads the
  // same (threads filed since do not move it).
  TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(*doc));
  std::optional<notedoc::Anchor> anchor;
  // If five code points were typed above a hunk at 10 since the base, offset 10 would now mark the
  // wrong passage. The suggestion is then filed without an anchor.
  if (body == *base_body) anchor = HunkAnchor(*doc, body, edit.hunks);
  // Compared after the add, so a write that changed nothing is not committed.
  const vsync::Heads before = DocHeads(*doc);
  TAVRY_RETURN_IF_ERROR(
      notedoc::AddSuggestionVia(*doc, thread, anchor, notedoc::NewID(), author, at, edit));
  if (SameHeads(before, DocHeads(*doc))) return base::Ok();
  return engine_.live().CommitLiveLocked(live, "");
}

// Open to the thread's author alone, and only while the suggestion is undecided. The note's text
// is untouched, so the state is stored with no version and no hunk indexes.
base::Result<void> NoteSuggestions::WithdrawSuggestion(const std::string& handle,
                                                       std::string_view thread,
                                                       std::string_view author) {
  return engine_.threads().CommentWrite(
      handle, [&](LiveEntry&, crdt::Doc& doc) -> base::Result<void> {
        TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, SuggestionOf(doc, thread));
        if (author.empty() || t.by != author) return ErrNotCommentAuthor;
        if (!t.suggestion->state.empty()) return ErrAlreadyDecided;
        return notedoc::SetSuggestionState(doc, thread, "withdrawn", author, base::NowUnixMillis(),
                                           false, "", std::nullopt);
      });
}

// Anyone allowed to decide here may decline, with no match against the thread's author. As with a
// withdrawal, only the thread's state changes.
base::Result<void> NoteSuggestions::DeclineSuggestion(const std::string& handle,
                                                      std::string_view thread,
                                                      std::string_view decider) {
  TAVRY_RETURN_IF_ERROR(MayDecideHere());
  return engine_.threads().CommentWrite(
      handle, [&](LiveEntry&, crdt::Doc& doc) -> base::Result<void> {
        // Only the error is wanted; the state is then set by thread id.
        if (auto open = OpenSuggestion(doc, thread); !open.ok()) return open.error();
        return notedoc::SetSuggestionState(doc, thread, "declined", decider, base::NowUnixMillis(),
                                           false, "", std::nullopt);
      });
}

// Goes through CheckKeptLocked, so asking again at an unchanged version is a lookup. When the
// note, thread or body cannot be read the result is a default check, with `stale` false and both
// flag lists empty.
SuggestionCheck NoteSuggestions::CheckSuggestion(const std::string& handle,
                                                 std::string_view thread) {
  base::MutexLock guard(mu());
  auto found = engine_.threads().LiveDocForHandleLocked(handle);
  if (!found.ok()) return {};
  auto [live, doc] = *found;
  auto t = SuggestionOf(*doc, thread);
  auto body = notedoc::Body(*doc);
  if (!t.ok() || !body.ok()) return {};
  BaseBodies bases;
  return CheckKeptLocked(live->id, *t, EncodeVersion(live->heads), *body, bases, nullptr);
}

// Gathers the note's suggestion threads, decided ones included, with who signed them and their
// states.
base::Result<EngineThreads> NoteSuggestions::SuggestionsOfNote(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  // The live document when the note is open, else the store's (kept for the next reader).
  TAVRY_ASSIGN_OR_RETURN(const crdt::Doc* doc, engine_.LoadLocked(note));
  EngineThreads out;
  out.note = note;
  // A note without comments returns here with just its id, before any thread is read or signer
  // looked up.
  if (notedoc::MapObjs(*doc, notedoc::kRootObjId, "comments").empty()) return out;
  for (notedoc::Thread& t : ReadThreads(*doc)) {
    if (t.suggestion) out.threads.push_back(std::move(t));
  }
  // Asked after the filter, so plain comment threads cost no signer lookup.
  out.signers = engine_.threads().SignersOf(*doc, out.threads, note);
  for (const notedoc::Thread& t : out.threads) {
    // Runs while this method holds the mutex.
    auto lookup = [this](const vsync::NoteID& n, const vsync::Hash32& h) {
      return engine_.threads().AuthorOf(n, h);
    };
    // A suggestion whose state has no known signer gets no entry, so readers of `states` must
    // allow for a missing id.
    if (auto who = StateSigner(*doc, *t.suggestion, note, lookup)) out.states[t.id] = *who;
  }
  return out;
}

}  // namespace tavry::reconcile
