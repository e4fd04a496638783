/*
 * Serves one request per call: the code picks the service, Receive reads its request, and the
 * reply is written to the same connection. Poke, announce, presence and lookup work on the shared
 * registry, while push and recovery hand the request to their own objects for the answer. An error
 * in reading returns before anything is written.
 */
#include "devnode/services.h"

#include <array>
#include <vector>

#include "cloudproto/message.h"
#include "cloudproto/node_records.h"
#include "cloudproto/recovery_records.h"
#include "cloudproto/service_codes.h"
#include "devnode/mux_link.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

// The request type is named by the caller, as it cannot be deduced from the connection; each case
// must name the one its code stands for.
template <typename Request>
base::Result<Request> Receive(base::Conn& conn) {
  Request request;
  TAVRY_RETURN_IF_ERROR(cp::ReadMsgLimit(conn, cp::kMaxBody, request));
  return request;
}

std::vector<cp::PeerInfo> Peers(const std::vector<cloudmux::DeviceID>& devices) {
  std::vector<cp::PeerInfo> peers;
  for (const cloudmux::DeviceID& device : devices)
    peers.push_back(cp::PeerInfo{cp::DeviceID{device}});
  return peers;
}

// Reads and drops whatever comes until the device gives up and closes the connection.
base::Result<void> Hold(base::Conn& conn) {
  // Each read overwrites the last one, so holding a connection takes no more memory however much
  // arrives.
  std::array<char, 512> sink;
  for (;;) {
    base::Result<size_t> n = conn.Read(sink);
    // The device closing is the expected end of a hold, so it counts as success; other errors are
    // passed up.
    if (!n.ok()) return base::Is(n.error(), base::ErrEndOfStream) ? base::Ok() : n.error();
  }
}

}  // namespace

base::Result<void> ServeService(Registry& registry, RecoverySlots& recovery,
                                PushRegistrations& pushes, char code, base::Conn& conn) {
  switch (static_cast<cp::Service>(code)) {
    case cp::Service::kPoke: {
      TAVRY_ASSIGN_OR_RETURN(cp::PokeReq req, Receive<cp::PokeReq>(conn));
      // LinksOn returns shared pointers and has released the registry's mutex, so each link stays
      // alive while it is poked and the registry stays free for other threads.
      for (const auto& link : registry.LinksOn(req.rendezvous, req.device)) {
        link->Poke(req.rendezvous);
      }
      return cp::WriteMsg(conn, cp::PokeResp{});
    }
    case cp::Service::kAnnounce: {
      TAVRY_ASSIGN_OR_RETURN(cp::AnnounceReq req, Receive<cp::AnnounceReq>(conn));
      // Announce reports nothing back, so a device turned away at a cap gets the same reply as one
      // that was kept.
      registry.Announce(req.rendezvous, req.device);
      return cp::WriteMsg(conn, cp::AnnounceResp{});
    }
    case cp::Service::kPresence: {
      TAVRY_ASSIGN_OR_RETURN(cp::PresenceReq req, Receive<cp::PresenceReq>(conn));
      cp::PresenceResp resp;
      resp.peers = Peers(registry.Present(req.rendezvous, req.device));
      return cp::WriteMsg(conn, resp);
    }
    case cp::Service::kLookup: {
      TAVRY_ASSIGN_OR_RETURN(cp::LookupReq req, Receive<cp::LookupReq>(conn));
      cp::LookupResp resp;
      resp.peers = Peers(registry.Known(req.rendezvous, req.self));
      return cp::WriteMsg(conn, resp);
    }
    case cp::Service::kPush: {
      base::Result<cp::PushReq> req = Receive<cp::PushReq>(conn);
      if (!req.ok()) return req.error();
      return cp::WriteMsg(conn, pushes.Answer(*req));
    }
    case cp::Service::kRecovery: {
      base::Result<cp::RecoveryReq> req = Receive<cp::RecoveryReq>(conn);
      if (!req.ok()) return req.error();
      // Checked after the request is read, so the device sees its request taken and then no reply.
      if (recovery.Silent()) return Hold(conn);
      return cp::WriteMsg(conn, recovery.Answer(*req));
    }
    default:
      // to_string gets the char as an integer, so an unserved 'X' is reported as 88.
      return base::Error::New("devnode: no service of code " + std::to_string(code));
  }
}

}  // namespace tavry::devnode
