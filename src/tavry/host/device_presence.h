// Where this device is in a vault: the note it shows with the caret or selection there, and the
// pointer and selected elements on a whiteboard. Kept per open vault, on this device only, until
// live device sessions carry it to others; a vault opened later starts with the stored choice of
// whether to publish.
//
// Thread safety: every member may be called from any thread; reports take the lock briefly.
#ifndef TAVRY_TAVRY_HOST_DEVICE_PRESENCE_H_
#define TAVRY_TAVRY_HOST_DEVICE_PRESENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

struct PresenceState {
  bool present = false;  // in `note`
  vsync::NoteID note{};
  int64_t anchor = -1, head = -1;  // code points of the body
  std::string version;
  bool pointer = false;  // the pointer is on the whiteboard
  double x = 0, y = 0;
  std::vector<std::string> selection;
  bool publish = true;

  friend bool operator==(const PresenceState&, const PresenceState&) = default;
};

class DevicePresence {
 public:
  explicit DevicePresence(bool publish);

  // Each answers whether the state changed (what a peer would be sent).
  bool ReportCaret(const vsync::NoteID& note, int64_t anchor, int64_t head,
                   const std::string& version);
  bool ReportPointer(const vsync::NoteID& note, double x, double y,
                     std::vector<std::string> selection);
  bool ClearPointer();
  // Gone from every note, the pointer off.
  bool Leave();
  // Turning publishing off leaves first, so that others would see this device go.
  void SetPublish(bool publish);
  PresenceState State() const;

 private:
  mutable base::Mutex mu_;
  PresenceState state_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_DEVICE_PRESENCE_H_
