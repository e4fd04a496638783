#include "cloudmux/credit.h"

#include <algorithm>
#include <limits>

#include "base/mutex.h"
#include "cloudmux/errors.h"

namespace tavry::cloudmux {
namespace {

// A writer wakes at least this often, so that a passed write deadline is seen soon.
constexpr auto kWakePeriod = std::chrono::milliseconds(250);

}  // namespace

void Credit::Grant(uint32_t n) {
  {
    base::MutexLock lock(mu_);
    credit_ = credit_ > std::numeric_limits<int64_t>::max() - n
                  ? std::numeric_limits<int64_t>::max()
                  : credit_ + n;
    granted_ = true;
    last_grant_ = Clock::now();
  }
  changed_.NotifyAll();
}

void Credit::Wake() {
  // Taking the lock orders the wake after a waiter's check, so that no wake is lost.
  { base::MutexLock lock(mu_); }
  changed_.NotifyAll();
}

base::Result<void> Credit::Await(int64_t n, const std::function<base::Result<void>()>& check,
                                 bool may_give_up) {
  base::MutexLock lock(mu_);
  const Clock::time_point start = Clock::now();
  while (credit_ < n) {
    TAVRY_RETURN_IF_ERROR(check());
    Clock::time_point now = Clock::now();
    Clock::time_point wake = now + kWakePeriod;
    if (!granted_) {
      Clock::time_point unlimited = start + options_.ungranted_wait;
      if (now >= unlimited) {
        credit_ = kUnlimitedCredit;
        break;
      }
      wake = std::min(wake, unlimited);
    } else if (may_give_up) {
      Clock::time_point stalled = std::max(start, last_grant_) + options_.stalled_credit;
      if (now >= stalled) return ErrCreditStalled;
      wake = std::min(wake, stalled);
    }
    changed_.WaitUntil(lock, wake);
  }
  credit_ -= n;
  return base::Ok();
}

std::optional<uint32_t> Grantor::Consumed(size_t n) {
  unacked_ += static_cast<int64_t>(n);
  if (unacked_ < kGrantThreshold) return std::nullopt;
  auto amount = static_cast<uint32_t>(unacked_);
  unacked_ = 0;
  return amount;
}

}  // namespace tavry::cloudmux
