// Who owns the other end of a loopback TCP connection: the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, inet_diag) looked up by the peer socket's exact address and port, so that a
// loopback service can tell this user's processes from other users' the way a Unix socket's peer
// credentials would.
//
//   auto uid = LoopbackPeerUid(*req.tcp);
//   if (!uid.ok() || *uid != ::getuid()) return HttpResponse::Text(403, "no");
//
// Thread safety: each call uses a netlink socket of its own.
#ifndef TAVRY_HTTPSERVE_TCP_PEER_H_
#define TAVRY_HTTPSERVE_TCP_PEER_H_

#include <cstdint>

#include "base/result.h"
#include "httpserve/message.h"

namespace tavry::httpserve {

// The user id owning the socket at `ends.remote_*` connected to `ends.local_*`. An error when the
// kernel has no such socket in this network namespace (the peer is elsewhere or already closed)
// or the diagnostics cannot be asked.
base::Result<uint32_t> LoopbackPeerUid(const TcpEnds& ends);

}  // namespace tavry::httpserve

#endif  // TAVRY_HTTPSERVE_TCP_PEER_H_
