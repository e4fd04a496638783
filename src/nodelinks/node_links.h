// The links of this process to relay nodes: at most one multiplexed connection per node address,
// shared by every open vault that names that node, with the names each vault registered on it;
// the one-shot questions to a node; and the push registrations made at each node. The program
// makes one NodeLinks for all its vaults; a test makes one per simulated device.
//
//   NodeLinks links;
//   auto session = links.MuxRegister(holder, address, rendezvous, self);  // null: no link now
//   auto peers = links.CloudPresence(address, rendezvous, self);
//   links.CloseMuxAt(holder.get(), address);  // the vault closes: its names go
//
// Addresses are node addresses in their dialled form (wsconn::NativeCloudUrl). A node that
// refuses the multiplexed hello is not dialled for it again for cloudproto::kMuxDoorShut.
//
// Every call that may wait on a node takes a stop token last: a stop requested there cuts short
// its dial, the hello of a link it opens and a fresh connection's exchange, so that a vault that
// closes never waits for a node that does not answer.
//
// Thread safety: every member may be called from any thread. Lock order: the table's lock and a
// link's lock are never held together; a link's lock is held while its connection is opened (so
// callers for one node wait and share the one session) and for map work, never while a holder
// is called. A link's name lock comes before its lock and orders each name's registration
// against its vault's names being taken away. The push record's lock is held only for its own
// fields.
#ifndef TAVRY_NODELINKS_NODE_LINKS_H_
#define TAVRY_NODELINKS_NODE_LINKS_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/conn.h"
#include "base/mutex.h"
#include "base/result.h"
#include "cloudmux/name.h"
#include "cloudmux/session.h"
#include "cloudproto/device_streams.h"
#include "cloudproto/link_services.h"
#include "cloudproto/node_records.h"
#include "cloudproto/service_codes.h"
#include "cloudproto/services.h"
#include "nodelinks/link_holder.h"
#include "nodelinks/push_token.h"
#include "vsync/pairing/device_stream_server.h"

namespace tavry::nodelinks {

struct Options {
  using Clock = std::chrono::steady_clock;
  // A fresh connection to the address, no service byte written yet; a stop requested on the
  // token ends the dial at once.
  std::function<base::Result<std::unique_ptr<base::NetConn>>(std::string_view address,
                                                             std::stop_token stop)>
      dial;
  // The clock of the hello's door and of the push not-before times.
  std::function<Clock::time_point()> now;
  // How long another device's stream may take to send its first byte.
  Clock::duration stream_first_byte_wait = cloudproto::kDeviceStreamWait;
  // The deadline of one one-shot or push exchange.
  Clock::duration exchange_wait = cloudproto::kOneShotWait;
};
// wsconn::DialCloud and the steady clock.
Options DefaultOptions();

// True when `err` is, or wraps, cloudmux::ErrConnClosed or cloudmux::ErrOpenUnanswered.
bool ConnectionGone(const base::Error& err);

class NodeLinks {
 public:
  using Clock = Options::Clock;

  explicit NodeLinks(Options options = DefaultOptions());
  // Waits for the push tasks and closes every link.
  ~NodeLinks();
  NodeLinks(const NodeLinks&) = delete;
  NodeLinks& operator=(const NodeLinks&) = delete;

  // Registers (rendezvous, device) for `holder` on the node's link, opening the link when there
  // is none, and gives the session; null when no session can be had (the door is shut, the dial
  // or hello failed; each logged) or the registration failed (the session is dropped then). A
  // name new to the link renews the push registration at that node.
  std::shared_ptr<cloudmux::Session> MuxRegister(const std::shared_ptr<LinkHolder>& holder,
                                                 const std::string& address,
                                                 const cloudmux::Rendezvous& rendezvous,
                                                 const cloudmux::DeviceID& device,
                                                 std::stop_token stop = {});
  // A stream to (rendezvous, peer) after registering (rendezvous, self), waiting up to 10 s for
  // the node's answer; null otherwise (a connection found gone drops the session).
  std::shared_ptr<cloudmux::Stream> MuxStream(const std::shared_ptr<LinkHolder>& holder,
                                              const std::string& address,
                                              const cloudmux::Rendezvous& rendezvous,
                                              const cloudmux::DeviceID& self,
                                              const cloudmux::DeviceID& peer,
                                              std::stop_token stop = {});
  // Runs `exchange` for `service` on a service stream of the node's live link when a name on
  // `rendezvous` is registered there, else, or when that fails, on a fresh connection.
  base::Result<void> WithCloudService(const std::string& address, cloudproto::Service service,
                                      const cloudproto::ServiceExchange& exchange,
                                      const cloudmux::Rendezvous& rendezvous,
                                      std::stop_token stop = {});
  // Takes `holder`'s names off the node's link; the link closes, and leaves the table, when no
  // name is left on it.
  void CloseMuxAt(const LinkHolder* holder, const std::string& address);
  // The addresses that have a link in the table, in no fixed order.
  std::vector<std::string> AllLinkURLs() const;

  // One-shot exchanges, each under Options::exchange_wait; a node's `Err` is the error, text
  // unchanged. Presence and lookup give each device once, in the node's order, at most
  // cloudproto::kMaxPeers.
  base::Result<void> CloudAnnounce(const std::string& address,
                                   const cloudmux::Rendezvous& rendezvous,
                                   const cloudmux::DeviceID& device, std::stop_token stop = {});
  base::Result<std::vector<cloudproto::PeerInfo>> CloudPresence(
      const std::string& address, const cloudmux::Rendezvous& rendezvous,
      const cloudmux::DeviceID& device, std::stop_token stop = {});
  base::Result<std::vector<cloudproto::PeerInfo>> CloudLookup(
      const std::string& address, const cloudmux::Rendezvous& rendezvous,
      const cloudmux::DeviceID& device, std::stop_token stop = {});
  base::Result<void> CloudPoke(const std::string& address, const cloudmux::Rendezvous& rendezvous,
                               const cloudmux::DeviceID& device, std::stop_token stop = {});

  // Push registrations (push.cpp). The token is set by a platform layer (none in this program;
  // tests set one). Each entry point returns at once; the network work runs on tasks of its own.
  void SetPushToken(const PushToken& token);
  void SetPushEnabled(bool on);
  void RefreshPushRegistrations();
  // Waits until no push task runs (tests).
  void AwaitPushIdle();

  // The flag that a node refused chunks in pieces: once set, for the whole process.
  bool NoPieces() const { return no_pieces_; }
  void SetNoPieces() { no_pieces_ = true; }

 private:
  // The link to one node. `named` lists every name that should be registered there; it outlives
  // a lost connection and is registered again on the next one.
  struct Link {
    explicit Link(std::string address) : url(std::move(address)) {}

    const std::string url;
    // Held from a name's check in `named` to its frame on the session, by MuxRegister and
    // CloseMuxAt, so that a vault's names taken away cannot unregister at the node a name the
    // vault registered again meanwhile, which `named` would still list and nothing would renew.
    // Taken before `mu`, never while it is held; the session's readers never take it.
    base::Mutex names_mu ABSL_ACQUIRED_BEFORE(mu);
    base::Mutex mu;
    std::shared_ptr<cloudmux::Session> sess ABSL_GUARDED_BY(mu);
    std::map<cloudmux::Name, std::shared_ptr<LinkHolder>> named ABSL_GUARDED_BY(mu);
    Clock::time_point unsupported_until ABSL_GUARDED_BY(mu){};
  };
  struct Task {
    std::jthread thread;
    bool done = false;
  };
  struct PushAnswer {
    std::string err;
    bool unavailable = false;
    base::Result<void> error = base::Ok();
  };

  std::shared_ptr<Link> LinkFor(const std::string& address);
  std::shared_ptr<Link> Find(const std::string& address) const;
  std::vector<std::shared_ptr<Link>> Links() const;
  std::shared_ptr<cloudmux::Session> SessionOf(const std::shared_ptr<Link>& link,
                                               const std::stop_token& stop);
  std::shared_ptr<cloudmux::Session> OpenSession(const std::shared_ptr<Link>& link,
                                                 const std::stop_token& stop)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(link->mu);
  void WatchSession(const std::shared_ptr<Link>& link, cloudmux::Session& session);
  void Invalidate(Link& link, const cloudmux::Session* session);
  cloudmux::StreamHandler HandlerFor(const std::shared_ptr<LinkHolder>& holder);
  std::shared_ptr<LinkHolder> HolderOn(Link& link, const cloudmux::Rendezvous& rendezvous);
  bool Holds(const LinkHolder* holder) const;
  std::set<cloudmux::Name> NamesOn(const std::string& address) const;

  void StartTask(std::function<void()> task);
  void PushNameLearned(const std::string& address);
  void RegisterPushEverywhere(bool force);
  void RegisterPush(const std::string& address, bool force);
  void DropPushEverywhere(const PushToken& token, const std::map<std::string, PushSent>& sent);
  PushAnswer PushExchange(const std::string& address, const cloudproto::PushReq& request);

  const Options options_;
  std::atomic<bool> no_pieces_{false};

  mutable base::Mutex table_mu_;
  std::map<std::string, std::shared_ptr<Link>> table_ ABSL_GUARDED_BY(table_mu_);

  // One stream server per holder with names; let go when its last name goes.
  mutable base::Mutex servers_mu_;
  std::map<const LinkHolder*, std::shared_ptr<vsync::DeviceStreamServer>> servers_
      ABSL_GUARDED_BY(servers_mu_);

  base::Mutex push_mu_;
  PushToken push_token_ ABSL_GUARDED_BY(push_mu_);
  bool push_on_ ABSL_GUARDED_BY(push_mu_) = true;
  std::map<std::string, PushSent> push_sent_ ABSL_GUARDED_BY(push_mu_);
  std::map<std::string, Clock::time_point> push_not_before_ ABSL_GUARDED_BY(push_mu_);

  base::Mutex tasks_mu_;
  base::CondVar tasks_idle_;
  bool closing_ ABSL_GUARDED_BY(tasks_mu_) = false;
  int running_ ABSL_GUARDED_BY(tasks_mu_) = 0;
  std::list<Task> tasks_ ABSL_GUARDED_BY(tasks_mu_);
};

}  // namespace tavry::nodelinks

#endif  // TAVRY_NODELINKS_NODE_LINKS_H_
