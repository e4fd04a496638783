/*
 * Gathers notes changed elsewhere, waits for a quiet moment, then compares each one's record with
 * the snapshot last looked at and raises at most one notice per note. NoteRemote fills the pending
 * set and arms the timer; Flush empties it through Examine, Look, Fill and Raise. Baseline must
 * run first, as Flush does nothing until it has, or while muted. One mutex guards the pending set,
 * snapshots, mention marks and flags; the source and the hooks are called with it released.
 */
#include "reconcile/coordinator/notices/notifier.h"

#include <algorithm>

#include "base/log.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

void Notifier::NoteRemote(const vsync::NoteID& note) {
  const int64_t now = src_.now();
  int64_t first = 0;
  {
    base::MutexLock lock(mu_);
    // The ceiling counts from the first change of a batch, so the time is taken only when the set
    // was empty.
    if (pending_.empty()) first_ = now;
    pending_.insert(note);
    first = first_;
  }
  const NotifyPacing& pace = *pacing_.load();
  // Each change restarts the quiet wait, but never past the ceiling. With a quiet time of 2 s and
  // a ceiling of 10 s, a change 9 s after the first arms 1 s; past the ceiling the wait is 0, not
  // negative.
  const auto left = pace.ceiling - std::chrono::milliseconds(now - first);
  src_.arm(std::max(std::chrono::milliseconds(0), std::min(pace.quiet, left)));
}

// Moves the snapshot past this device's own commit, so the next remote change is compared with
// what the person here already wrote. The mention mark and the pending set stay as they are.
void Notifier::ObserveLocalCommit(const vsync::NoteID& note) {
  std::optional<NoteRecord> rec = src_.record(note);
  if (!rec) return;
  base::MutexLock lock(mu_);
  seen_[note] = SnapOf(*rec);
}

// Takes the present records as already known, so old mentions and comments are not raised as new.
// The snapshots and the baselined flag change under one lock, so Flush can't see them half filled.
void Notifier::Baseline(bool muted) {
  const std::set<std::string> self = SelfIDs();
  const RecordMap all = src_.records();
  base::MutexLock lock(mu_);
  for (const auto& [note, rec] : all) {
    if (!rec.deleted && MentionsAny(rec, self)) mentioned_[note] = true;
    seen_[note] = SnapOf(rec);
  }
  baselined_ = true;
  muted_ = muted;
}

std::set<std::string> Notifier::SelfIDs() const {
  if (auto hook = self_hook_.Get()) return (*hook)();
  return src_.self_ids();
}

void Notifier::SetSelfIDs(std::function<std::set<std::string>()> ids) {
  self_hook_.Set(std::move(ids));
  const std::set<std::string> self = SelfIDs();
  const RecordMap all = src_.records();
  base::MutexLock lock(mu_);
  for (const auto& [note, rec] : all) {
    // Mentions of the new ids already in the records count as old. Pending notes are skipped
    // because they are still to be examined, and marking them would swallow a mention that just
    // arrived.
    if (!pending_.contains(note) && !rec.deleted && MentionsAny(rec, self)) mentioned_[note] = true;
  }
}

bool Notifier::Muted() const {
  base::MutexLock lock(mu_);
  return muted_;
}

void Notifier::Unmute() {
  std::set<vsync::NoteID> taken;
  {
    base::MutexLock lock(mu_);
    if (!muted_) return;
    muted_ = false;
    // Taken under the same lock that lifts the mute, so a Flush running alongside can't raise
    // them. What arrived while muted is then only passed through Look, which makes it known
    // without a notice.
    taken.swap(pending_);
  }
  if (taken.empty()) return;
  const std::set<std::string> self = SelfIDs();
  for (const vsync::NoteID& note : taken) {
    std::optional<NoteRecord> rec = src_.record(note);
    const bool mentions_me = rec && !rec->deleted && MentionsAny(*rec, self);
    bool was = false;
    (void)Look(note, rec, mentions_me, was);
  }
}

void Notifier::SetShowing(const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  showing_ = note;
}

// Swaps in the new state and hands back the old in one locked step. Without a record the old
// snapshot stays, but the mention mark still follows mentions_me.
std::optional<NoteSnap> Notifier::Look(const vsync::NoteID& note,
                                       const std::optional<NoteRecord>& rec, bool mentions_me,
                                       bool& was_mentioned) {
  base::MutexLock lock(mu_);
  bool& mark = mentioned_[note];
  was_mentioned = mark;
  mark = mentions_me;
  std::optional<NoteSnap> before;
  auto it = seen_.find(note);
  if (it != seen_.end()) before = it->second;
  if (rec) seen_[note] = SnapOf(*rec);
  return before;
}

void Notifier::Flush() {
  std::set<vsync::NoteID> taken;
  vsync::NoteID showing{};
  {
    base::MutexLock lock(mu_);
    // Returns before the swap, so the pending notes are kept for a later Flush or for Unmute.
    if (muted_ || !baselined_) return;
    taken.swap(pending_);
    showing = showing_;
  }
  if (taken.empty()) return;
  const std::set<std::string> self = SelfIDs();
  const bool focused = src_.window_focused();
  std::vector<Notice> out;
  for (const vsync::NoteID& note : taken) {
    if (std::optional<Notice> n = Examine(note, self, focused, showing)) {
      out.push_back(std::move(*n));
    }
  }
  // What a batch raised, to tell a missing notice from one that was never due.
  base::Logf("[notices] examined {} changed notes, raised {}", taken.size(), out.size());
  Raise(std::move(out));
}

std::optional<Notice> Notifier::Examine(const vsync::NoteID& note,
                                        const std::set<std::string>& self, bool focused,
                                        const vsync::NoteID& showing) {
  const std::optional<NoteRecord> rec = src_.record(note);
  const bool mentions_me = rec && !rec->deleted && MentionsAny(*rec, self);
  bool was_mentioned = false;
  // The snapshot moves whether or not a notice follows: what was on screen, or in a note nobody
  // watches, is not reported later.
  const std::optional<NoteSnap> before = Look(note, rec, mentions_me, was_mentioned);
  if (!rec || rec->deleted) return std::nullopt;
  const std::string templates = src_.templates_folder();
  // The added slash keeps a sibling out: with "Templates" set, "Templates-old/a.md" is not
  // skipped.
  if (!templates.empty() && rec->path.starts_with(templates + "/")) return std::nullopt;
  const std::vector<std::string> others = src_.others_at_heads(self, note);
  if (others.empty() || (focused && note == showing)) return std::nullopt;
  const std::set<std::string> other_set(others.begin(), others.end());
  // A note never seen before is compared with an empty snapshot, while the facts below keep the
  // missing one as missing.
  const CommentNews news = NewsIn(*rec, before.value_or(NoteSnap{}), self, other_set);
  const NoteNews facts{.record = *rec,
                       .before = before,
                       .news = news,
                       .self = self,
                       .others = others,
                       .was_mentioned = was_mentioned,
                       .watched = src_.watched(note)};
  std::optional<NoticeChoice> choice = ChooseNotice(facts);
  if (!choice) return std::nullopt;
  return Fill(*choice, note, *rec);
}

Notice Notifier::Fill(const NoticeChoice& choice, const vsync::NoteID& note,
                      const NoteRecord& rec) {
  const std::string hex = vsync::NoteHex(note);
  Notice n;
  n.kind = choice.kind;
  // One key per kind and note, so a repeat joins the notice already in the inbox instead of adding
  // a row.
  n.key = choice.kind + ":" + hex;
  n.note = hex;
  n.title = rec.title;
  n.by = NamesFor(choice.by, note);
  n.thread = choice.thread;
  n.at = !choice.thread.empty() || rec.updated_at == 0 ? src_.now() : rec.updated_at;
  n.via = src_.clients_at_heads(note);
  n.changed = rec.updated_at;
  // The later of the note's update and its threads' last messages. A clear carried from another
  // device that reaches less far leaves the notice standing.
  for (const ThreadRecord& t : rec.threads) n.changed = std::max(n.changed, t.last_at);
  return n;
}

void Notifier::Raise(std::vector<Notice> notices) {
  if (notices.empty()) return;
  std::stable_sort(notices.begin(), notices.end(),
                   [](const Notice& a, const Notice& b) { return a.at > b.at; });
  // A file hook replaces the source's own filing; a batch goes to one of them, never both.
  if (auto hook = file_hook_.Get()) {
    (*hook)(std::move(notices));
  } else {
    src_.file(std::move(notices));
  }
}

std::string Notifier::DisplayName(const std::string& id, const vsync::NoteID& note) const {
  std::string name = src_.name_of(id, note);
  return name.empty() ? ShortID(id) : name;
}

std::vector<std::string> Notifier::NamesFor(const std::vector<std::string>& ids,
                                            const vsync::NoteID& note) const {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) out.push_back(ShownName(src_.name_of(id, note), id));
  return out;
}

}  // namespace tavry::reconcile
