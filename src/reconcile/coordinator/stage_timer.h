// Times the stages of a long operation for its log line: "lock 3ms, migrate 1ms, ...".
//
// Thread safety: one thread at a time.
#ifndef TAVRY_RECONCILE_COORDINATOR_STAGE_TIMER_H_
#define TAVRY_RECONCILE_COORDINATOR_STAGE_TIMER_H_

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tavry::reconcile {

class StageTimer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  StageTimer() = default;
  // Reads the time from `clock` (tests move it by hand).
  explicit StageTimer(Clock clock) : clock_(std::move(clock)), start_(clock_()), last_(start_) {}

  // Ends the stage that began at the last mark (or at construction) under `stage`.
  void Mark(std::string_view stage) {
    auto now = clock_();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    if (!text_.empty()) text_ += ", ";
    text_ += fmt::format("{} {}ms", stage, ms);
    last_ = now;
  }
  const std::string& String() const { return text_; }
  // The time since construction.
  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_);
  }

 private:
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::time_point start_ = clock_();
  std::chrono::steady_clock::time_point last_ = start_;
  std::string text_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_STAGE_TIMER_H_
