// Times the stages of a long operation for its log line: "lock 3ms, migrate 1ms, ...".
//
// Thread safety: one thread at a time.
#ifndef TAVRY_RECONCILE_COORDINATOR_STAGE_TIMER_H_
#define TAVRY_RECONCILE_COORDINATOR_STAGE_TIMER_H_

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>

namespace tavry::reconcile {

class StageTimer {
 public:
  // Ends the stage that began at the last mark (or at construction) under `stage`.
  void Mark(std::string_view stage) {
    auto now = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    if (!text_.empty()) text_ += ", ";
    text_ += fmt::format("{} {}ms", stage, ms);
    last_ = now;
  }
  const std::string& String() const { return text_; }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::string text_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_STAGE_TIMER_H_
