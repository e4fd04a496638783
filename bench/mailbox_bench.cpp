// The person mailbox's exchanges with dev nodes over TLS (a private CA made by openssl), each
// beside a baseline in the same run:
// - one "get" through the recovery exchange, against a bare TLS connect that writes the same
//   request bytes and reads the same answer bytes;
// - an idle mailbox round of one of 8 devices at 3 nodes (7 other slots at each: 21 "get"s, no
//   put, every entry for it opened and merged to no change), against the same 21 "get"s alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/conn.h"
#include "bench_dir.h"
#include "cloudproto/message.h"
#include "cloudproto/service_codes.h"
#include "devnode/node.h"
#include "identity/identity.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_mailbox.h"
#include "identity/recovery_node.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/recovery_keys.h"
#include "wsconn/dial.h"
#include "wsconn/test_pki_test_util.h"

namespace {

using namespace tavry;
namespace cp = tavry::cloudproto;

constexpr int kDevices = 8;
constexpr int kNodes = 3;

std::string TlsOf(const devnode::Node& node) {
  for (const auto& [transport, address] : node.Addresses()) {
    if (transport == "tls") return address;
  }
  return "";
}

// Nodes with TLS listeners whose root TAVRY_CLOUD_CA names.
struct Nodes {
  wsconn::TestPki pki;
  std::vector<std::unique_ptr<devnode::Node>> nodes;

  explicit Nodes(int count) {
    setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
    for (int i = 0; i < count; ++i) {
      devnode::Options options;
      options.tls_cert = pki.node_cert;
      options.tls_key = pki.node_key;
      nodes.push_back(std::move(devnode::Node::Start(options)).value());
    }
  }
  ~Nodes() { unsetenv("TAVRY_CLOUD_CA"); }
};

// One device of the person with its identity folder, as the mailbox finds it.
struct Device {
  BenchDir dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.path());
  vsync::DeviceFile self = *identity::LoadOrInitPersonDevice(dir.path());
};

// Eight devices whose sets list all eight and one vault at each node; every slot written once.
struct Person {
  Nodes nodes{kNodes};
  std::deque<Device> devices;

  Person() {
    for (int i = 0; i < kDevices; ++i) devices.emplace_back();
    for (Device& d : devices) {
      (void)identity::UpdatePersonSet(*d.person, d.dir.path(), [&](vsync::PersonSet& set) {
        for (const Device& other : devices) {
          set.devices.push_back(vsync::testing::RecordOf(other.self));
        }
        for (uint8_t n = 0; n < kNodes; ++n) {
          vsync::VaultEntry entry;
          entry.vault_id = {n};
          entry.name = "vault " + std::to_string(n);
          entry.node = TlsOf(*nodes.nodes[n]);
          entry.added_at = entry.updated_at = 1000;
          set.vaults.push_back(entry);
        }
        return true;
      });
      identity::WritePersonMailbox(*d.person, d.dir.path(), d.self);
    }
  }
  // The 21 "get"s the first device's round sends.
  std::vector<std::pair<std::string, cp::RecoveryReq>> Gets() const {
    std::vector<std::pair<std::string, cp::RecoveryReq>> gets;
    for (const auto& node : nodes.nodes) {
      for (size_t i = 1; i < devices.size(); ++i) {
        gets.push_back({TlsOf(*node), cp::RecoveryReq{.kind = "get",
                                                      .address = vsync::RecoveryAddress(
                                                          devices[i].self.sign_pub)}});
      }
    }
    return gets;
  }
};

void BM_RecoveryExchangeGet(benchmark::State& state) {
  Nodes nodes(1);
  const std::string address = TlsOf(*nodes.nodes[0]);
  for (auto _ : state) {
    auto resp = identity::RecoveryExchange(address, 0, {.kind = "get"});
    if (!resp.ok()) state.SkipWithError(resp.error().Text().c_str());
  }
}
BENCHMARK(BM_RecoveryExchangeGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps what is written to it: the bytes an exchange sends, or those it reads back.
class Recorder final : public base::Conn {
 public:
  base::Result<size_t> Read(std::span<char>) override { return base::ErrEndOfStream; }
  base::Result<void> Write(std::string_view bytes) override {
    written.append(bytes);
    return base::Ok();
  }
  std::string written;
};

void BM_RawTlsConnectWriteReadBaseline(benchmark::State& state) {
  Nodes nodes(1);
  const std::string address = TlsOf(*nodes.nodes[0]);
  Recorder request, answer;
  (void)request.Write("V");
  (void)cp::WriteMsg(request, cp::RecoveryReq{.kind = "get"});
  (void)cp::WriteMsg(answer, nodes.nodes[0]->recovery().Answer({.kind = "get"}));
  std::string got(answer.written.size(), '\0');
  for (auto _ : state) {
    auto conn = wsconn::DialCloud(address);
    if (!conn.ok() || !(*conn)->Write(request.written).ok() || !base::ReadFull(**conn, got).ok()) {
      state.SkipWithError("the raw exchange failed");
      break;
    }
    (void)(*conn)->Close();
  }
}
BENCHMARK(BM_RawTlsConnectWriteReadBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IdleMailboxRound(benchmark::State& state) {
  Person person;
  Device& first = person.devices[0];
  (void)identity::PersonMailboxRound(*first.person, first.dir.path());  // every stamp noted
  const uint64_t puts = person.nodes.nodes[0]->recovery().Requests("put");
  for (auto _ : state) {
    if (identity::PersonMailboxRound(*first.person, first.dir.path())) {
      state.SkipWithError("an idle round changed the set");
    }
  }
  if (person.nodes.nodes[0]->recovery().Requests("put") != puts) {
    state.SkipWithError("an idle round wrote a slot");
  }
}
BENCHMARK(BM_IdleMailboxRound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGetsBaseline(benchmark::State& state) {
  Person person;
  const auto gets = person.Gets();
  for (auto _ : state) {
    for (const auto& [address, req] : gets) {
      auto resp = identity::RecoveryExchange(address, 0, req);
      if (!resp.ok() || resp->blob.empty()) state.SkipWithError("a get failed");
    }
  }
}
BENCHMARK(BM_BareGetsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
