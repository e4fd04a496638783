// News between devices: the notes changed here told to the live sessions, and news from a peer
// answered by one named round per session, or a whole-vault round.
#include <fmt/format.h>

#include <chrono>

#include "base/log.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

using Steady = std::chrono::steady_clock;
// A wait must be strictly longer than this to be logged; one of exactly 2 s is not.
constexpr auto kSlowWait = std::chrono::seconds(2);

int64_t SecondsOf(Steady::duration d) {
  // Rounds to the nearest second, with ties to even: 2.6 s prints as 3, while 2.4 s and 2.5 s both
  // print as 2.
  return std::chrono::round<std::chrono::seconds>(d).count();
}

std::string NamelessNews(const vsync::DeviceID& peer) {
  return fmt::format("nameless news from device {}", vsync::ShortHex(peer));
}

}  // namespace

void VaultRound::NotifySessions(const std::vector<vsync::NoteID>& notes) {
  if (notes.empty()) return;
  for (const auto& [scope, sessions] : sessions_.ByScope()) {
    // Sessions are grouped by scope, so the filter runs once per scope; a scope left with no
    // visible note is told nothing.
    const std::vector<vsync::NoteID> named = NotesVisibleIn(notes, scope);
    if (named.empty()) continue;
    vlog::Debugf("[sync] news of {} note(s) to {} session(s) on scope {}", named.size(),
                 sessions.size(), vsync::ShortHex(scope));
    for (const SessionPtr& session : sessions) {
      // The task holds its own SessionPtr and its own copy of the news, because it can run after
      // this loop's locals are gone. A failed send is logged and not repeated here.
      vault_.Background([session, named = NewsOf(named)] {
        if (auto sent = session->Notify(named); !sent.ok()) {
          base::Logf("[sync] news of {} note(s) to device {} was not sent: {}", named.size(),
                     vsync::ShortHex(session->PeerDevice()), sent.error().Text());
        }
      });
    }
  }
}

void VaultRound::OnSessionNews(const vsync::Session& session,
                               const std::weak_ptr<vsync::Session>& weak,
                               const std::vector<vsync::NoteID>& notes) {
  if (stopped_) return;
  const bool armed = sessions_.ArmNews(&session, notes);
  // Runs whether or not a task is started below. Its counterpart InboundTaken is called in
  // AnswerNews, after a named round that succeeded.
  rounds_.state().NoteInbound();
  vlog::Debugf("[sync] news from device {} names {} note(s); round armed={}",
               vsync::ShortHex(session.PeerDevice()), notes.size(), armed);
  if (!armed) return;
  // The peer's id is copied now because the fallback needs it once the session itself no longer
  // exists.
  vault_.Background([this, weak, peer = session.PeerDevice()] {
    // The lock gives shared ownership for the whole of AnswerNews, so the raw pointer handed to
    // TakeNews stays valid.
    if (SessionPtr held = weak.lock()) return AnswerNews(held);
    // The session ended before its news was taken: the answer is a whole round.
    WholeRoundForNews(NamelessNews(peer), nullptr);
  });
}

void VaultRound::AnswerNews(const SessionPtr& session) {
  const std::string peer = vsync::ShortHex(session->PeerDevice());
  const auto start = Steady::now();
  // stopped_ is read again because the wait can last long enough for a stop to come. Both exits
  // leave the news untaken.
  if (!vault_.WaitSettled() || stopped_) return;
  if (const auto waited = Steady::now() - start; waited > kSlowWait) {
    base::Logf("[sync] news from device {} waited {}s for the settle", peer, SecondsOf(waited));
  }
  const auto locking = Steady::now();
  // Held until the method returns, so it covers the named round and the bookkeeping after it.
  reconcile::SyncLock::Shared keys = vault_.sync_lock().Share();
  if (const auto waited = Steady::now() - locking; waited > kSlowWait) {
    base::Logf("[sync] news from device {} waited {}s for the sync lock", peer, SecondsOf(waited));
  }
  // Taken only after both waits, so that names filed in the meantime can go into this same round.
  const PendingNews news = sessions_.TakeNews(session.get());
  // The last exit before RoundBegan: from there on, each path reaches a RoundEnded.
  if (stopped_) return;
  reconcile::SyncStateTrack& state = rounds_.state();
  state.RoundBegan();
  if (news.full) {
    WholeRoundForNews(NamelessNews(session->PeerDevice()), [this, peer](const base::Error& err) {
      base::Logf("[sync] the round answering news from device {} failed: {}", peer, err.Text());
      RetryNewsSoon();
    });
    // This round only handed the work over, so it ends as Ok; a failure of the whole round comes
    // through the callback above.
    state.RoundEnded(false, base::Ok());
    return;
  }
  reconcile::NamedRound round = vault_.sync().SyncNotesFromBucket(news.notes, session->Scope());
  // Comes before the error check, so notes that a failed round did not obtain are asked for again
  // too.
  RetryNotesSoon(round.not_obtained, session->Scope());
  asks_.AskSoon();
  state.RoundEnded(false, round.error);
  if (!round.error.ok()) {
    base::Logf("[sync] the round answering news from device {} failed: {}", peer,
               round.error.error().Text());
    rounds_.LogSyncErr(round.error);
    return;
  }
  state.InboundTaken();
  vlog::Debugf(
      "[sync] the round answering news from device {} ran ({} note(s) named, "
      "full=false) in {}ms",
      peer, news.notes.size(),
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count());
}

void VaultRound::RetryNotesSoon(const std::vector<vsync::NoteID>& not_obtained,
                                const vsync::ScopeID& scope) {
  const std::vector<vsync::NoteID> notes = retries_.Owe(not_obtained, NowMillis());
  // Nothing is left to ask for when a carried change recently brought in each of the notes, so no
  // timer is set.
  if (notes.empty()) return;
  reconcile::NodeSync& sync = vault_.sync();
  const auto delay = sync.pacing().Pace()->news_retry;
  vlog::Debugf("[sync] a named round did not obtain {} note(s); asking again in {}ms", notes.size(),
               std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
  // Notes and scope are captured by value, since the caller's references are gone when the timer
  // fires.
  sync.clock().After(delay, [this, notes, scope] {
    if (stopped_) return;
    // Two overlapping retries do not ask twice: with {A, B} and {B, C} owed, the first to fire
    // takes A and B, and the second gets only C.
    const std::vector<vsync::NoteID> owed = retries_.Take(notes);
    if (owed.empty()) return;
    reconcile::SyncLock::Shared keys = vault_.sync_lock().Share();
    // What this round does not obtain is not passed back to RetryNotesSoon, so a note gets one
    // delayed retry per news round.
    reconcile::NamedRound again = vault_.sync().SyncNotesFromBucket(owed, scope);
    if (!again.error.ok()) {
      base::Logf("[sync] asking again for {} note(s) a news round named: {}", owed.size(),
                 again.error.error().Text());
    }
  });
}

void VaultRound::RetryNewsSoon() {
  reconcile::NodeSync& sync = vault_.sync();
  sync.clock().After(sync.pacing().Pace()->news_retry, [this] {
    if (stopped_) return;
    // The failure callback only logs. Calling RetryNewsSoon from it would repeat whole rounds for
    // as long as they fail.
    WholeRoundForNews(reconcile::kReasonNewsRetry, [](const base::Error& err) {
      base::Logf("[sync] asking again for what a news round named: {}", err.Text());
    });
  });
}

void VaultRound::WholeRoundForNews(const std::string& reason,
                                   std::function<void(const base::Error&)> failed) {
  // Accepts a null `failed`, which OnSessionNews passes when the session is already gone.
  auto told = [failed = std::move(failed)](const base::Result<void>& round) {
    if (!round.ok() && failed) failed(round.error());
  };
  if (rounds_.WholeRoundRunning()) {
    // Goes to the background so that a caller still holding the shared sync lock, as AnswerNews
    // does, is not made to wait for it.
    vault_.Background([this, reason, told] { told(rounds_.SyncAllUnlessRunningFor(reason)); });
    return;
  }
  rounds_.SchedulePokeSync(reason, told);
}

}  // namespace tavry::syncround
