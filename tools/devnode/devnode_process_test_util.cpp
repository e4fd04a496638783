/*
 * Starts a dev node, as a child process or inside the test, and dials it. The child's output
 * yields an address per transport until it prints "ready"; Address turns these into strings that
 * Service can dial. Link builds on Service: it dials the mux service, exchanges hellos, and only
 * then hands the connection to a Session. Failures to start or dial print a line and come back as
 * null or empty values.
 */
#include "devnode/devnode_process_test_util.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "base/child_lines_test_util.h"
#include "cloudproto/services.h"
#include "wsconn/dial.h"

namespace tavry::devnode::testing {

namespace cp = tavry::cloudproto;

DevNode::DevNode(std::vector<std::string> args) {
  // Put in front, so the caller's flags follow the program path and the listen address. Port 0
  // lets the system pick a free port, which is why the addresses have to be read from the output.
  args.insert(args.begin(), {TAVRY_DEVNODE, "--listen", "127.0.0.1:0"});
  pid_ = base::StartReadingLines(std::move(args), [this](const std::string& text) {
    if (text == "ready") {
      ready_ = true;
      return false;
    }
    size_t space = text.find(' ');
    if (space != std::string::npos) addresses_[text.substr(0, space)] = text.substr(space + 1);
    return true;
  });
  if (!ready_) std::fprintf(stderr, "the dev node did not start\n");
}

void DevNode::Kill(int signal) {
  // Makes a second call harmless, such as the destructor's after a test's own Kill. It also
  // matters because kill() with pid 0 would signal the caller's whole process group.
  if (pid_ <= 0) return;
  kill(pid_, signal);
  // Blocks until the child has exited and reaps it, so its sockets are closed when Kill returns.
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

std::string DevNode::Address(const std::string& transport) const {
  auto at = addresses_.find(transport);
  if (at == addresses_.end()) return {};
  if (transport == "tcp") return "tcp://" + at->second;
  if (transport == "ws") return "ws://" + at->second + "/";
  // The certificate names "localhost".
  return "localhost:" + at->second.substr(at->second.rfind(':') + 1);
}

std::vector<std::string> TlsArgs(const wsconn::TestPki& pki) {
  return {"--tls-cert", pki.node_cert, "--tls-key", pki.node_key,
          "--ws",       "0",           "--data",    pki.dir + "/data"};
}

TlsNode StartTlsNode(const wsconn::TestPki& pki) {
  // Set before anything dials, and left set afterwards; the 1 replaces an earlier value.
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  Options options;
  options.tls_cert = pki.node_cert;
  options.tls_key = pki.node_key;
  auto started = Node::Start(options);
  if (!started.ok()) {
    std::fprintf(stderr, "the dev node: %s\n", started.error().Text().c_str());
    return {};
  }
  TlsNode out{std::move(started).value(), ""};
  for (const auto& [transport, at] : out.node->Addresses()) {
    if (transport == "tls") out.address = "localhost:" + at.substr(at.rfind(':') + 1);
  }
  return out;
}

std::unique_ptr<base::NetConn> Service(const std::string& address, cp::Service service) {
  auto conn = wsconn::DialCloudMode(address, static_cast<char>(service));
  if (!conn.ok()) {
    std::fprintf(stderr, "%s: %s\n", address.c_str(), conn.error().Text().c_str());
    return nullptr;
  }
  return std::move(conn).value();
}

std::unique_ptr<cloudmux::Session> Link(const std::string& address, cloudmux::Options options) {
  std::unique_ptr<base::NetConn> conn = Service(address, cp::Service::kMux);
  if (!conn) return nullptr;
  // The hello runs on the bare connection, so it must finish before the Session takes ownership
  // and starts framing.
  base::Result<void> hello = cp::MuxHelloExchange(*conn);
  if (!hello.ok()) {
    std::fprintf(stderr, "%s: %s\n", address.c_str(), hello.error().Text().c_str());
    return nullptr;
  }
  return std::make_unique<cloudmux::Session>(std::move(conn), options);
}

bool Settle(cloudmux::Session& link, const cloudmux::Rendezvous& rendezvous) {
  auto stream = link.OpenService(rendezvous, std::chrono::seconds(30));
  if (!stream.ok()) return false;
  // The first byte on a service stream picks the service, as it does on a fresh connection.
  if (!(*stream)->Write(std::string(1, static_cast<char>(cp::Service::kPresence))).ok()) {
    return false;
  }
  return cp::Presence(**stream, {cp::Rendezvous{rendezvous}, cp::DeviceID{}}).ok();
}

}  // namespace tavry::devnode::testing
