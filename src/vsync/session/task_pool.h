// A bounded set of worker threads for the tasks a session starts on behalf of its peer (serving
// requests, calling handlers), so that a peer cannot make this device start threads without end.
//
//   TaskPool pool(16, 256);
//   if (!pool.Post([&] { Serve(request); })) EndSession(...);
//
// Thread safety: Post and Stop from any thread. Stop must not be called from a task of the pool.
#ifndef TAVRY_VSYNC_SESSION_TASK_POOL_H_
#define TAVRY_VSYNC_SESSION_TASK_POOL_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace tavry::vsync {

class TaskPool {
 public:
  // At most `workers` tasks run at once and at most `queued` wait for a worker.
  TaskPool(size_t workers, size_t queued) : max_workers_(workers), max_queued_(queued) {}
  ~TaskPool() { Stop(); }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; false when the queue is full or the pool stopped, and the task is dropped.
  bool Post(std::function<void()> task);
  // Drops the tasks not yet started and waits for the running ones.
  void Stop();

 private:
  void Work();

  const size_t max_workers_;
  const size_t max_queued_;
  base::Mutex mu_;
  base::CondVar wake_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_TASK_POOL_H_
