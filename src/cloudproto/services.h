// The device's side of the node's services on a connection that is already dialled: the service
// code, then the exchange each service runs, with its time limits and error texts.
//
//   TAVRY_RETURN_IF_ERROR(StartService(*conn, Service::kPresence));
//   TAVRY_ASSIGN_OR_RETURN(std::vector<PeerInfo> peers, Presence(*conn, req));
//
// A node's non-empty `Err` becomes the exchange's error with exactly that text (a recovery
// node's "unknown recovery request" excepted); connection errors, a passed deadline included,
// come back unchanged and the caller closes the connection unless said otherwise.
//
// Thread safety: a connection carries one exchange at a time; ServiceDoor may be shared.
#ifndef TAVRY_CLOUDPROTO_SERVICES_H_
#define TAVRY_CLOUDPROTO_SERVICES_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/conn.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "cloudproto/node_records.h"
#include "cloudproto/recovery_records.h"
#include "cloudproto/service_codes.h"

namespace tavry::cloudproto {

inline constexpr std::chrono::seconds kMuxHelloWait{10};
inline constexpr std::chrono::seconds kMuxDoorShut{600};
inline constexpr std::chrono::seconds kPushWait{15};
inline constexpr std::chrono::hours kPushDoorShut{6};
inline constexpr std::chrono::seconds kRecoveryWait{4};
// A node could otherwise hold a round (and the locks it holds) for ever with an answer that
// never comes, or make every caller walk a list it pads without end.
inline constexpr std::chrono::seconds kOneShotWait{15};
inline constexpr size_t kMaxPeers = 1024;

// What a refused multiplexed hello returns, with the node's reason as its text.
inline const base::Error ErrMuxRefused = base::Error::New("the node refused the multiplexed hello");
inline const base::Error ErrNodePredatesRecovery =
    base::Error::New("the node predates second-format recovery phrases");

// Writes the code in one write. On failure closes `conn` and returns "cloud: <the error>".
base::Result<void> StartService(base::NetConn& conn, Service service);

// 'M': sends MuxHello and waits kMuxHelloWait for the answer. A read or write error closes
// `conn` and is returned; a refusal closes it and returns ErrMuxRefused under the node's text.
// On success the deadline is cleared and the connection is the multiplexer's.
base::Result<void> MuxHelloExchange(base::NetConn& conn);

// A node's service that the caller leaves alone for a while: the multiplexed link for
// kMuxDoorShut after a refused hello, push registration for kPushDoorShut after the node said
// it sends no pushes of that service.
class ServiceDoor {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ServiceDoor(Clock::duration shut_for) : shut_for_(shut_for) {}

  bool Open(Clock::time_point now) const;
  void Shut(Clock::time_point now);

 private:
  const Clock::duration shut_for_;
  mutable base::Mutex mu_;
  Clock::time_point shut_until_ ABSL_GUARDED_BY(mu_){};
};

// Logs "[cloud] the node at <address> refused the multiplexed hello (<reason as
// wsconn::QuoteNodeText shows it>); the door is tried again in 10m0s".
void LogMuxRefused(std::string_view address, std::string_view reason);

// 'N', 'A': one exchange with no deadline of its own.
base::Result<void> Poke(base::Conn& conn, const PokeReq& req);
base::Result<void> Announce(base::Conn& conn, const AnnounceReq& req);

// 'R', 'L': the devices the node lists, each once, in the node's order; the first kMaxPeers
// of them.
base::Result<std::vector<PeerInfo>> Presence(base::Conn& conn, const PresenceReq& req);
base::Result<std::vector<PeerInfo>> Lookup(base::Conn& conn, const LookupReq& req);

// 'P': one exchange under a deadline kPushWait ahead. The reply tells whether the node sends
// pushes of that service at all (`unavailable`: shut a ServiceDoor of kPushDoorShut).
base::Result<PushResp> Push(base::NetConn& conn, const PushReq& req);
// `req` as requests of at most kMaxPushNames names each, in order; one request when it has none.
std::vector<PushReq> PushBatches(const PushReq& req);

// 'V': one exchange under a deadline kRecoveryWait ahead, after which `conn` is closed whatever
// happened. "unknown recovery request" from the node fails as ErrNodePredatesRecovery, ": " and
// that text.
base::Result<RecoveryResp> Recovery(base::NetConn& conn, const RecoveryReq& req);
// The same exchange with the answer whole, its `Err` left to the caller.
base::Result<RecoveryResp> RecoveryAnswer(base::NetConn& conn, const RecoveryReq& req);
// A recovery answer's `Err` as an error: none for an empty text, ErrNodePredatesRecovery as
// above for exactly "unknown recovery request", else an error of exactly that text.
base::Result<void> RecoveryRespErr(const std::string& err);

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_SERVICES_H_
