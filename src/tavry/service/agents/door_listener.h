// One open agent socket: the listener and the HTTP server that serves it on a task of its own.
//
//   TAVRY_ASSIGN_OR_RETURN(auto open, DoorListener::Open(path, DoorHandler(server)));
//   open->Close();   // the socket goes at once; calls in flight get up to 2 s
//
// Thread safety: Close may be called from any thread, once.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_DOOR_LISTENER_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_DOOR_LISTENER_H_

#include <chrono>
#include <memory>
#include <string>

#include "agentdoor/socket.h"
#include "base/result.h"
#include "httpserve/server.h"

namespace tavry {

inline constexpr std::chrono::seconds kDoorCloseLimit{2};

class DoorListener {
 public:
  // Listens on `path` and serves it: Listen's errors ("agentdoor: another Tavry is serving agents
  // on this socket", a folder that is not private). Logs "[agents] serving agents on %s".
  static base::Result<std::unique_ptr<DoorListener>> Open(const std::string& path,
                                                          httpserve::Handler handler);
  ~DoorListener() { Close(); }
  DoorListener(const DoorListener&) = delete;
  DoorListener& operator=(const DoorListener&) = delete;

  // Removes the socket, then gives the calls in flight up to 2 s; a call still running after
  // that finishes on its own with the server kept alive for it. Logs "[agents] the agent socket
  // is closed". A second call does nothing.
  void Close();

 private:
  struct Serving;
  explicit DoorListener(std::shared_ptr<Serving> serving) : serving_(std::move(serving)) {}

  std::shared_ptr<Serving> serving_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_DOOR_LISTENER_H_
