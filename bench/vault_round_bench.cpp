// Whole-vault rounds of real vaults (coordinators with their node links and round part) through
// the dev node in this process over loopback TCP:
//   - the idle round of a converged 10,000-note vault with one live session, beside one bare
//     "digest" exchange on the same kind of link: bucket requests and bytes both ways per round
//     from the node's counters;
//   - the first pull of 1,000 notes of 3 chunks each into an empty device, from the round's start
//     until every note is placed, beside a bare "getmany" of the same 3,000 chunks;
//   - a 2,000-note vault of written notes (about 700 bytes of Markdown each) pushed by A and then
//     synced whole into an empty device: the time of B's first round, and the bytes that went up
//     from A and down to B through the node, each as a multiple of the notes' plain size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_dir.h"
#include "devnode/node.h"
#include "nodelinks/node_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/folder_version.h"
#include "round_devices.h"
#include "syncround/vault_round.h"
#include "twodev/device.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/docstore/convergence.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;
using tavry::syncround::VaultRound;

constexpr int kIdleNotes = 10000;
constexpr int kPullNotes = 1000;
constexpr int kPulls = 3;
constexpr int kFirstSyncNotes = 2000;

using round_bench::Device;
using round_bench::HomeClient;
using round_bench::Require;

// A vault of `count` devices at a node of its own, device 0 opened.
struct Vault {
  explicit Vault(size_t count) {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    Require(started.ok(), "the node did not start");
    node = std::move(*started);
    address = "tcp://" + node->Addresses().front().second;
    std::vector<std::string> roots;
    for (size_t i = 0; i < count; ++i) roots.push_back(dir.path() + "/d" + std::to_string(i));
    Require(tavry::twodev::MakeDevices(roots).ok(), "the devices were not made");
    for (const std::string& root : roots) {
      Require(reconcile::StampNewVaultFolder(root + "/.tavry").ok(), "a folder was not stamped");
      devices.push_back(std::make_unique<Device>());
      devices.back()->root = root;
    }
  }
  reconcile::Coordinator& Open(size_t i) {
    Device& d = *devices[i];
    d.Open(address);
    // Every open device trusts the others'.
    for (auto& other : devices) {
      if (other.get() != &d && other->vault) round_bench::Trust(*d.vault, *other->vault);
    }
    return *d.vault;
  }
  static bool Round(reconcile::Coordinator& vault) {
    return vault.sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok();
  }
  static bool WaitLinked(reconcile::Coordinator& vault) {
    for (int i = 0; i < 3000 && !VaultRound::Of(vault)->NodeLinked(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return VaultRound::Of(vault)->NodeLinked();
  }
  uint64_t Bytes() const {
    uint64_t all = 0;
    for (char code : {'B', 'M', 'R'}) {
      const tavry::devnode::ServiceCount c = node->Traffic(code);
      all += c.bytes_in + c.bytes_out;
    }
    return all;
  }
  ~Vault() {
    for (auto& d : devices) d->vault.reset();
  }

  BenchDir dir;
  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  std::vector<std::unique_ptr<Device>> devices;
};

// A and B converged on 10,000 notes, B in session with A.
Vault& Idle() {
  static Vault* v = [] {
    auto* made = new Vault(2);
    reconcile::Coordinator& a = made->Open(0);
    for (int i = 0; i < kIdleNotes; ++i) {
      Require(
          a.edits().CreateNote("n/" + std::to_string(i) + ".md", "note " + std::to_string(i)).ok(),
          "a note was not made");
    }
    reconcile::Coordinator& b = made->Open(1);
    Require(Vault::WaitLinked(a) && Vault::WaitLinked(b), "not linked");
    for (int i = 0; i < 3; ++i) Require(Vault::Round(a) && Vault::Round(b), "a round failed");
    Require(VaultRound::Of(a)->sessions().Count() == 1, "no live session");
    return made;
  }();
  return *v;
}

void BM_IdleRound(benchmark::State& state) {
  Vault& v = Idle();
  reconcile::Coordinator& a = *v.devices[0]->vault;
  Require(Vault::Round(a), "the warm-up round failed");
  const uint64_t requests = v.node->counters().BucketRequests();
  const uint64_t bytes = v.Bytes();
  for (auto _ : state) Require(Vault::Round(a), "an idle round failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["bucket_requests"] =
      static_cast<double>(v.node->counters().BucketRequests() - requests) / n;
  state.counters["bytes"] = static_cast<double>(v.Bytes() - bytes) / n;
}
BENCHMARK(BM_IdleRound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BareDigest(benchmark::State& state) {
  Vault& v = Idle();
  HomeClient client(*v.devices[0]->vault);
  auto& digester = client.As<vsync::BucketDigester>();
  Require(digester.Digest().ok(), "no digest");
  const uint64_t bytes = v.Bytes();
  for (auto _ : state) Require(digester.Digest().ok(), "a digest failed");
  state.counters["bytes"] =
      static_cast<double>(v.Bytes() - bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareDigest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A with 1,000 notes of three changes each at the node, and kPulls empty devices to pull them.
Vault& Pull() {
  static Vault* v = [] {
    auto* made = new Vault(1 + kPulls);
    reconcile::Coordinator& a = made->Open(0);
    for (int i = 0; i < kPullNotes; ++i) {
      const std::string rel = "p/" + std::to_string(i) + ".md";
      Require(a.edits().CreateNote(rel, "first " + std::to_string(i)).ok(), "no note");
      for (const char* body : {"second ", "third "}) {
        Require(a.edits().SetNoteBody(rel, body + std::to_string(i)).ok(), "no edit");
      }
    }
    Require(Vault::Round(a), "A round failed");
    return made;
  }();
  return *v;
}

void BM_FirstPull(benchmark::State& state) {
  Vault& v = Pull();
  size_t next = 1;
  for (auto _ : state) {
    state.PauseTiming();
    Require(next < v.devices.size(), "no empty device left");
    reconcile::Coordinator& b = v.Open(next++);
    state.ResumeTiming();
    Require(Vault::Round(b), "B's round failed");
    state.PauseTiming();
    Require(b.notes().NoteIDForPath("p/" + std::to_string(kPullNotes - 1) + ".md").has_value(),
            "a note was not placed");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPullNotes);
}
BENCHMARK(BM_FirstPull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPulls);

void BM_BareGetMany(benchmark::State& state) {
  Vault& v = Pull();
  HomeClient client(*v.devices[0]->vault);
  auto& bulk = client.As<vsync::BulkBlobPeer>();
  auto manifest = bulk.Manifest();
  Require(manifest.ok(), "no manifest");
  std::vector<vsync::ChunkKey> keys;
  for (const auto& [note, listed] : manifest->keys)
    keys.insert(keys.end(), listed.begin(), listed.end());
  for (auto _ : state) {
    for (size_t at = 0; at < keys.size(); at += 256) {
      const size_t end = std::min(keys.size(), at + 256);
      auto got = bulk.GetMany({keys.begin() + at, keys.begin() + end});
      Require(got.ok(), "a getmany failed");
      benchmark::DoNotOptimize(got);
    }
  }
  state.counters["chunks"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_BareGetMany)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPulls);

}  // namespace

namespace {

// Note i's Markdown: a heading and three paragraphs of words that vary from note to note, as a
// person's notes do, so that compression finds no more than it would in them.
std::string WrittenNote(int i) {
  static const char* const kWords[] = {"meeting", "follow", "draft",   "review", "budget",
                                       "plan",    "notes",  "reading", "garden", "travel",
                                       "client",  "design", "weekly",  "idea",   "call"};
  std::string text = "# Note " + std::to_string(i) + "\n";
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1;
  for (int p = 0; p < 3; ++p) {
    text += "\n";
    for (int w = 0; w < 34; ++w) {
      x = x * 1103515245u + 12345u;
      text += kWords[(x >> 16) % 15];
      text += (w % 9 == 8) ? ". " : " ";
    }
    text += std::to_string(x % 10000) + ".\n";
  }
  return text;
}

void BM_FirstSync2000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Vault v(2);
    reconcile::Coordinator& a = v.Open(0);
    uint64_t plain = 0;
    // A pushes what it commits as it goes, so what went up is counted from the first note.
    const uint64_t before_up = v.node->Traffic('B').bytes_in;
    for (int i = 0; i < kFirstSyncNotes; ++i) {
      const std::string text = WrittenNote(i);
      plain += text.size();
      Require(a.edits().CreateNote("w/" + std::to_string(i) + ".md", text).ok(), "no note");
    }
    Require(Vault::Round(a), "A's round failed");
    const uint64_t up = v.node->Traffic('B').bytes_in - before_up;
    reconcile::Coordinator& b = v.Open(1);
    const uint64_t before_down = v.node->Traffic('B').bytes_out;
    state.ResumeTiming();
    Require(Vault::Round(b), "B's round failed");
    state.PauseTiming();
    Require(b.notes().NoteIDForPath("w/" + std::to_string(kFirstSyncNotes - 1) + ".md").has_value(),
            "a note was not placed");
    const uint64_t down = v.node->Traffic('B').bytes_out - before_down;
    state.counters["plain_bytes"] = static_cast<double>(plain);
    state.counters["up_x"] = static_cast<double>(up) / static_cast<double>(plain);
    state.counters["down_x"] = static_cast<double>(down) / static_cast<double>(plain);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstSync2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
