#include "cloudmux/notice_queue.h"

#include <utility>

#include "base/mutex.h"

namespace tavry::cloudmux {

NoticeQueue::NoticeQueue() : task_([this](std::stop_token stop) { Run(stop); }) {}

NoticeQueue::~NoticeQueue() {
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

bool NoticeQueue::Push(std::function<void()> deliver, std::optional<Rendezvous> poke) {
  {
    base::MutexLock lock(mu_);
    if (queue_.size() >= kMaxNotices) return false;
    if (poke && !poked_.insert(*poke).second) return false;
    queue_.push_back({std::move(deliver), poke});
  }
  arrived_.NotifyOne();
  return true;
}

void NoticeQueue::Run(std::stop_token stop) {
  for (;;) {
    Notice notice;
    {
      base::MutexLock lock(mu_);
      if (!arrived_.Wait(lock, stop,
                         [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !queue_.empty(); }))
        return;
      notice = std::move(queue_.front());
      queue_.pop_front();
      // A poke that comes while this one is being delivered may carry news this one did not.
      if (notice.poke) poked_.erase(*notice.poke);
    }
    notice.deliver();
  }
}

}  // namespace tavry::cloudmux
