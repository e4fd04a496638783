// A caller's cancellation and deadline, handed to operations that wait on the outside world.
//
//   std::stop_source stop;
//   base::Context ctx{stop.get_token(), base::Context::Clock::now() + std::chrono::seconds(5)};
//   if (ctx.Done()) return ErrCancelled;
//
// Thread safety: a Context may be read by several threads; the stop source is the caller's.
#ifndef TAVRY_BASE_CONTEXT_H_
#define TAVRY_BASE_CONTEXT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "base/error.h"

namespace tavry::base {

inline const Error ErrContextCanceled = Error::New("context canceled");
inline const Error ErrContextDeadline = Error::New("context deadline exceeded");

struct Context {
  using Clock = std::chrono::steady_clock;

  std::stop_token stop;  // no stop possible when default
  Clock::time_point deadline = Clock::time_point::max();

  // True once a stop was requested or the deadline has passed.
  bool Done() const { return stop.stop_requested() || Clock::now() >= deadline; }
  // Why the context ended: ErrContextCanceled once stopped, else ErrContextDeadline.
  Error Cause() const { return stop.stop_requested() ? ErrContextCanceled : ErrContextDeadline; }
};

// Runs its action once a stop is requested on the token, for as long as it lives (at once when
// one was requested already), as a blocking exchange is cut short by closing its connection.
using OnStop = std::stop_callback<std::function<void()>>;

// Waits until `wait` has passed or a stop is requested on `stop`, whichever comes first; true
// when the whole wait passed.
inline bool SleepCtx(const std::stop_token& stop, std::chrono::steady_clock::duration wait) {
  std::mutex mu;
  std::condition_variable_any woken;
  std::unique_lock lock(mu);
  woken.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_CONTEXT_H_
