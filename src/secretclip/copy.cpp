#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/mutex.h"
#include "secretclip/secretclip.h"

namespace tavry::secretclip {
namespace {

using Clock = std::chrono::steady_clock;

// Raised by every successful copy: a clearing runs only while it still names the latest copy.
std::atomic<int64_t> copies{0};

// One timer thread. Only the latest copy's clearing can ever run, so it keeps that one alone; an
// earlier one it replaces would have found the counter moved on and done nothing.
class Clearer {
 public:
  // Never destroyed: at quit the main loop a due clearing waits on is gone, and joining the timer
  // thread from exit() would wait for that clearing for ever. The selection goes with the process.
  static Clearer& Get() {
    static Clearer* const clearer = new Clearer;
    return *clearer;
  }

  void Schedule(int64_t copy, MainRunner run, Clock::time_point due) {
    {
      base::MutexLock lock(mu_);
      // Copies racing on several threads may schedule out of order; the latest copy wins.
      if (pending_ && pending_->copy > copy) return;
      pending_ = Pending{copy, std::move(run), due};
    }
    cv_.NotifyAll();
  }

 private:
  struct Pending {
    int64_t copy;
    MainRunner run;
    Clock::time_point due;
  };

  Clearer() : thread_([this](std::stop_token stop) { Loop(stop); }) {}

  void Loop(std::stop_token stop) {
    base::MutexLock lock(mu_);
    while (!stop.stop_requested()) {
      if (!pending_) {
        cv_.Wait(lock, stop,
                 [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return pending_.has_value(); });
        continue;
      }
      Clock::time_point due = pending_->due;
      if (Clock::now() < due) {
        cv_.WaitUntil(lock, stop, due, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
          return !pending_ || pending_->due != due;
        });
        continue;
      }
      Pending p = std::move(*pending_);
      pending_.reset();
      lock.Unlock();
      if (p.copy == copies.load()) p.run(tavry_secret_clear);
      lock.Lock();
    }
  }

  base::Mutex mu_;
  base::StopCondVar cv_;
  std::optional<Pending> pending_ ABSL_GUARDED_BY(mu_);
  std::jthread thread_;
};

}  // namespace

base::Result<void> Copy(std::string_view text, const MainRunner& run,
                        std::chrono::milliseconds clear_after) {
  int result = -1;
  run([&] { result = tavry_secret_copy(text.data(), text.size()); });
  if (result != 0) return ErrRefused;
  int64_t copy = copies.fetch_add(1) + 1;
  Clearer::Get().Schedule(copy, run, Clock::now() + clear_after);
  return base::Ok();
}

}  // namespace tavry::secretclip
