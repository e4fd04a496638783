// Relayed asks between two devices of one vault (real vaults with their round and assistant parts,
// the dev node in this process, a live session between them) against the serving device asking
// the same fake endpoint on its loopback itself:
//   - the first text part of an answer, relayed A -> B -> endpoint beside B -> endpoint;
//   - a reply of 10,000 pieces read to its end, relayed beside direct (pieces per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "assist/endpoint_client.h"
#include "assist/fake_endpoint_test_util.h"
#include "assist/prompts.h"
#include "assistvault/assist_vault.h"
#include "assistvault/relay_server.h"
#include "base/crypto.h"
#include "bench_dir.h"
#include "devnode/node.h"
#include "reconcile/vaultdir/folder_version.h"
#include "round_devices.h"
#include "twodev/device.h"

namespace {

namespace assist = tavry::assist;
namespace assistvault = tavry::assistvault;
namespace reconcile = tavry::reconcile;
using round_bench::Require;

constexpr int kLongPieces = 10000;
// This id joins the two sides: B's saved settings and the shared endpoint carry it, and Ask()
// names it. They must agree for the ask to find its endpoint.
const char kEndpointID[] = "0123456789abcdef";
const char kStop[] = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";

std::string Content(const std::string& text) {
  // The braces decide the shape. The extra pair around the "delta" object makes "choices" an array
  // of one, as in {"choices":[{"delta":{"content":"piece 0 "}}]}; with one pair less it would be
  // an object.
  return nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump();
}

assistvault::Roster OwnerRoster(const std::string& self) {
  assistvault::Roster r;
  // Both functions capture the id by value, because they are called after this function's argument
  // may be gone.
  r.self_user = [self] { return self; };
  r.members = [self] {
    return std::vector<assistvault::Member>{{self, "Owner", "", "owner", 0, true}};
  };
  return r;
}

// A and B in session; B serves its local endpoint, the fake, to the vault.
struct Pair {
  // The steps depend on each other: the node must run before a device can open at its address,
  // folders are stamped before they are opened, and the devices trust each other before the round.
  // Require checks the steps, so a broken setup does not go on to give figures.
  Pair() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    Require(started.ok(), "the node did not start");
    node = std::move(*started);
    const std::string address = "tcp://" + node->Addresses().front().second;
    std::vector<std::string> roots = {dir.path() + "/a", dir.path() + "/b"};
    Require(tavry::twodev::MakeDevices(roots).ok(), "the devices were not made");
    // Both devices get the same user id, so they count as two devices of one owner.
    const std::string self(32, 'b');
    for (const std::string& root : roots) {
      Require(reconcile::StampNewVaultFolder(root + "/.tavry").ok(), "a folder was not stamped");
      devices.push_back(std::make_unique<round_bench::Device>());
      devices.back()->root = root;
      // The assistant part is attached in the callback that Open takes; A() and B() later look it
      // up on the vault and dereference what they find.
      devices.back()->Open(address, [self](reconcile::Coordinator& v) {
        assistvault::AssistVault::AttachTo(v, OwnerRoster(self));
      });
    }
    round_bench::Trust(*devices[0]->vault, *devices[1]->vault);
    for (auto& d : devices) {
      // Linking happens in the background, so it is polled: 3,000 tries of 10 ms, at most about 30
      // seconds for each device.
      for (int i = 0; i < 3000 && !tavry::syncround::VaultRound::Of(*d->vault)->NodeLinked(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    Require(devices[0]->vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok(),
            "the round failed");
    endpoint.id = kEndpointID;
    endpoint.name = "Home server";
    endpoint.kind = "llamacpp";
    endpoint.base_url = fake.URL() + "/v1";
    endpoint.model = "m";
    assist::Device settings;
    settings.endpoints.push_back(endpoint);
    // The settings lie inside B's own temporary folder. They are saved before the relay server is
    // made on that folder and before the endpoint is shared.
    const std::string settings_dir = devices[1]->root + "/.tavry/bench-assist";
    Require(assist::SaveDevice(settings_dir, settings).ok(), "the settings were not saved");
    assistvault::AssistVault& b = B();
    b.SetAssistServer(assistvault::MakeRelayServer(b, settings_dir));
    Require(b.ShareAssistEndpoint(endpoint).ok(), "the endpoint was not shared");
    b_hex = tavry::base::Hex(devices[1]->vault->DeviceId());
    // The relay needs a live session, which comes up on its own time. After at most about 30
    // seconds the Require below decides whether it did.
    for (int i = 0; i < 3000 && !A().AssistRelayReachable(b_hex); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Require(A().AssistRelayReachable(b_hex), "no session between the devices");
  }
  ~Pair() {
    // The vaults are closed here, while the fake, the node and the folder still exist. Left to the
    // members' reverse order of destruction, the fake would go before the devices that may be
    // using it.
    for (auto& d : devices) d->vault.reset();
  }
  assistvault::AssistVault& A() { return *assistvault::AssistVault::Of(*devices[0]->vault); }
  assistvault::AssistVault& B() { return *assistvault::AssistVault::Of(*devices[1]->vault); }

  BenchDir dir;
  std::unique_ptr<tavry::devnode::Node> node;
  std::vector<std::unique_ptr<round_bench::Device>> devices;
  assist::FakeEndpoint fake;
  assist::Endpoint endpoint;
  std::string b_hex;
};

Pair& Devices() {
  // Made on first use and shared by all the benchmarks, since the setup is slow. It is never
  // deleted, so ~Pair does not run at exit.
  static Pair* pair = new Pair();
  return *pair;
}

assist::RelayAsk Ask() {
  assist::RelayAsk ask;
  ask.endpoint = kEndpointID;
  ask.kind = "complete";
  ask.messages = {{"system", std::string(assist::Prompt("answer"))}, {"user", "When is it?"}};
  return ask;
}

// Both the reply and the expected length come from this function, so the check in BM_LongReply
// stays right if the text changes.
std::string Piece(int i) { return "piece " + std::to_string(i) + " "; }

assist::FakeEndpoint::Script Reply(int pieces) {
  std::vector<std::string> payloads;
  for (int i = 0; i < pieces; ++i) payloads.push_back(Content(Piece(i)));
  payloads.push_back(kStop);
  payloads.push_back("[DONE]");
  return assist::FakeEndpoint::Events(payloads);
}

using Clock = std::chrono::steady_clock;

// Runs one relayed ask to its end; the time of its first text part, and the bytes of text read.
std::pair<Clock::duration, size_t> Relayed(Pair& p) {
  const auto start = Clock::now();
  Clock::duration first{};
  size_t text = 0;
  auto r = p.A().AssistRelay({}, p.b_hex, Ask(), [&](const assist::RelayDelta& d) {
    // This must come before the addition below: a zero count is what marks the first text. Parts
    // with empty text neither set the time nor end the wait for it.
    if (!d.text.empty() && text == 0) first = Clock::now() - start;
    text += d.text.size();
    return tavry::base::Result<void>();
  });
  Require(r.ok(), "a relayed ask failed");
  return {first, text};
}

std::pair<Clock::duration, size_t> Direct(Pair& p) {
  const auto start = Clock::now();
  Clock::duration first{};
  size_t text = 0;
  assist::Client client = assist::EndpointClient(p.endpoint);
  // The direct path puts the same ask through PinRelay, inside the timed span, so the endpoint is
  // asked under the same rules and the check's cost does not count as a cost of relaying.
  auto pinned = assist::PinRelay(Ask());
  auto stream = client.Complete({}, *pinned);
  Require(stream.ok(), "a direct ask failed");
  while (std::optional<assist::Delta> d = stream->Next()) {
    if (!d->text.empty() && text == 0) first = Clock::now() - start;
    text += d->text.size();
  }
  // An empty Next() ends the loop for a finished and for a broken stream, so the error is looked
  // at afterwards.
  Require(!client.Err(), "a direct reply failed");
  return {first, text};
}

// The function to run is a template argument, so the relayed and the direct case share one loop
// and differ in nothing else.
template <auto Run>
void BM_FirstPart(benchmark::State& state) {
  Pair& p = Devices();
  for (auto _ : state) {
    p.fake.Push(Reply(1));
    const Clock::duration first = Run(p).first;
    // Only the span from the ask to its first text is reported. Building the script and reading
    // the rest of the reply stay out of it.
    state.SetIterationTime(std::chrono::duration<double>(first).count());
  }
}
BENCHMARK_TEMPLATE(BM_FirstPart, Relayed)
    ->Name("BM_FirstPartRelayed")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_FirstPart, Direct)
    ->Name("BM_FirstPartDirect")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

template <auto Run>
void BM_LongReply(benchmark::State& state) {
  Pair& p = Devices();
  size_t whole = 0;
  // Worked out before the timing: 10,000 pieces of 7 bytes plus their digits make 108,890 bytes.
  for (int i = 0; i < kLongPieces; ++i) whole += Piece(i).size();
  for (auto _ : state) {
    // Building the 10,000 payloads falls inside the timed loop, for the relayed and the direct run
    // alike.
    p.fake.Push(Reply(kLongPieces));
    Require(Run(p).second == whole, "text went missing");
  }
  // Counts pieces and not replies, so the rate shown is pieces per second.
  state.SetItemsProcessed(kLongPieces * state.iterations());
}
BENCHMARK_TEMPLATE(BM_LongReply, Relayed)
    ->Name("BM_LongReplyRelayed")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_LongReply, Direct)
    ->Name("BM_LongReplyDirect")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
