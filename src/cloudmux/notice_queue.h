// The pokes and published messages of one session on their way to the callbacks: one bounded
// queue and one task that calls them in turn, so that a flood from the node costs neither a task
// per frame nor unbounded memory.
//
// Thread safety: Push from any thread; the callbacks run on the queue's own task, one at a time.
#ifndef TAVRY_CLOUDMUX_NOTICE_QUEUE_H_
#define TAVRY_CLOUDMUX_NOTICE_QUEUE_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "base/mutex.h"
#include "cloudmux/name.h"

namespace tavry::cloudmux {

// Notices waiting at once; later ones are dropped until the task catches up.
inline constexpr size_t kMaxNotices = 1024;

class NoticeQueue {
 public:
  NoticeQueue();
  // Stops the task after the notice it is delivering; notices still queued are dropped.
  ~NoticeQueue();
  NoticeQueue(const NoticeQueue&) = delete;
  NoticeQueue& operator=(const NoticeQueue&) = delete;

  // Queues `deliver`. With `poke`, a poke for that rendezvous that is queued and not yet being
  // delivered stands for this one too. Returns false when the notice was dropped or folded.
  bool Push(std::function<void()> deliver, std::optional<Rendezvous> poke = std::nullopt);

 private:
  struct Notice {
    std::function<void()> deliver;
    std::optional<Rendezvous> poke;
  };

  void Run(std::stop_token stop);

  base::Mutex mu_;
  base::StopCondVar arrived_;
  std::deque<Notice> queue_ ABSL_GUARDED_BY(mu_);
  std::set<Rendezvous> poked_ ABSL_GUARDED_BY(mu_);  // rendezvous of the pokes in queue_
  std::jthread task_;                                // last: it stops before the members it uses go
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_NOTICE_QUEUE_H_
