#include "tavry/service/agents/door_listener.h"

#include <future>

#include "base/conn.h"
#include "base/log.h"

namespace tavry {

// Shared with the serving task and with a slow close, so that neither outlives what it uses.
struct DoorListener::Serving {
  Serving(std::unique_ptr<agentdoor::Listener> l, httpserve::Handler handler)
      : listener(std::move(l)), http(std::move(handler)) {}
  std::unique_ptr<agentdoor::Listener> listener;
  httpserve::Server http;
  std::thread task;
};

base::Result<std::unique_ptr<DoorListener>> DoorListener::Open(const std::string& path,
                                                               httpserve::Handler handler) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<agentdoor::Listener> l, agentdoor::Listen(path));
  auto serving = std::make_shared<Serving>(std::move(l), std::move(handler));
  serving->task = std::thread([s = serving.get()] {
    base::Error err = s->http.Serve([s] { return s->listener->Accept(); });
    if (!base::Is(err, base::ErrClosed)) {
      base::Logf("[agents] the agent socket stopped: {}", err.Text());
    }
  });
  base::Logf("[agents] serving agents on {}", path);
  return std::unique_ptr<DoorListener>(new DoorListener(std::move(serving)));
}

void DoorListener::Close() {
  if (serving_ == nullptr) return;
  std::shared_ptr<Serving> s = std::move(serving_);
  (void)s->listener->Close();
  s->task.join();
  // The stop waits for every call; past the limit it goes on without us, holding the server.
  auto stopped = std::async(std::launch::async, [s] { s->http.Stop(); });
  if (stopped.wait_for(kDoorCloseLimit) != std::future_status::ready) {
    std::thread([done = std::move(stopped)]() mutable { done.wait(); }).detach();
  }
  base::Logf("[agents] the agent socket is closed");
}

}  // namespace tavry
