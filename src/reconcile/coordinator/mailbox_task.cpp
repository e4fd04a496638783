/*
 * Runs mailbox rounds on a single thread that alternates a round with a wait. Callers reach the
 * loop through `woken_`, guarded by `mu_`, and through the atomic end of the fast period, which is
 * read anew after each round.
 */
#include "reconcile/coordinator/mailbox_task.h"

namespace tavry::reconcile {

std::chrono::seconds MailboxWait(int64_t now_ms, int64_t fast_until_ms) {
  if (fast_until_ms > now_ms) return kMailboxFastPeriod;
  return kMailboxPeriod;
}

void MailboxTask::Stop() {
  // Declared outside the lock's scope, so the thread is joined with `mu_` released; Loop needs
  // that mutex to finish.
  std::jthread task;
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    task = std::move(task_);
  }
}

bool MailboxTask::Start(std::shared_ptr<PersonClock> clock, std::function<void()> round) {
  base::MutexLock lock(mu_);
  if (stopped_ || task_.joinable()) return false;
  clock_ = std::move(clock);
  round_ = std::move(round);
  task_ = std::jthread([this](std::stop_token stop) { Loop(std::move(stop)); });
  return true;
}

void MailboxTask::Kick() {
  base::MutexLock lock(mu_);
  woken_ = true;
  cv_.NotifyAll();
}

void MailboxTask::Fast(const PersonClock& clock, std::chrono::milliseconds how_long) {
  fast_until_.store(clock.UnixMillis() + how_long.count());
  Kick();
}

void MailboxTask::Loop(std::stop_token stop) {
  std::shared_ptr<PersonClock> clock;
  std::function<void()> round;
  {
    base::MutexLock lock(mu_);
    clock = clock_;
    round = round_;
  }
  while (!stop.stop_requested()) {
    round();
    base::MutexLock lock(mu_);
    const std::chrono::seconds wait = MailboxWait(clock->UnixMillis(), fast_until_.load());
    clock->WaitUntil(mu_, lock, cv_, stop, clock->Now() + wait,
                     [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return woken_; });
    // Cleared only after the wait, so a Kick made during round() ends the wait that follows it.
    woken_ = false;
  }
}

}  // namespace tavry::reconcile
