// One presence question to the development relay node: on a service stream of the live
// multiplexed link (with the request sent behind the open, and as before, after the open's
// answer), and on a fresh TLS connection each time (no link holds the rendezvous), beside a raw
// 100-byte echo over one loopback TCP connection in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "cloudproto/services.h"
#include "devnode/node.h"
#include "nodelinks/node_links.h"
#include "wsconn/dial.h"
#include "wsconn/listener.h"
#include "wsconn/test_pki_test_util.h"

namespace {

namespace nl = tavry::nodelinks;
namespace wsconn = tavry::wsconn;

// The least a link's holder can be: it has no keyring, closes a stream as soon as it is handed
// one, and runs background tasks at once on the caller's thread.
class Idle final : public nl::LinkHolder {
 public:
  tavry::vsync::KeyringPtr CurrentKeyring() override { return nullptr; }
  bool RefusesKeyringTo(const tavry::vsync::DeviceID&) override { return false; }
  void ServeConn(std::shared_ptr<tavry::base::NetConn> stream) override { (void)stream->Close(); }
  void CarriedNews(const std::string&, const tavry::cloudmux::DeviceID&) override {}
  void SchedulePokeSync() override {}
  void Background(std::function<void()> task) override { task(); }
};

// Registration and question both take the rendezvous from here, since a question under another one
// would not belong to the registered link.
tavry::cloudmux::Rendezvous Rz() {
  tavry::cloudmux::Rendezvous r{};
  r.fill(7);
  return r;
}
tavry::cloudmux::DeviceID Dev() {
  tavry::cloudmux::DeviceID d{};
  d.fill(3);
  return d;
}

// With a null pki the certificate options keep their defaults, as the two link benchmarks want. A
// node that fails to start ends the process, as nothing could be timed.
std::unique_ptr<tavry::devnode::Node> StartNode(const wsconn::TestPki* pki) {
  tavry::devnode::Options options;
  if (pki != nullptr) {
    options.tls_cert = pki->node_cert;
    options.tls_key = pki->node_key;
  }
  auto node = tavry::devnode::Node::Start(options);
  if (!node.ok()) std::abort();
  return std::move(node).value();
}

std::string AddressOf(const tavry::devnode::Node& node, const std::string& transport) {
  for (const auto& [t, at] : node.Addresses()) {
    if (t == transport) {
      return transport == "tcp" ? "tcp://" + at : "localhost:" + at.substr(at.rfind(':') + 1);
    }
  }
  std::abort();
}

// What this measures depends on links: the caller either registered a link for this address and
// rendezvous beforehand, or left it without one.
void Ask(nl::NodeLinks& links, const std::string& address) {
  if (!links.CloudPresence(address, Rz(), Dev()).ok()) std::abort();
}

void BM_PresenceOnLink(benchmark::State& state) {
  auto node = StartNode(nullptr);
  const std::string address = AddressOf(*node, "tcp");
  nl::NodeLinks links;
  auto holder = std::make_shared<Idle>();
  // Registered before the loop, so that setting up the link is not timed and each Ask finds it
  // there.
  if (!links.MuxRegister(holder, address, Rz(), Dev())) std::abort();
  for (auto _ : state) Ask(links, address);
  links.CloseMuxAt(holder.get(), address);
}

// The same question as the link form asked it before: the open's answer awaited before the
// service code and the request go out.
void BM_PresenceOnLinkOpenFirst(benchmark::State& state) {
  auto node = StartNode(nullptr);
  const std::string address = AddressOf(*node, "tcp");
  nl::NodeLinks links;
  auto holder = std::make_shared<Idle>();
  auto session = links.MuxRegister(holder, address, Rz(), Dev());
  if (!session) std::abort();
  const tavry::cloudproto::PresenceReq req{tavry::cloudproto::Rendezvous{Rz()},
                                           tavry::cloudproto::DeviceID{Dev()}};
  const char code = static_cast<char>(tavry::cloudproto::Service::kPresence);
  for (auto _ : state) {
    auto stream = session->OpenService(Rz(), std::chrono::seconds(10));
    // OpenService has waited for the open's answer by now; the code byte must come first on the
    // stream, ahead of the request that Presence sends.
    if (!stream.ok() || !(*stream)->Write(std::string_view(&code, 1)).ok()) std::abort();
    if (!tavry::cloudproto::Presence(**stream, req).ok()) std::abort();
    (void)(*stream)->Close();
  }
  links.CloseMuxAt(holder.get(), address);
}

void BM_PresenceFreshTls(benchmark::State& state) {
  wsconn::TestPki pki;
  // Set before the first dial, so that the node's certificate can be checked against the test CA.
  // The variable belongs to the whole process, hence the unset at the end.
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  auto node = StartNode(&pki);
  const std::string address = AddressOf(*node, "tls");
  nl::NodeLinks links;
  for (auto _ : state) Ask(links, address);
  unsetenv("TAVRY_CLOUD_CA");
}

void BM_RawEcho100(benchmark::State& state) {
  auto listener = wsconn::Listener::Listen("127.0.0.1:0", wsconn::Transport::kTcp, nullptr);
  if (!listener.ok()) std::abort();
  // Serves one connection and ends when a read or write fails, which closing conn brings about.
  // Declared after listener, which it refers to, so the jthread is joined before listener is
  // destroyed.
  std::jthread echo([&] {
    auto incoming = (*listener)->Accept();
    if (!incoming.ok()) return;
    auto conn = std::move(*incoming).Open();
    if (!conn.ok()) return;
    char buffer[100];
    while (tavry::base::ReadFull(**conn, std::span(buffer)).ok()) {
      if (!(*conn)->Write(std::string_view(buffer, sizeof buffer)).ok()) return;
    }
  });
  auto conn = wsconn::DialCloud("tcp://127.0.0.1:" + std::to_string((*listener)->port()));
  if (!conn.ok()) std::abort();
  const std::string message(100, 'x');
  char back[100];
  for (auto _ : state) {
    if (!(*conn)->Write(message).ok()) std::abort();
    if (!tavry::base::ReadFull(**conn, std::span(back)).ok()) std::abort();
  }
  (void)(*conn)->Close();
  (*listener)->Close();
}

// Wall-clock time, because the answers come from other threads: the processor time of the
// benchmark's own thread would leave out the wait for them.
BENCHMARK(BM_RawEcho100)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresenceOnLinkOpenFirst)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresenceOnLink)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresenceFreshTls)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
