/*
 * Passes one outcome from the thread that decides to the thread blocked in Ask. Ask publishes a
 * request with a fresh Slot under mu_, then sleeps on the slot's own mutex. Approve, Deny, Close
 * and Ask's own timeout finish through End, which takes the request and its slot out under mu_;
 * whoever takes them out fills the slot, so the first to arrive decides. mu_ and a slot's mutex
 * are never held together.
 */
#include "agentdoor/pairing.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "agentdoor/errors.h"
#include "base/clock.h"

namespace tavry::agentdoor {
namespace {

bool FourDigits(std::string_view code) {
  return code.size() == 4 &&
         std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

Outcome Refused(const base::Error& err) { return Outcome{{}, {}, err}; }

}  // namespace

Pairing::Pairing(Store& store, Clock clock, OnChange on_change)
    : store_(store),
      clock_(clock ? std::move(clock) : Clock(base::NowUnixMillis)),
      on_change_(std::move(on_change)) {}

void Pairing::Open() {
  base::MutexLock lock(mu_);
  window_end_ = Now() + kPairingWindowMs;
}

bool Pairing::IsOpen() const {
  base::MutexLock lock(mu_);
  return pending_.has_value() || Now() < window_end_;
}

void Pairing::Close() {
  {
    base::MutexLock lock(mu_);
    // Zeroed before End, so that no new request gets in on the old window once the waiting one is
    // taken out.
    window_end_ = 0;
  }
  End(Refused(ErrNotApproved));
}

void Pairing::Deny() { End(Refused(ErrNotApproved)); }

std::optional<Request> Pairing::Pending() const {
  base::MutexLock lock(mu_);
  return pending_;
}

Outcome Pairing::Ask(const base::Context& ctx, std::string_view code, std::string name,
                     std::string client, std::string_view preset) {
  if (!FourDigits(code)) return Refused(ErrCodeMismatch);
  base::MutexLock lock(mu_);
  if (pending_) return Refused(ErrAnotherWaiting);
  int64_t now = Now();
  if (now >= window_end_) return Refused(ErrNotPairing);
  Request req{std::string(code), std::move(name), std::move(client), now, ""};
  if (preset == "coding" || preset == "always-on") req.preset = std::string(preset);
  auto slot = std::make_shared<Slot>();
  pending_ = req;
  slot_ = slot;
  // The time left is fixed here: with 50 ms to go the wait lasts 50 ms, even if Open moves
  // window_end_ meanwhile.
  auto timer = base::Context::Clock::now() + std::chrono::milliseconds(window_end_ - now);
  lock.Unlock();

  if (on_change_) on_change_(req);

  base::MutexLock wait(slot->mu);
  auto filled = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(slot->mu) { return slot->outcome.has_value(); };
  if (!slot->filled.WaitUntil(wait, ctx.stop, std::min(timer, ctx.deadline), filled)) {
    // Whichever end finds the request first answers it; a late one here does nothing.
    base::Error why = ctx.Done() ? ctx.Cause() : ErrNotApproved;
    // End locks slot->mu itself, so holding it here would deadlock. If End finds the request
    // already taken, another caller is filling the slot, and the last wait returns that outcome,
    // possibly an approval.
    wait.Unlock();
    End(Refused(why), slot.get());
    wait.Lock();
    slot->filled.Wait(wait, filled);
  }
  return std::move(*slot->outcome);
}

base::Result<Connection> Pairing::Approve(std::string_view code, Connection c) {
  std::shared_ptr<Slot> slot;
  {
    base::MutexLock lock(mu_);
    if (!pending_ || pending_->code != code) return ErrCodeMismatch;
    if (c.client.empty()) c.client = pending_->client;
    // Holding the slot ties this approval to one request while mu_ is free during Add: a later
    // agent has another slot, which End leaves alone.
    slot = slot_;
  }
  TAVRY_ASSIGN_OR_RETURN(Added added, store_.Add(std::move(c)));
  {
    base::MutexLock lock(mu_);
    window_end_ = 0;
  }
  Connection stored = added.connection;
  if (End(Outcome{added.connection, std::move(added.token), std::nullopt}, slot.get())) {
    return stored;
  }
  (void)store_.Remove(stored.id);
  return ErrNotApproved;
}

bool Pairing::End(Outcome outcome, const Slot* only) {
  std::shared_ptr<Slot> slot;
  {
    base::MutexLock lock(mu_);
    if (!pending_ || (only != nullptr && slot_.get() != only)) return false;
    pending_.reset();
    slot = std::move(slot_);
  }
  {
    base::MutexLock lock(slot->mu);
    slot->outcome = std::move(outcome);
    slot->filled.NotifyAll();
  }
  if (on_change_) on_change_(std::nullopt);
  return true;
}

}  // namespace tavry::agentdoor
