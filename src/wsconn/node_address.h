// Relay node addresses as settings and links give them, and the form each is dialled in.
//
//   ""                     no node
//   "node.example"         TLS to port 9443         "node.example:8443"   TLS to that port
//   "::1"                  TLS to [::1]:9443        "tls://..."           TLS, as the bare form
//   "tcp://127.0.0.1:7"    plain TCP, this machine only (no default port)
//   "ws://[::1]:8080/x"    WebSocket, this machine only        "wss://..."   WebSocket over TLS
//
// Every function trims white space at both ends first; scheme prefixes match in lower case only.
//
// Thread safety: stateless.
#ifndef TAVRY_WSCONN_NODE_ADDRESS_H_
#define TAVRY_WSCONN_NODE_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::wsconn {

inline constexpr uint16_t kDefaultNodePort = 9443;

struct NodeAddress {
  std::string host;  // without brackets
  uint16_t port = kDefaultNodePort;

  // "host:port", the host in square brackets when it holds a colon.
  std::string Tls() const;
};

// A host and port split as a host-port pair splits: at the last colon, an IPv6 host in square
// brackets. Fails with "address <text>: <reason>" ("missing port in address", "too many colons
// in address", ...).
struct HostPort {
  std::string host;
  std::string port;
};
base::Result<HostPort> SplitHostPort(std::string_view text);

// A port of 1 to 65535 in plain decimal digits (with `allow_zero`, also 0); nothing otherwise.
std::optional<uint16_t> ParsePort(std::string_view text, bool allow_zero = false);

// The text as a bare address (no scheme): "host:port" with a port of 1 to 65535, or a host alone
// (no "/" and no blank in it) at kDefaultNodePort. Nothing for any other text: a scheme, a bad
// port (there is no fallback to the default), an empty text.
std::optional<NodeAddress> ParseNodeAddress(std::string_view text);

// The form that is dialled: "tls://" dropped and a bare address in its Tls() form; any other
// text (tcp://, ws://, wss://) trimmed and otherwise as it was.
std::string NativeCloudUrl(std::string_view text);

// Whether the text may be stored as a node address: empty (no node), a bare address, or a
// scheme with something after it that PlaintextAllowed accepts.
bool ValidNodeAddress(std::string_view text);

// False only for a "tcp://" or "ws://" address whose host is neither "localhost" nor a loopback
// IP address (127.0.0.0/8, ::1).
bool PlaintextAllowed(std::string_view text);

// Whether the host is "localhost" or a loopback IP address (127.0.0.0/8, ::1, and 127.0.0.0/8
// mapped into IPv6); a host with a zone is none.
bool IsLoopbackHost(std::string_view host);

// The host the node's web addresses use (model files, share and invitation links): one trailing
// "/" dropped, then each of "tcp://", "tls://", "https://", "http://", "wss://" and "ws://" in
// this order when the text begins with it there, then anything from the first "/" on; then the host
// alone when the rest is a host and port whose host is not a loopback host, else the rest as it
// stands (so a node on this machine keeps its port). Empty for an empty rest. No white space is
// trimmed.
std::string WebOrigin(std::string_view address);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_NODE_ADDRESS_H_
