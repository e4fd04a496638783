/*
 * Tracks a device's place in a vault as one state under a lock. A report builds the next state
 * from a copy and answers false when nothing differs, so repeats can be dropped.
 */
#include "tavry/host/device_presence.h"

#include <utility>

#include "base/mutex.h"

namespace tavry {

DevicePresence::DevicePresence(bool publish) { state_.publish = publish; }

bool DevicePresence::ReportCaret(const vsync::NoteID& note, int64_t anchor, int64_t head,
                                 const std::string& version) {
  base::MutexLock lock(mu_);
  PresenceState next = state_;
  next.present = true;
  next.note = note;
  next.anchor = anchor;
  next.head = head;
  next.version = version;
  if (next == state_) return false;
  state_ = std::move(next);
  return true;
}

bool DevicePresence::ReportPointer(const vsync::NoteID& note, double x, double y,
                                   std::vector<std::string> selection) {
  base::MutexLock lock(mu_);
  PresenceState next = state_;
  // A caret belongs to its note, so a pointer on another note clears it: anchor 5 and head 9 both
  // become -1. On the same note the caret stays.
  if (next.note != note) {
    next.anchor = next.head = -1;
    next.version.clear();
  }
  next.present = true;
  next.note = note;
  next.pointer = true;
  next.x = x;
  next.y = y;
  next.selection = std::move(selection);
  if (next == state_) return false;
  state_ = std::move(next);
  return true;
}

bool DevicePresence::ClearPointer() {
  base::MutexLock lock(mu_);
  if (!state_.pointer) return false;
  state_.pointer = false;
  return true;
}

bool DevicePresence::Leave() {
  base::MutexLock lock(mu_);
  if (!state_.present && !state_.pointer) return false;
  const bool publish = state_.publish;
  state_ = PresenceState{};
  state_.publish = publish;
  return true;
}

void DevicePresence::SetPublish(bool publish) {
  // Leave takes the lock itself, so it has to finish before the lock below is taken; calling it
  // with the lock held would deadlock.
  if (!publish) Leave();
  base::MutexLock lock(mu_);
  state_.publish = publish;
}

PresenceState DevicePresence::State() const {
  base::MutexLock lock(mu_);
  return state_;
}

}  // namespace tavry
