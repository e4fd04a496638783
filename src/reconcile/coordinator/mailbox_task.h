// The task that runs a person's mailbox rounds: one round at once, then one every 15 minutes,
// every 10 seconds while a fast period lasts, and one at once whenever it is woken. Wakes that
// arrive during a round, however many, cause one more round right after it. Beside it, what the
// rounds remember between them: the content stamp each node last accepted per slot, and the last
// put time handed out.
//
//   person.mailbox().Start(person.clock_ptr(), [&] { Round(); });   // once; later calls do nothing
//   person.mailbox().Kick();
//
// Thread safety: any thread. The destructor stops the task and waits for a round under way.
#ifndef TAVRY_RECONCILE_COORDINATOR_MAILBOX_TASK_H_
#define TAVRY_RECONCILE_COORDINATOR_MAILBOX_TASK_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "reconcile/coordinator/person_clock.h"

namespace tavry::reconcile {

inline constexpr std::chrono::minutes kMailboxPeriod{15};
inline constexpr std::chrono::seconds kMailboxFastPeriod{10};

// The wait after a round that ends at `now_ms` while the fast period lasts until `fast_until_ms`.
std::chrono::seconds MailboxWait(int64_t now_ms, int64_t fast_until_ms);

class MailboxTask {
 public:
  MailboxTask() = default;
  ~MailboxTask() { Stop(); }
  MailboxTask(const MailboxTask&) = delete;
  MailboxTask& operator=(const MailboxTask&) = delete;

  // Starts the task on `clock` with `round`; false, and nothing done, when it was started before.
  bool Start(std::shared_ptr<PersonClock> clock, std::function<void()> round);
  // Wakes the task; a wake already pending absorbs this one.
  void Kick();
  // Rounds every 10 s until `clock` passes `how_long` from now (an earlier end than one set
  // before included), and a round at once.
  void Fast(const PersonClock& clock, std::chrono::milliseconds how_long);
  // Ends the task after the round under way; it is not started again.
  void Stop();

  // What the rounds remember; only they touch it.
  struct Book {
    base::Mutex mu;
    // node "|" slot address in hex: the content stamp of the body the node last accepted
    std::map<std::string, std::array<uint8_t, 32>> written ABSL_GUARDED_BY(mu);
    int64_t last_at ABSL_GUARDED_BY(mu) = 0;  // the last put time handed out, Unix ms
  };
  Book& book() { return book_; }

 private:
  void Loop(std::stop_token stop);

  Book book_;
  std::atomic<int64_t> fast_until_{0};
  base::Mutex mu_;
  base::StopCondVar cv_;
  bool woken_ ABSL_GUARDED_BY(mu_) = false;
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
  std::shared_ptr<PersonClock> clock_ ABSL_GUARDED_BY(mu_);
  std::function<void()> round_ ABSL_GUARDED_BY(mu_);
  std::jthread task_ ABSL_GUARDED_BY(mu_);  // last: stopped before the rest goes
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_MAILBOX_TASK_H_
