/*
 * Asks the kernel, over a netlink socket opened for the one call, which user id owns the far end
 * of a local TCP connection. The request names a single socket by both addresses and ports, and
 * the reply is walked until a socket record or an error message ends it. A failure carries the
 * step it happened in and the errno text.
 */
#include "httpserve/tcp_peer.h"

#include <absl/cleanup/cleanup.h>
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"

namespace tavry::httpserve {
namespace {

struct DiagRequest {
  nlmsghdr head;
  inet_diag_req_v2 req;
};

base::Error Failed(std::string_view what, int err) {
  return base::Error::New("httpserve: socket diagnostics: " + std::string(what) + ": " +
                          base::ErrnoText(err));
}

}  // namespace

base::Result<uint32_t> LoopbackPeerUid(const TcpEnds& ends) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Failed("socket", errno);
  absl::Cleanup close_fd = [fd] { ::close(fd); };
  // Bounds the receive below, so a missing reply costs the caller five seconds and not a hang.
  timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  DiagRequest m{};
  m.head.nlmsg_len = sizeof m;
  m.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  m.head.nlmsg_flags = NLM_F_REQUEST;
  m.req.sdiag_family = AF_INET;
  m.req.sdiag_protocol = IPPROTO_TCP;
  m.req.idiag_states = ~0U;
  // The peer's socket: its source is the connection's remote end.
  m.req.id.idiag_sport = htons(ends.remote_port);
  // A client on port 50000 connected to a service on port 8080 is looked up as source 50000,
  // destination 8080; swapped, the lookup would name the service's own socket and so its own user.
  m.req.id.idiag_dport = htons(ends.local_port);
  m.req.id.idiag_src[0] = htonl(ends.remote_addr);
  m.req.id.idiag_dst[0] = htonl(ends.local_addr);
  m.req.id.idiag_if = 0;
  m.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  m.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &m, sizeof m, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return Failed("send", errno);
  }
  alignas(nlmsghdr) char buf[8192];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n < 0) return Failed("receive", errno);
  auto* h = reinterpret_cast<nlmsghdr*>(buf);
  for (int len = static_cast<int>(n); NLMSG_OK(h, static_cast<unsigned>(len));
       h = NLMSG_NEXT(h, len)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // The kernel sends a negated errno, so -2 is reported as 2; zero carries no socket and
      // counts as not found.
      return Failed("lookup", e->error < 0 ? -e->error : ENOENT);
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    return d->idiag_uid;
  }
  return Failed("lookup", ENOENT);
}

}  // namespace tavry::httpserve
