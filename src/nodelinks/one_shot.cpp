/*
 * Carries out short exchanges with a node, built the same way in each method: fill a request, wrap
 * the protocol call in a deadline, and hand it to WithCloudService together with the rendezvous,
 * which decides whether the exchange runs on a stream of an open link or on a connection of its
 * own. Announce and poke return just success or failure; presence and lookup also bring back
 * peers.
 */
#include "cloudproto/message.h"
#include "nodelinks/node_links.h"

namespace tavry::nodelinks {

using base::Result;

namespace {

// Runs `call` on the connection under a deadline `wait` ahead.
template <typename Call>
cloudproto::ServiceExchange Bounded(Options::Clock::duration wait, Call call) {
  // Copies `call`, but the callers' lambdas refer to their own locals, so the exchange has to end
  // before the calling method returns. The deadline is set once there is a connection, which
  // leaves dialling out of it, and follows the real clock rather than options_.now. It is lifted
  // after a failed call too, so no old limit stays on the connection.
  return [wait, call](base::NetConn& conn) -> Result<void> {
    conn.SetDeadline(Options::Clock::now() + wait);
    Result<void> done = call(conn);
    conn.SetDeadline(base::kNoDeadline);
    return done;
  };
}

}  // namespace

Result<void> NodeLinks::CloudAnnounce(const std::string& address,
                                      const cloudmux::Rendezvous& rendezvous,
                                      const cloudmux::DeviceID& device, std::stop_token stop) {
  cloudproto::AnnounceReq req{cloudproto::Rendezvous{rendezvous}, cloudproto::DeviceID{device}};
  return WithCloudService(
      address, cloudproto::Service::kAnnounce,
      Bounded(options_.exchange_wait,
              [&](base::NetConn& conn) { return cloudproto::Announce(conn, req); }),
      rendezvous, std::move(stop));
}

Result<void> NodeLinks::CloudPoke(const std::string& address,
                                  const cloudmux::Rendezvous& rendezvous,
                                  const cloudmux::DeviceID& device, std::stop_token stop) {
  cloudproto::PokeReq req{cloudproto::Rendezvous{rendezvous}, cloudproto::DeviceID{device}};
  return WithCloudService(address, cloudproto::Service::kPoke,
                          Bounded(options_.exchange_wait,
                                  [&](base::NetConn& conn) { return cloudproto::Poke(conn, req); }),
                          rendezvous, std::move(stop));
}

Result<std::vector<cloudproto::PeerInfo>> NodeLinks::CloudPresence(
    const std::string& address, const cloudmux::Rendezvous& rendezvous,
    const cloudmux::DeviceID& device, std::stop_token stop) {
  cloudproto::PresenceReq req{cloudproto::Rendezvous{rendezvous}, cloudproto::DeviceID{device}};
  std::vector<cloudproto::PeerInfo> peers;
  // The wrapped call returns just success or an error, so the peers leave it through the captured
  // vector. On an error the method returns here, before the vector is used.
  TAVRY_RETURN_IF_ERROR(WithCloudService(address, cloudproto::Service::kPresence,
                                         Bounded(options_.exchange_wait,
                                                 [&](base::NetConn& conn) -> Result<void> {
                                                   TAVRY_ASSIGN_OR_RETURN(
                                                       peers, cloudproto::Presence(conn, req));
                                                   return base::Ok();
                                                 }),
                                         rendezvous, std::move(stop)));
  return peers;
}

Result<std::vector<cloudproto::PeerInfo>> NodeLinks::CloudLookup(
    const std::string& address, const cloudmux::Rendezvous& rendezvous,
    const cloudmux::DeviceID& device, std::stop_token stop) {
  cloudproto::LookupReq req{cloudproto::Rendezvous{rendezvous}, cloudproto::DeviceID{device}};
  std::vector<cloudproto::PeerInfo> peers;
  // Takes the same path as CloudPresence, with another request type and service.
  TAVRY_RETURN_IF_ERROR(WithCloudService(address, cloudproto::Service::kLookup,
                                         Bounded(options_.exchange_wait,
                                                 [&](base::NetConn& conn) -> Result<void> {
                                                   TAVRY_ASSIGN_OR_RETURN(
                                                       peers, cloudproto::Lookup(conn, req));
                                                   return base::Ok();
                                                 }),
                                         rendezvous, std::move(stop)));
  return peers;
}

}  // namespace tavry::nodelinks
