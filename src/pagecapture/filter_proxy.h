// The capture view's only way out: an HTTP proxy on loopback that resolves every host itself and
// dials only addresses outside this computer and its local network, so a captured page cannot
// reach the capture endpoint, a router or a service on loopback, whatever its names resolve to.
//
//   auto proxy = FilterProxy::Start({"192.168.1.9", 8080});   // the address the person typed
//   settings = webkit_network_proxy_settings_new(proxy->Address().c_str(), nullptr);
//
// Refused (403): loopback, private, link-local, shared (100.64/10), unspecified and multicast
// addresses, except the typed host's addresses as they resolved when the proxy started, at the
// typed port; the capture endpoint (127.0.0.1:28741) always. Each connection resolves its host
// once and the policy judges each address before it is dialled, so a name that moves to another
// address mid-capture (DNS rebinding) reaches nothing new on this computer or its network.
// CONNECT tunnels https and wss; plain requests carry one request each.
//
// Thread safety: the proxy serves every connection on a thread of its own; destroy it from any
// thread but those.
#ifndef TAVRY_PAGECAPTURE_FILTER_PROXY_H_
#define TAVRY_PAGECAPTURE_FILTER_PROXY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/open_beneath.h"
#include "base/result.h"

namespace tavry::pagecapture {

inline constexpr uint16_t kCaptureEndpointPort = 28741;

// The host and port the person typed; they may be dialled even when local.
struct TypedHost {
  std::string host;  // as in the address, without brackets; compared ignoring case
  uint16_t port = 0;
  std::vector<std::string> addresses;  // numeric; what `host` resolved to when the capture began
};

// The numeric addresses a host name resolves to, in the order to try; none when it does not.
using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
// The system's resolver (getaddrinfo).
std::vector<std::string> SystemResolve(const std::string& host);

// The typed host and port of an http or https address ("[::1]:8080" gives "::1" and 8080).
TypedHost TypedHostOf(std::string_view url);

// Whether the proxy may dial the numeric address `ip` at `port` for a request naming `host`: an
// address outside this computer and its network, or one of the typed host's own addresses at the
// typed port for a request naming the typed host.
bool MayDial(std::string_view host, std::string_view ip, uint16_t port, const TypedHost& typed);

class FilterProxy {
 public:
  // Resolves the typed host once, for the addresses it may reach when local.
  static base::Result<std::unique_ptr<FilterProxy>> Start(TypedHost typed,
                                                          Resolver resolve = SystemResolve);
  FilterProxy(const FilterProxy&) = delete;
  FilterProxy& operator=(const FilterProxy&) = delete;
  // Stops listening, ends every connection and waits for their threads.
  ~FilterProxy();

  // "http://127.0.0.1:<port>".
  std::string Address() const;

 private:
  FilterProxy(TypedHost typed, Resolver resolve, base::Fd listener, uint16_t port, base::Fd wake);
  void Accept();
  void Serve(int client);

  const TypedHost typed_;
  const Resolver resolve_;
  base::Fd listener_;
  const uint16_t port_;
  base::Fd wake_;  // an eventfd that ends every thread
  base::Mutex mu_;
  struct Conn {
    std::shared_ptr<std::atomic<bool>> done;  // set once its thread has nothing left to do
    std::jthread thread;
  };
  std::list<Conn> conns_ ABSL_GUARDED_BY(mu_);
  int live_ ABSL_GUARDED_BY(mu_) = 0;
  std::thread acceptor_;
};

}  // namespace tavry::pagecapture

#endif  // TAVRY_PAGECAPTURE_FILTER_PROXY_H_
