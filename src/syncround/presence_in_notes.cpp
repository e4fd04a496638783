// This device's side of presence: the reports of the editor and the front end, the one flush
// timer, and the flush that anchors the caret and tells every scope that may see the note.
#include "syncround/presence_in_notes.h"

#include "base/crypto.h"
#include "base/log.h"
#include "notedoc/absorb.h"
#include "reconcile/coordinator/records/watch_list.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/engine/live_doc.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {

std::optional<PresenceMsg> PresenceFor(const PresenceMsg& built, const vsync::ScopeID& scope,
                                       const vsync::ScopeID& home,
                                       const std::array<uint8_t, 16>& user,
                                       const vsync::DeviceID& device, const vsync::NoteID& carried,
                                       const std::set<vsync::ScopeID>& carriers) {
  PresenceMsg msg = built;
  // This device is known under the same user and device ids in every scope of its own vault.
  msg.user = user;
  std::copy(device.begin(), device.end(), msg.device.begin());
  if (scope == home) return msg;
  if (msg.gone) {
    // A departure goes to every scope, including those that do not carry the note, so the note's
    // id is blanked before it leaves the home scope.
    msg.note = {};
    return msg;
  }
  const vsync::NoteID note(msg.note);
  // After a change of note, `carried` names the previous one until Carry finishes. A flush in that
  // gap gives shared scopes no position, instead of one judged by the previous note's carriers.
  if (note == vsync::NoteID{} || note != carried || carriers.count(scope) == 0) return std::nullopt;
  return msg;
}

PresenceInNotes::PresenceInNotes(reconcile::Coordinator& vault, PeerSessions& sessions,
                                 const reconcile::VaultSeams& seams)
    : vault_(vault), sessions_(sessions), seams_(seams) {}

PresenceInNotes::~PresenceInNotes() { Stop(); }

void PresenceInNotes::Start() {
  // A second call would start a second chain of ticks. Stop does not reset started_, so a stopped
  // record cannot be started again.
  if (started_.exchange(true)) return;
  vault_.sync().clock().After(kPresenceTick, [this, alive = alive_] {
    if (*alive) Tick();
  });
}

// Pending timers are not cancelled. Each holds its own reference to the flag, so one that fires
// after destruction can read it and return without touching `this`.
void PresenceInNotes::Stop() { *alive_ = false; }

PresenceInNotes::Clock::time_point PresenceInNotes::Now() const {
  return vault_.sync().clock().Now();
}

std::optional<PresenceInNotes::Self> PresenceInNotes::Identity() const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return std::nullopt;
  // Every note of the home scope is signed as one user: the device's own id until an identity
  // signs here.
  const std::set<std::string> own = vault_.watches().SelfIDs(vsync::NoteID{});
  if (own.empty()) return std::nullopt;
  const std::string device = vsync::NoteHex(ring->device_id());
  std::string user = device;
  // The device's own id is the default and a differing id replaces it; with several such ids, the
  // last in the set's order wins.
  for (const std::string& id : own) {
    if (id != device) user = id;
  }
  std::optional<vsync::NoteID> parsed = vsync::ParseNoteIDHex(user);
  if (!parsed) return std::nullopt;
  Self self;
  std::copy(parsed->begin(), parsed->end(), self.user.begin());
  self.device = ring->device_id();
  return self;
}

// Moves the due moment to `delay` from now, scheduling a new timer only if none is armed or the
// armed one would fire too late. Carets at 0 and 100 ms share the timer for 150, which then waits
// until 250. A pointer at 10 ms instead is due at 60, before 150, so it gets its own timer, and
// the new generation makes the older one return without flushing.
void PresenceInNotes::ArmFlush(Clock::duration delay) {
  const Clock::time_point due = Now() + delay;
  flush_due_ = due;
  // The armed timer fires first and waits out the rest; a pointer's shorter delay needs its own.
  if (timer_armed_ && timer_at_ <= due) return;
  timer_armed_ = true;
  timer_at_ = due;
  const uint64_t gen = ++timer_gen_;
  vault_.sync().clock().After(delay, [this, alive = alive_, gen] {
    if (*alive) FlushDue(gen);
  });
}

void PresenceInNotes::FlushDue(uint64_t gen) {
  {
    base::MutexLock lock(mu_);
    // A timer armed later for an earlier moment took over.
    if (gen != timer_gen_) return;
    const Clock::time_point now = Now();
    if (now < flush_due_) {
      // Restarted meanwhile: wait out the rest.
      timer_at_ = flush_due_;
      vault_.sync().clock().After(flush_due_ - now, [this, alive = alive_, gen] {
        if (*alive) FlushDue(gen);
      });
      return;
    }
    // Disarmed before the flush, so that a report arriving while it runs arms a timer of its own.
    // The flush itself waits until mu_ is released, because it takes send_mu_ first.
    timer_armed_ = false;
  }
  FlushPresence();
}

void PresenceInNotes::AnnounceSoon() {
  base::MutexLock lock(mu_);
  ArmFlush(kPresenceFlush);
}

void PresenceInNotes::ReportPresence(const vsync::NoteID& note, int64_t anchor, int64_t head,
                                     const std::string& version) {
  if (note == vsync::NoteID{} || !Identity()) return;
  const Caret report{note, anchor, head, version};
  bool moved = false;
  {
    base::MutexLock lock(mu_);
    // Testing self_gone_ as well lets the same caret count as news after LeavePresence, so that
    // returning to the same spot is announced.
    const bool unchanged = report_ == report && self_note_ == note && !self_gone_;
    moved = self_note_ != note;
    report_ = report;
    self_note_ = note;
    self_gone_ = false;
    if (unchanged || away_) return;
  }
  // Done before the flush is armed, so that the flush normally finds the new note's carriers, and
  // outside mu_, because the lookup may lead to another report.
  if (moved) Carry(note);
  base::MutexLock lock(mu_);
  ArmFlush(kPresenceFlush);
}

void PresenceInNotes::LeavePresence() {
  if (!Identity()) return;
  {
    base::MutexLock lock(mu_);
    if (self_note_ == vsync::NoteID{} && self_gone_) return;
    // self_note_ is kept, since the departure sent to the home scope still names the note.
    self_gone_ = true;
    cur_on_ = false;
    cur_sel_.clear();
  }
  FlushPresence();
}

void PresenceInNotes::SetPublishPresence(bool on) {
  if (publish_ == on) return;
  if (!on) LeavePresence();
  publish_ = on;
}

// Works in three stages: copy the state under mu_, anchor the caret with no lock held, then send
// under send_mu_. State that changes after the copy goes out with a later flush.
void PresenceInNotes::FlushPresence() {
  PresenceMsg built;
  Caret report;
  uint64_t seq = 0;
  {
    base::MutexLock lock(mu_);
    std::copy(self_note_.begin(), self_note_.end(), built.note.begin());
    // Being away looks like a departure to the peers, but the note and caret stay recorded here
    // for the return.
    built.gone = self_gone_ || away_;
    built.has_cursor = cur_on_ && !built.gone;
    built.cur_x = cur_x_;
    built.cur_y = cur_y_;
    if (!built.gone) built.sel = cur_sel_;
    report = report_;
    // Counts the attempt, even when a check below ends the flush with nothing sent.
    last_out_ = Now();
    seq = ++built_seq_;
  }
  const std::optional<Self> self = Identity();
  if (!self || (!publish_ && !built.gone) || !*alive_) return;
  const auto by_scope = sessions_.ByScope();
  const vsync::NoteID note = report.note;
  // Anchoring may load the document, so it is skipped when no session would hear the result or
  // there is no position to tell.
  if (!by_scope.empty() && !built.gone && vsync::NoteID(built.note) != vsync::NoteID{}) {
    std::tie(built.anchor, built.head) = AnchorCaret(report);
  }
  const vsync::ScopeID home = vault_.sync().CurrentKeyring()->HomeScope();
  vsync::NoteID carried{};
  std::set<vsync::ScopeID> carriers;
  {
    base::MutexLock lock(mu_);
    carried = carried_;
    carriers = carriers_;
  }
  int told = 0;
  base::MutexLock sending(send_mu_);
  // If flush 7 is still anchoring when departure 8 is sent, sent_seq_ is 8 and flush 7 stops here.
  if (seq < sent_seq_) return;
  sent_seq_ = seq;
  for (const auto& [scope, sessions] : by_scope) {
    std::optional<PresenceMsg> msg =
        PresenceFor(built, scope, home, self->user, self->device, carried, carriers);
    if (!msg) continue;
    base::Result<std::string> body = EncodePresence(*msg);
    if (!body.ok()) continue;
    for (const SessionPtr& session : sessions) {
      if (session->SendEphemeral(*body).ok()) ++told;
    }
  }
  bool news = false;
  {
    base::MutexLock lock(mu_);
    const vsync::NoteID sent(built.note);
    // Repeated announcements with the same outcome are not logged. The count starts at -1, so the
    // first flush to get here is logged even if it told 0 sessions.
    news = announced_.note != sent || announced_.gone != built.gone || announced_.count != told;
    announced_ = {sent, built.gone, told};
  }
  if (!news) return;
  if (built.gone) {
    base::Logf("[presence] left, told {} sessions", told);
  } else {
    base::Logf("[presence] on note {}, announced to {} sessions", vsync::NoteHex(note), told);
  }
}

void PresenceInNotes::Carry(const vsync::NoteID& note) {
  std::set<vsync::ScopeID> carriers = ScopesCarrying(note);
  base::MutexLock lock(mu_);
  // A report for another note came meanwhile: these scopes are no longer the shown note's.
  if (self_note_ != note) return;
  // Both change under one lock, so a flush cannot pair one note with another note's scopes.
  carried_ = note;
  carriers_ = std::move(carriers);
}

std::set<vsync::ScopeID> PresenceInNotes::ScopesCarrying(const vsync::NoteID& note) const {
  // The home scope hears every message anyway; a scope that owns another vault's note is among
  // the carriers and so still hears its members' carets.
  const std::vector<vsync::ScopeID> carrying =
      seams_.carriage->ScopesCarrying(note, vault_.VaultId());
  return {carrying.begin(), carrying.end()};
}

// Tries the last result, then the open document, then a loaded copy. An unchanged caret is thus
// not anchored again when it is re-announced.
std::pair<std::string, std::string> PresenceInNotes::AnchorCaret(const Caret& report) {
  std::pair<std::string, std::string> fallback;
  {
    base::MutexLock lock(mu_);
    if (anchored_.made && anchored_.from == report) return {anchored_.anchor, anchored_.head};
    // Cursors belong to one note's document, so earlier ones serve only for the same note;
    // otherwise the fallback is a pair of empty strings.
    if (anchored_.made && anchored_.from.note == report.note) {
      fallback = {anchored_.anchor, anchored_.head};
    }
  }
  reconcile::SessionStore& store = vault_.sync().session_store();
  auto cursors = store.CaretCursors(report.version, report.anchor, report.head, report.note);
  if (!cursors.ok()) {
    if (!base::Is(cursors.error(), reconcile::ErrNotOpenHere)) return fallback;
    auto doc = store.Load(report.note);
    if (!doc.ok()) return fallback;
    // Offsets hold only in the version they were measured in: with three characters inserted ahead
    // of it, offset 4 would have to be 7. An empty version cannot be compared and is let through.
    if (!report.version.empty() &&
        reconcile::EncodeVersion(vsync::ToHashes(doc->Heads())) != report.version) {
      return fallback;
    }
    auto at = notedoc::BodyCursors(*doc, {report.anchor, report.head});
    if (!at.ok() || at->size() != 2) return fallback;
    cursors = std::make_pair((*at)[0], (*at)[1]);
  }
  base::MutexLock lock(mu_);
  // Only a success is stored, so after a fallback the next flush tries to anchor the caret again.
  anchored_ = {report, cursors->first, cursors->second, true};
  return *cursors;
}

PresenceInNotes::Clock::time_point PresenceInNotes::LastOutForTesting() const {
  base::MutexLock lock(mu_);
  return last_out_;
}

}  // namespace tavry::syncround
