// Live pointers between two devices of one vault in a live session through the dev node in this
// process (TLS with a private CA): a pointer reported on A until B's cursor hook is handed it
// (A's 50 ms flush, the session, B's 33 ms beat) beside one bare session message there and back on
// the same session; and the pointers of 50 peers on a note listed by NoteCursors beside a copy of
// a peers map of the same 50.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_dir.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "round_devices.h"
#include "syncround/vault_round.h"
#include "tls_node.h"
#include "vsync/keys/keyring.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace syncround = tavry::syncround;
namespace vsync = tavry::vsync;
using round_bench::Device;
using round_bench::Require;
using round_bench::WaitFor;
using syncround::VaultRound;

constexpr char kNote[] = "pointed.md";
constexpr int kPeers = 50;

// Waits up to a minute for `done` under `mu`, woken by `cv`.
template <typename F>
bool Await(std::mutex& mu, std::condition_variable& cv, F done) {
  std::unique_lock<std::mutex> lock(mu);
  return cv.wait_for(lock, std::chrono::seconds(60), done);
}

// A and B in a live session, both on one note; B's cursor hook records the last x handed to it.
struct Two {
  Two() {
    round_bench::OpenLinkedDevices({dir.path() + "/a", dir.path() + "/b"}, tls.address, devices);
    round_bench::Trust(at(0), at(1));
    Require(at(0).edits().CreateNote(kNote, "# Pointed\n\nsome words to point at\n").ok(),
            "the note was not made");
    for (int i : {0, 1, 0}) {
      Require(at(i).sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok(), "no round");
    }
    Require(WaitFor([&] { return at(1).notes().NoteIDForPath(kNote).has_value(); }),
            "the note did not reach B");
    Require(WaitFor([&] {
              return Presence(0).PresencePeers() == 1 && Presence(1).PresencePeers() == 1;
            }),
            "the session did not come up");
    note = *at(0).notes().NoteIDForPath(kNote);
    Presence(0).ReportPresence(note, 0, 0, "");
    Presence(1).ReportPresence(note, 0, 0, "");
    Presence(1).SetCursorHook([this](const vsync::NoteID&, std::vector<syncround::CursorInfo> on) {
      std::lock_guard<std::mutex> guard(mu);
      for (const syncround::CursorInfo& c : on) last_x = c.x;
      cv.notify_all();
    });
  }
  ~Two() {
    for (auto& d : devices) d->vault.reset();
    tls.Stop();
  }
  reconcile::Coordinator& at(int i) { return *devices[i]->vault; }
  syncround::PresenceInNotes& Presence(int i) { return VaultRound::Of(at(i))->presence(); }
  syncround::SessionPtr SessionOf(int i) {
    for (const auto& [scope, held] : VaultRound::Of(at(i))->sessions().ByScope()) {
      if (!held.empty()) return held.front();
    }
    return nullptr;
  }

  round_bench::TlsNode tls;
  BenchDir dir;
  std::vector<std::unique_ptr<Device>> devices;
  vsync::NoteID note{};
  std::mutex mu;
  std::condition_variable cv;
  double last_x = -1;
};

// Made at the first use and ended before the program exits, while everything it uses stands.
Two* two_devices = nullptr;

Two& Devices() {
  if (two_devices == nullptr) two_devices = new Two();
  return *two_devices;
}

void BM_PointerToPeerHook(benchmark::State& state) {
  Two& two = Devices();
  double x = 0;
  for (auto _ : state) {
    x += 1;
    two.Presence(0).ReportCursor(two.note, x, 0, {});
    Require(Await(two.mu, two.cv, [&] { return two.last_x == x; }), "B's hook was not handed it");
  }
}
BENCHMARK(BM_PointerToPeerHook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->Repetitions(5)
    ->UseRealTime();

// Fifty peers on the note with a pointer each, heard by A on its home scope as their sessions
// would hand them in, and the same fifty as a peers map.
syncround::HeardPeers& FiftyPeers() {
  static syncround::HeardPeers* peers = [] {
    Two& two = Devices();
    auto* made = new syncround::HeardPeers();
    const vsync::ScopeID home = two.at(0).sync().CurrentKeyring()->HomeScope();
    for (int i = 0; i < kPeers; ++i) {
      syncround::PresenceMsg msg;
      vsync::DeviceID device{};
      device[0] = 0xd0;
      device[1] = static_cast<uint8_t>(i + 1);
      std::copy(device.begin(), device.end(), msg.device.begin());
      std::copy(two.note.begin(), two.note.end(), msg.note.begin());
      msg.has_cursor = true;
      msg.cur_x = i;
      msg.sel = {"b" + std::to_string(i)};
      two.Presence(0).OnPresence(*syncround::EncodePresence(msg), home, device);
      (*made)[{home, device}] = {msg, std::chrono::steady_clock::now()};
    }
    return made;
  }();
  return *peers;
}

void BM_NoteCursorsOfFifty(benchmark::State& state) {
  Two& two = Devices();
  FiftyPeers();
  Require(two.Presence(0).NoteCursors(two.note).size() >= kPeers, "not every peer is listed");
  for (auto _ : state) benchmark::DoNotOptimize(two.Presence(0).NoteCursors(two.note));
}
BENCHMARK(BM_NoteCursorsOfFifty)->Unit(benchmark::kMicrosecond);

void BM_CopyFiftyPeers(benchmark::State& state) {
  const syncround::HeardPeers& peers = FiftyPeers();
  for (auto _ : state) {
    syncround::HeardPeers copy = peers;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyFiftyPeers)->Unit(benchmark::kMicrosecond);

// Rewires the session's ephemeral handlers on both ends: B sends back what it hears, and A
// counts what comes back. Runs last, since it takes the session's presence away.
void BM_BareRoundTrip(benchmark::State& state) {
  Two& two = Devices();
  syncround::SessionPtr a = two.SessionOf(0), b = two.SessionOf(1);
  Require(a != nullptr && b != nullptr, "no session");
  // Held by the handler, which outlives this function.
  auto back = std::make_shared<std::atomic<int>>(0);
  b->OnEphemeral([b](std::string body) { (void)b->SendEphemeral(body); });
  a->OnEphemeral([&two, back](std::string) {
    std::lock_guard<std::mutex> guard(two.mu);
    ++*back;
    two.cv.notify_all();
  });
  const std::string body(64, 'p');
  int sent = 0;
  for (auto _ : state) {
    Require(a->SendEphemeral(body).ok(), "the message was not sent");
    ++sent;
    Require(Await(two.mu, two.cv, [&] { return back->load() == sent; }), "nothing came back");
  }
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  delete two_devices;
  benchmark::Shutdown();
}
