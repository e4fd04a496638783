// The threads bound calls and asset requests run on. A thread is started whenever every earlier
// one is busy, up to a limit, so a call that waits a long time (a vault still opening) holds one
// thread and never the others' calls; beyond the limit work waits in order.
//
// Thread safety: Submit may be called from any thread. The destructor waits for the work already
// submitted.
#ifndef TAVRY_APPSHELL_CALL_POOL_H_
#define TAVRY_APPSHELL_CALL_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  size_t idle_ = 0;                          // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
  std::vector<std::thread> threads_;         // guarded by mu_
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_CALL_POOL_H_
