// The assistant streams one side of a session is serving, by the asking side's stream number, so
// that a stop request or the session's end can cancel them.
//
// Thread safety: every method from any thread.
#ifndef TAVRY_VSYNC_SESSION_ASSIST_STREAMS_H_
#define TAVRY_VSYNC_SESSION_ASSIST_STREAMS_H_

#include <cstdint>
#include <map>
#include <stop_token>

#include "base/mutex.h"

namespace tavry::vsync {

class AssistStreams {
 public:
  // Registers a served stream. A peer that gives two streams one number stops both with one stop.
  void Start(uint64_t ask, std::stop_source cancel);
  // Forgets the stream numbered `ask` when `cancel` is the one registered.
  void Done(uint64_t ask, const std::stop_source& cancel);
  // Cancels the stream numbered `ask`, if one is served; outside the lock.
  void Stop(uint64_t ask);
  // Cancels every stream and forgets them all.
  void StopAll();

 private:
  base::Mutex mu_;
  std::multimap<uint64_t, std::stop_source> on_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_ASSIST_STREAMS_H_
