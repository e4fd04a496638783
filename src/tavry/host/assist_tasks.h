// The assistant's state for the whole process: the one task slot (starting a task cancels the
// one running, in whichever vault) and the marks of endpoints that failed before giving anything.
//
//   AssistTaskSlot::Taken t = AssistSlot().Take();        // the running task, if any, stops
//   if (AssistDown().IsDown(id) && !last) continue;       // passed over for two minutes
//
// Thread safety: both may be used from any thread; each holds its lock for one access only.
#ifndef TAVRY_TAVRY_HOST_ASSIST_TASKS_H_
#define TAVRY_TAVRY_HOST_ASSIST_TASKS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "base/mutex.h"

namespace tavry {

inline constexpr std::chrono::minutes kAssistDownFor{2};

class AssistTaskSlot {
 public:
  struct Taken {
    uint64_t id = 0;
    // Stopped by the next Take, by Cancel, or by the task itself when it ends.
    std::shared_ptr<std::stop_source> stop;
  };
  // Stops the latest task and gives the next id (the first is 1) with a fresh stop source.
  Taken Take();
  // Stops the latest task when `id` is 0 or its id; an older id does nothing.
  void Cancel(uint64_t id);

 private:
  base::Mutex mu_;
  uint64_t last_ ABSL_GUARDED_BY(mu_) = 0;
  std::shared_ptr<std::stop_source> cancel_ ABSL_GUARDED_BY(mu_);
};

// Endpoint ids, across every vault, that count as down until a point in time.
class AssistDownMarks {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  bool IsDown(const std::string& id);
  // Down until kAssistDownFor from now.
  void MarkDown(const std::string& id);
  void MarkUp(const std::string& id);
  // Tests move time on; an empty clock is the steady clock.
  void SetClockForTesting(Clock clock);

 private:
  std::chrono::steady_clock::time_point Now() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  base::Mutex mu_;
  std::map<std::string, std::chrono::steady_clock::time_point> until_ ABSL_GUARDED_BY(mu_);
  Clock clock_ ABSL_GUARDED_BY(mu_);
};

AssistTaskSlot& AssistSlot();
AssistDownMarks& AssistDown();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSIST_TASKS_H_
