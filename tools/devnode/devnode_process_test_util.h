// The dev node as tests and benchmarks meet it: the program itself, started on 127.0.0.1:0 (TLS
// with a private CA made by openssl where a test wants it), and links to it.
//
//   DevNode node(TlsArgs(pki));
//   auto link = Link(node.Address("tls"));
//
// Nothing here fails a test on its own: a node that did not start has no addresses and a link
// that could not be made is null, with a line on standard error saying why.
#ifndef TAVRY_DEVNODE_DEVNODE_PROCESS_TEST_UTIL_H_
#define TAVRY_DEVNODE_DEVNODE_PROCESS_TEST_UTIL_H_

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/conn.h"
#include "cloudmux/options.h"
#include "cloudmux/session.h"
#include "cloudproto/ids.h"
#include "cloudproto/service_codes.h"
#include "devnode/node.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::devnode::testing {

// The program, started with `args` beside the listen address; stopped by the destructor.
class DevNode {
 public:
  explicit DevNode(std::vector<std::string> args);
  ~DevNode() { Kill(SIGTERM); }
  DevNode(const DevNode&) = delete;
  DevNode& operator=(const DevNode&) = delete;

  // Whether the program printed "ready".
  bool ready() const { return ready_; }
  // Sends `signal` and waits for the program to end; nothing once it has.
  void Kill(int signal);
  // Where to dial it over "tcp", "tls" or "ws".
  std::string Address(const std::string& transport) const;

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
  std::map<std::string, std::string> addresses_;
};

// The flags of a node with TLS (the certificate of `pki`) and WebSocket listeners, keeping its
// data under the PKI's folder.
std::vector<std::string> TlsArgs(const wsconn::TestPki& pki);

// The node in this process, over TLS under `pki`'s certificate (which the environment variable
// TAVRY_CLOUD_CA then names, for every dial of the test), dialled as "localhost:<port>". Null
// with a line on standard error when it does not start.
struct TlsNode {
  std::unique_ptr<Node> node;
  std::string address;
};
TlsNode StartTlsNode(const wsconn::TestPki& pki);

// A connection to the node's `service`; null when it cannot be dialled.
std::unique_ptr<base::NetConn> Service(const std::string& address, cloudproto::Service service);
// A multiplexed link whose hello the node accepted; null otherwise.
std::unique_ptr<cloudmux::Session> Link(const std::string& address, cloudmux::Options options = {});
// Returns once the node has taken every frame `link` sent before: a link's frames are taken in
// order, and a presence exchange on a stream of the same link waits for its answer. False when
// the exchange fails.
bool Settle(cloudmux::Session& link, const cloudmux::Rendezvous& rendezvous);

}  // namespace tavry::devnode::testing

#endif  // TAVRY_DEVNODE_DEVNODE_PROCESS_TEST_UTIL_H_
