// How soon an edit on one device is applied on the other: two devices of one vault (coordinators
// with their own node links and round part) at the dev node in this process over TLS with a
// private CA, default pacing, edits on A at random gaps of 0 to 2 s, the time from A's commit
// until B placed the new text (B has no note open, so nothing is carried):
//   - news: B holds a live session with A and hears of the note once its chunks left;
//   - poke: the node opens no stream between devices (--refuse-opens), so A's commit pokes B
//     through the node and B runs a whole round;
// beside a bare put of the same chunk by A and a get of it by B through the node;
//   - carry: B has the note open and its presence shows it there, so A's commit is carried to
//     it through the node, beside a bare publish of the same payload between two multiplexed
//     sessions through the node.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_dir.h"
#include "devnode/node.h"
#include "nodelinks/node_links.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "round_devices.h"
#include "syncround/carried_changes.h"
#include "syncround/vault_round.h"
#include "wsconn/test_pki_test_util.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;
using tavry::syncround::VaultRound;
using Steady = std::chrono::steady_clock;

constexpr int kEdits = 30;
constexpr char kNote[] = "edited.md";

using round_bench::Device;
using round_bench::HomeClient;
using round_bench::Require;

// Polls `done` every 2 ms for up to 30 s.
template <typename F>
bool WaitFor(F done) {
  const auto until = Steady::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Steady::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A and B at a node of their own, both holding the edited note.
struct Pair {
  explicit Pair(bool refuse_opens) {
    setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
    tavry::devnode::Options options;
    options.tls_cert = pki.node_cert;
    options.tls_key = pki.node_key;
    options.faults.refuse_opens = refuse_opens;
    auto started = tavry::devnode::Node::Start(std::move(options));
    Require(started.ok(), "the node did not start");
    node = std::move(*started);
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tls") address = "localhost:" + at.substr(at.rfind(':') + 1);
    }
    Require(!address.empty(), "the node has no TLS address");
    const std::vector<std::string> roots = {dir.path() + "/a", dir.path() + "/b"};
    round_bench::OpenLinkedDevices(roots, address, devices);
    round_bench::Trust(a(), b());
    Require(a().edits().CreateNote(kNote, "first\n").ok(), "the note was not made");
    for (int i = 0; i < 2; ++i) Require(Round(a()) && Round(b()), "a round failed");
    Require(WaitFor([&] { return Applied("first\n"); }), "B did not take the note");
    if (!refuse_opens) {
      Require(WaitFor([&] { return VaultRound::Of(b())->sessions().Count() == 1; }),
              "no live session");
    }
  }
  ~Pair() {
    for (auto& d : devices) d->vault.reset();
    node.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }

  static bool Round(reconcile::Coordinator& vault) {
    return vault.sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok();
  }
  bool Applied(const std::string& text) {
    auto got = b().notes().NoteText(kNote);
    return got.ok() && *got == text;
  }
  reconcile::Coordinator& a() { return *devices[0]->vault; }
  reconcile::Coordinator& b() { return *devices[1]->vault; }

  tavry::wsconn::TestPki pki;
  BenchDir dir;
  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  std::vector<std::unique_ptr<Device>> devices;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

void Report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = Percentile(ms, 0.50);
  state.counters["p95_ms"] = Percentile(ms, 0.95);
  state.counters["max_ms"] = Percentile(ms, 1.0);
}

// Edits on A at random gaps; milliseconds from each commit until B placed it; with `on_note`,
// B's presence is on the note, so that the changes are carried to it.
void EditsReachB(benchmark::State& state, bool refuse_opens, bool on_note = false) {
  Pair pair(refuse_opens);
  if (on_note) {
    const vsync::NoteID note = *pair.b().notes().NoteIDForPath(kNote);
    VaultRound::Of(pair.b())->presence().ReportPresence(note, 0, 0, "");
    Require(WaitFor([&] {
              return VaultRound::Of(pair.a())->presence().PeerIsOn(pair.a().VaultId(),
                                                                   pair.b().DeviceId(), note);
            }),
            "A never saw B on the note");
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap_ms(0, 2000);
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < kEdits; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
      const std::string text = "edit " + std::to_string(ms.size()) + "\n";
      const auto start = Steady::now();
      Require(pair.a().edits().SetNoteBody(kNote, text).ok(), "an edit failed");
      Require(WaitFor([&] { return pair.Applied(text); }), "B never applied an edit");
      ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
  }
  Report(state, ms);
}

void BM_News(benchmark::State& state) { EditsReachB(state, false); }
BENCHMARK(BM_News)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Poke(benchmark::State& state) { EditsReachB(state, true); }
BENCHMARK(BM_Poke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Carry(benchmark::State& state) { EditsReachB(state, false, true); }
BENCHMARK(BM_Carry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A name at the node that only counts the frames published to it.
class Listener final : public tavry::nodelinks::LinkHolder {
 public:
  vsync::KeyringPtr CurrentKeyring() override { return nullptr; }
  bool RefusesKeyringTo(const vsync::DeviceID&) override { return false; }
  void ServeConn(std::shared_ptr<tavry::base::NetConn> stream) override { (void)stream->Close(); }
  void CarriedNews(const std::string&, const tavry::cloudmux::DeviceID&) override { ++heard; }
  void SchedulePokeSync() override {}
  void Background(std::function<void()> task) override { task(); }
  std::atomic<int> heard{0};
};

// One carry's payload (an edit of the note) published by one multiplexed session to another at
// a rendezvous of their own, until the other heard it.
void BM_BarePublish(benchmark::State& state) {
  Pair pair(false);
  tavry::syncround::CarriedChanges& carries = VaultRound::Of(pair.a())->carries();
  const vsync::NoteID note = *pair.a().notes().NoteIDForPath(kNote);
  auto everything = [](const vsync::NoteID&) { return true; };
  (void)carries.CarryFor({note}, everything);
  Require(pair.a().edits().SetNoteBody(kNote, "an edit to publish\n").ok(), "an edit failed");
  auto payload = tavry::syncround::EncodeCarried(carries.CarryFor({note}, everything));
  Require(payload.ok(), "no payload");
  tavry::nodelinks::NodeLinks from_links, to_links;
  auto from = std::make_shared<Listener>(), to = std::make_shared<Listener>();
  const tavry::cloudmux::Rendezvous rendezvous{7, 7, 7};
  const tavry::cloudmux::DeviceID sender{1}, target{2};
  auto out = from_links.MuxRegister(from, pair.address, rendezvous, sender);
  Require(out != nullptr && to_links.MuxRegister(to, pair.address, rendezvous, target) != nullptr,
          "no link");
  std::vector<double> ms;
  for (auto _ : state) {
    const int before = to->heard;
    const auto start = Steady::now();
    const tavry::cloudmux::DeviceID targets[] = {target};
    Require(out->Publish(rendezvous, sender, targets, *payload).ok(), "a publish failed");
    Require(WaitFor([&] { return to->heard > before; }), "the frame never came");
    ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  state.counters["payload_bytes"] = static_cast<double>(payload->size());
  Report(state, ms);
}
BENCHMARK(BM_BarePublish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kEdits);

// A puts one stored chunk of the note, B gets it, each through its own link to the node.
void BM_BarePutGet(benchmark::State& state) {
  Pair pair(false);
  vsync::FSBlobStore& blobs = *reconcile::Inside(pair.a()).context().blobs;
  const vsync::NoteID note = *reconcile::Inside(pair.a()).index().IDForPath(kNote);
  const std::vector<vsync::ChunkKey> keys = blobs.List(note).value();
  Require(!keys.empty(), "the note has no chunk");
  const std::vector<uint8_t> chunk = blobs.Get(keys.front()).value();
  HomeClient put(pair.a()), get(pair.b());
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Steady::now();
    Require(put.held.link->Home().Put(keys.front(), chunk).ok(), "a put failed");
    Require(get.held.link->Home().Get(keys.front()).ok(), "a get failed");
    ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  Report(state, ms);
}
BENCHMARK(BM_BarePutGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kEdits);

}  // namespace

BENCHMARK_MAIN();
