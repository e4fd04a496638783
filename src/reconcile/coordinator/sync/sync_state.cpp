/*
 * Gathers what sync rounds, the control link and device sightings report, and turns it on request
 * into one state word and its JSON. Reports change atomics or fields under `mu_`, and those that
 * may move the word start the hook through Moved. Compute copies the fields out and takes the
 * first word whose test holds. The time windows are not stored as states: Compute compares their
 * start with the clock, and a delayed Moved only prompts another look. Each RoundBegan needs one
 * RoundEnded, or the count of running rounds never returns to zero.
 */
#include "reconcile/coordinator/sync/sync_state.h"

#include "base/json_writer.h"

namespace tavry::reconcile {
namespace {

constexpr auto kBusyShown = std::chrono::seconds(45);
constexpr auto kLossShown = std::chrono::seconds(15);
// Each window is told again just after it closes, so the word the page shows moves on by itself.
constexpr auto kToldAgain = std::chrono::seconds(1);

}  // namespace

std::string SyncStateJson(const SyncStateRecord& s) {
  base::JsonWriter w;
  w.BeginObject();
  w.Field("state", s.state).Field("connected", s.connected).Field("caughtUp", s.caught_up);
  w.Field("at", s.at);
  w.FieldUnlessEmpty("detail", s.detail).FieldUnlessEmpty("unsent", s.unsent);
  w.FieldUnlessEmpty("shortfall", s.shortfall).FieldUnlessEmpty("inbound", s.inbound);
  w.FieldUnlessEmpty("written", s.written);
  if (s.apart) {
    w.Key("apart").BeginObject();
    // These four are written even when empty or zero: a revoked copy can give "device":"" and
    // "theirs":0.
    w.Field("device", s.apart->device).Field("theirs", s.apart->theirs);
    w.Field("ours", s.apart->ours).Field("behind", s.apart->behind);
    w.FieldUnlessEmpty("revoked", s.apart->revoked);
    w.EndObject();
  }
  w.FieldUnlessEmpty("refused", s.refused);
  w.EndObject();
  // Only infinite numbers fail a writer, and the record holds none.
  return w.Finish().value();
}

void SyncStateTrack::SetHook(std::function<void()> hook) {
  base::MutexLock guard(mu_);
  hook_ = std::move(hook);
}

void SyncStateTrack::Moved() {
  std::function<void()> hook;
  {
    base::MutexLock guard(mu_);
    // Copied out so that the hook starts with `mu_` released; a spawn that runs it inline can then
    // call Compute, which takes `mu_`.
    hook = hook_;
  }
  if (hook) spawn_(std::move(hook));
}

void SyncStateTrack::RoundBegan() {
  // Overlapping rounds share one window: a second round begun 30 s into the first leaves
  // `busy_since_` alone, and the 45 s still count from the first.
  if (rounds_++ != 0) return;
  {
    base::MutexLock guard(mu_);
    busy_since_ = clock_.Now();
  }
  Moved();
  clock_.After(kBusyShown + kToldAgain, [this] { Moved(); });
}

void SyncStateTrack::RoundEnded(bool whole, const base::Result<void>& result, bool reached) {
  if (whole) {
    if (result.ok()) {
      caught_up_ = true;
      failed_runs_ = 0;
      inbound_at_ = 0;
    } else {
      // `caught_up_` is left as it was, so a later failure never takes a vault back to catching
      // up.
      ++failed_runs_;
    }
    base::MutexLock guard(mu_);
    last_at_ = clock_.UnixMillis();
    // `last_at_` moves for every whole-vault round, failed or not; `synced_at_` is the one the
    // record shows as `at`.
    if (reached) synced_at_ = last_at_;
    last_err_ = result.ok() ? std::string() : result.error().Text();
    if (result.ok()) short_err_.clear();
  } else if (!result.ok()) {
    base::MutexLock guard(mu_);
    short_err_ = result.error().Text();
  }
  // Dropped before the hook is told, so that a Compute made from the hook no longer counts this
  // round.
  --rounds_;
  Moved();
}

void SyncStateTrack::NoteRoundCost(Clock::duration took) {
  base::MutexLock guard(mu_);
  last_took_ = took;
}

std::pair<SyncStateTrack::Clock::duration, int64_t> SyncStateTrack::LastWholeRound() const {
  base::MutexLock guard(mu_);
  if (last_at_ == 0) return {Clock::duration::zero(), 0};
  return {last_took_, last_at_};
}

void SyncStateTrack::ControlLinkChanged(bool up) {
  bool lost = false;
  {
    base::MutexLock guard(mu_);
    if (up) {
      lost_at_.reset();
    } else if (linked_ && !lost_at_) {
      // Only a link that stood is given the grace: a dial that never reached the node is
      // offline at once, or a node nobody runs would read "syncing" after every failed dial.
      lost_at_ = clock_.Now();
      lost = true;
    }
    linked_ = up;
  }
  Moved();
  if (lost) clock_.After(kLossShown + kToldAgain, [this] { Moved(); });
}

void SyncStateTrack::NoteInbound() {
  int64_t none = 0;
  // Only a zero is replaced, so later news keeps the first time until a reset.
  inbound_at_.compare_exchange_strong(none, clock_.UnixMillis());
}

void SyncStateTrack::NoteApart(const std::optional<Apart>& apart, Clock::time_point now,
                               const vsync::DeviceID& device) {
  bool moved = false;
  {
    base::MutexLock guard(mu_);
    moved = apart_.Note(apart, now, device);
  }
  if (moved) Moved();
}

std::optional<Apart> SyncStateTrack::ApartNow() const {
  const Clock::time_point now = clock_.Now();
  base::MutexLock guard(mu_);
  return apart_.Shown(now);
}

SyncStateRecord SyncStateTrack::Compute(const SyncFacts& facts) const {
  SyncStateRecord s;
  std::optional<Clock::time_point> lost_at;
  Clock::time_point busy_since;
  s.caught_up = caught_up_;
  {
    base::MutexLock guard(mu_);
    s.at = synced_at_;
    s.detail = last_err_;
    s.shortfall = short_err_;
    lost_at = lost_at_;
    busy_since = busy_since_;
  }
  // ApartNow takes `mu_` itself, so it is called after the block above has released it.
  s.apart = ApartNow();
  s.connected = linked_;
  s.unsent = facts.unsent;
  s.inbound = inbound_at_ != 0;
  s.written = facts.written;
  s.refused = facts.refused;

  // The clock is read only where a window decides the word.
  if (!facts.has_node) {
    s.state = "local";
  } else if (!s.connected) {
    s.state = lost_at && clock_.Now() - *lost_at < kLossShown ? "syncing" : "offline";
  } else if (s.apart) {
    s.state = "offline";
  } else if (rounds_ > 0 && (!s.caught_up || clock_.Now() - busy_since < kBusyShown)) {
    // Tested before the error: on a caught-up vault a retry after a failure reads "syncing" for up
    // to 45 s, then "offline" again while the old error stands.
    s.state = "syncing";
  } else if (!s.detail.empty()) {
    // Tested before caught-up, so a vault whose first round failed reads "offline" between rounds,
    // not "syncing".
    s.state = "offline";
  } else if (!s.caught_up) {
    s.state = "syncing";
  } else if (s.unsent || s.inbound || !s.shortfall.empty() || s.refused > 0) {
    s.state = "pending";
  } else {
    s.state = "synced";
  }
  return s;
}

}  // namespace tavry::reconcile
