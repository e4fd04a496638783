// The threads bound calls and asset requests run on. A thread is started whenever every earlier
// one is busy, up to a limit, so a call that waits a long time (a vault still opening) holds one
// thread and never the others' calls; beyond the limit work waits in order.
//
// Thread safety: Submit may be called from any thread. The destructor waits for the work already
// submitted.
#ifndef TAVRY_APPSHELL_CALL_POOL_H_
#define TAVRY_APPSHELL_CALL_POOL_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace tavry::appshell {

class CallPool {
 public:
  explicit CallPool(size_t max_threads = 64) : max_threads_(max_threads) {}
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  void Submit(std::function<void()> work);

 private:
  void Loop();

  const size_t max_threads_;
  base::Mutex mu_;
  base::CondVar cv_;
  std::deque<std::function<void()>> queue_ ABSL_GUARDED_BY(mu_);
  size_t idle_ ABSL_GUARDED_BY(mu_) = 0;
  bool stopping_ ABSL_GUARDED_BY(mu_) = false;
  std::vector<std::thread> threads_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_CALL_POOL_H_
