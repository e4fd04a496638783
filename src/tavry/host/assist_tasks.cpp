/*
 * Keeps the process-wide task slot and down marks, each behind its own mutex and reached through
 * an instance that is never deleted, so background tasks can use them until the process ends.
 */
#include "tavry/host/assist_tasks.h"

#include <utility>

namespace tavry {

AssistTaskSlot::Taken AssistTaskSlot::Take() {
  base::MutexLock lock(mu_);
  // Stopping the old task and storing the new source under one lock leaves at most one unstopped
  // source, even when two threads call Take together.
  if (cancel_ != nullptr) cancel_->request_stop();
  ++last_;
  cancel_ = std::make_shared<std::stop_source>();
  return {last_, cancel_};
}

void AssistTaskSlot::Cancel(uint64_t id) {
  base::MutexLock lock(mu_);
  if (cancel_ == nullptr || (id != 0 && id != last_)) return;
  cancel_->request_stop();
  // A repeated Cancel then finds nothing to stop; last_ stays, so ids are not reused.
  cancel_.reset();
}

bool AssistDownMarks::IsDown(const std::string& id) {
  base::MutexLock lock(mu_);
  auto it = until_.find(id);
  // A mark set at 10:00 ends at exactly 10:02. Expired entries stay in the map until MarkUp or a
  // new mark.
  return it != until_.end() && Now() < it->second;
}

void AssistDownMarks::MarkDown(const std::string& id) {
  base::MutexLock lock(mu_);
  until_[id] = Now() + kAssistDownFor;
}

void AssistDownMarks::MarkUp(const std::string& id) {
  base::MutexLock lock(mu_);
  until_.erase(id);
}

void AssistDownMarks::SetClockForTesting(Clock clock) {
  base::MutexLock lock(mu_);
  clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point AssistDownMarks::Now() {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

AssistTaskSlot& AssistSlot() {
  static AssistTaskSlot* slot = new AssistTaskSlot;
  return *slot;
}

AssistDownMarks& AssistDown() {
  static AssistDownMarks* marks = new AssistDownMarks;
  return *marks;
}

}  // namespace tavry
