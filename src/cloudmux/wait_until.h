// Waits on a condition until a connection deadline, where kNoDeadline means waiting without end
// (a condition variable given the largest time point may overflow converting it and never wait).
#ifndef TAVRY_CLOUDMUX_WAIT_UNTIL_H_
#define TAVRY_CLOUDMUX_WAIT_UNTIL_H_

#include <chrono>

#include "base/conn.h"
#include "base/mutex.h"

namespace tavry::cloudmux {

// True when `ready` holds, false when `until` came first.
template <typename Ready>
bool WaitUntil(base::CondVar& cv, base::MutexLock& lock, base::Deadline until, Ready ready) {
  if (until == base::kNoDeadline) {
    cv.Wait(lock, ready);
    return true;
  }
  return cv.WaitUntil(lock, until, ready);
}

// `now` plus `limit`, or kNoDeadline where that would pass the clock's range.
inline base::Deadline DeadlineAfter(std::chrono::steady_clock::duration limit) {
  base::Deadline now = base::Deadline::clock::now();
  if (limit > base::kNoDeadline - now) return base::kNoDeadline;
  return now + limit;
}

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_WAIT_UNTIL_H_
