// The node's end of one device's multiplexed link: names registered, streams opened to a name
// routed to the link that holds it, data, credit and closes passed between the two ends, publishes
// delivered to their targets, and streams to the node's own services served on the spot.
//
// Credit: a device's grant on a stream is passed on to the far end as the node's grant (unless
// the node never grants), and the node sends a device no more than it granted; what a far end
// sends beyond that waits at the node, up to kMaxHeldBytes, after which the stream is closed.
//
// Frames to the device wait in a queue that a writer task of the link drains, so that the link's
// reader never waits on a write: a device whose own writes wait for the node to read would
// otherwise stop reading in turn. A device that lets more than kMaxQueuedOut bytes wait loses
// its link.
//
// Thread safety: Run on one thread; the other members from any thread. Lock order: a link's mu_,
// then its out_mu_; no link's lock is held while calling another link.
#ifndef TAVRY_DEVNODE_MUX_LINK_H_
#define TAVRY_DEVNODE_MUX_LINK_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/conn.h"
#include "cloudmux/credit.h"
#include "cloudmux/frame.h"
#include "cloudmux/name.h"
#include "devnode/options.h"
#include "devnode/registry.h"
#include "devnode/service_stream.h"

namespace tavry::devnode {

inline constexpr size_t kMaxHeldBytes = 8 << 20;
inline constexpr size_t kMaxQueuedOut = 64 << 20;
// Stream ids the node mints have this bit set; a device's have it clear.
inline constexpr uint64_t kNodeIdBit = uint64_t{1} << 63;
// Service workers a link keeps waiting for its next stream.
inline constexpr int kIdleWorkers = 4;

// Serves a stream to the node's own service: reads the service code and runs its exchange.
using ServiceRunner = std::function<void(base::NetConn& stream)>;

class MuxLink : public std::enable_shared_from_this<MuxLink> {
 public:
  MuxLink(Registry& registry, std::unique_ptr<base::NetConn> conn, const Faults& faults,
          ServiceRunner services);
  ~MuxLink();

  // Reads frames until the connection ends, then closes every stream of the link and forgets its
  // names. REQUIRES: the link is held by a shared_ptr.
  void Run();

  // Queues one frame for the device; nothing once the link has ended. A failed write closes the
  // connection, which ends Run.
  void Send(uint8_t type, uint64_t id, std::string payload);

  // From other links and services.
  void Poke(const cloudmux::Rendezvous& rendezvous);
  // A far end that opened a stream to a name of this link: tells the device. False when the
  // link has ended, so that the far end's stream is closed rather than left waiting.
  bool Accept(uint64_t id, const cloudmux::Name& name, std::weak_ptr<MuxLink> from,
              uint64_t from_id);
  uint64_t MintId();
  void FarData(uint64_t id, std::string data);
  void FarClose(uint64_t id);

 private:
  struct Route {
    std::weak_ptr<MuxLink> far;  // empty for a service stream
    uint64_t far_id = 0;
    int64_t credit = cloudmux::kInitialCredit;  // what the node may still send the device
    std::deque<std::string> held;
    size_t held_bytes = 0;
    std::shared_ptr<ServiceStream> service;
  };

  void OnOpen(uint64_t id, std::string_view payload);
  void OnData(uint64_t id, std::string data);
  void OnCredit(uint64_t id, std::string_view payload);
  void OnClose(uint64_t id);
  void OnPublish(std::string_view payload);
  void OpenService(uint64_t id);
  // Sends what waits on the route as far as the device's credit goes. REQUIRES: mu_ held.
  void Flush(uint64_t id, Route& route);
  void WriteQueued();
  void End();
  // Removes the route and gives it back.
  std::optional<Route> Take(uint64_t id);

  Registry& registry_;
  std::unique_ptr<base::NetConn> conn_;
  const Faults& faults_;
  ServiceRunner services_;
  std::mutex out_mu_;
  std::condition_variable out_changed_;
  std::deque<cloudmux::Frame> out_;  // guarded by out_mu_
  size_t out_bytes_ = 0;             // guarded by out_mu_
  bool ended_ = false;               // guarded by out_mu_
  std::mutex mu_;
  std::map<uint64_t, Route> routes_;  // guarded by mu_, by this link's stream id
  std::set<cloudmux::Name> names_;    // guarded by mu_
  uint64_t next_id_ = 0;              // guarded by mu_
  bool gone_ = false;                 // guarded by mu_; Run has closed the link's streams
  // The link's service workers: each serves one stream, then waits for the next, so that a
  // question on the link finds a thread ready instead of making one; at most kIdleWorkers wait,
  // more end after their stream (joined at the next start).
  struct Worker {
    std::jthread thread;
    bool done = false;
  };
  void ServeStreams(std::weak_ptr<MuxLink> weak, Worker& self);
  std::deque<std::shared_ptr<ServiceStream>> service_jobs_;  // guarded by mu_
  std::condition_variable service_ready_;                    // a job, or stopping_
  int idle_workers_ = 0;                                     // guarded by mu_
  bool stopping_ = false;                                    // guarded by mu_
  std::list<Worker> workers_;  // guarded by mu_; joined by the destructor
  std::jthread writer_;        // runs WriteQueued while Run runs
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_MUX_LINK_H_
