// How soon an edit on one device is applied on the other: two devices of one vault (coordinators
// with their own node links and round part) at the dev node in this process over TLS with a
// private CA, default pacing, edits on A at random gaps of 0 to 2 s, the time from A's commit
// until B placed the new text (B has no note open, so nothing is carried):
//   - news: B holds a live session with A and hears of the note once its chunks left;
//   - poke: the node opens no stream between devices (--refuse-opens), so A's commit pokes B
//     through the node and B runs a whole round;
// beside a bare put of the same chunk by A and a get of it by B through the node.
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
#include "reconcile/vaultdir/folder_version.h"
#include "round_devices.h"
#include "syncround/vault_round.h"
#include "twodev/device.h"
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
    Require(tavry::twodev::MakeDevices(roots).ok(), "the devices were not made");
    for (const std::string& root : roots) {
      Require(reconcile::StampNewVaultFolder(root + "/.tavry").ok(), "a folder was not stamped");
      devices.push_back(std::make_unique<Device>());
      devices.back()->root = root;
      reconcile::Coordinator& vault = devices.back()->Open(address);
      Require(WaitFor([&] { return VaultRound::Of(vault)->NodeLinked(); }), "not linked");
    }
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

// Edits on A at random gaps; milliseconds from each commit until B placed it.
void EditsReachB(benchmark::State& state, bool refuse_opens) {
  Pair pair(refuse_opens);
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
