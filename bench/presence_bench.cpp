// One flush of this device's presence, the caret anchored anew in the note it has open, to the 8
// live sessions it holds with the vault's other devices (9 devices at the dev node in this
// process over TLS with a private CA), beside a bare BodyCursors of the same two offsets in a
// copy of the same note's document, and beside the bare writes of one presence body to the same 8
// sessions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_dir.h"
#include "notedoc/absorb.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "round_devices.h"
#include "syncround/vault_round.h"
#include "tls_node.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;
using round_bench::Device;
using round_bench::Require;
using round_bench::WaitFor;
using tavry::syncround::VaultRound;

constexpr int kDevices = 9;
constexpr char kNote[] = "present.md";

// Device 0 in a live session with each of the others, its note open in an editor.
struct Nine {
  Nine() {
    std::vector<std::string> roots;
    for (int i = 0; i < kDevices; ++i) roots.push_back(dir.path() + "/d" + std::to_string(i));
    round_bench::OpenLinkedDevices(roots, tls.address, devices);
    for (int i = 0; i < kDevices; ++i) {
      for (int j = i + 1; j < kDevices; ++j) round_bench::Trust(at(i), at(j));
    }
    std::string text = "# Present\n\n";
    for (int k = 0; k < 200; ++k) text += "line " + std::to_string(k) + " of the note\n";
    Require(at(0).edits().CreateNote(kNote, text).ok(), "the note was not made");
    Require(at(0).sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok(), "no round");
    Require(WaitFor([&] { return VaultRound::Of(at(0))->presence().PresencePeers() == 8; }),
            "not every session came up");
    // An edit loads the note's live document, in which the caret is anchored from then on.
    auto opened = at(0).live().OpenDoc(kNote);
    Require(opened.ok(), "the note did not open");
    auto pushed = at(0).live().PushEdit(opened->handle, opened->body, opened->body + "typed\n");
    Require(pushed.ok(), "the edit was not taken");
    version = pushed->version;
    note = *at(0).notes().NoteIDForPath(kNote);
  }
  ~Nine() {
    for (auto& d : devices) d->vault.reset();
    tls.Stop();
  }
  reconcile::Coordinator& at(int i) { return *devices[i]->vault; }

  round_bench::TlsNode tls;
  BenchDir dir;
  std::vector<std::unique_ptr<Device>> devices;
  std::string version;
  vsync::NoteID note{};
};

// Made at the first use and ended before the program exits, while everything it uses stands.
Nine* nine_devices = nullptr;

Nine& Devices() {
  if (nine_devices == nullptr) nine_devices = new Nine();
  return *nine_devices;
}

void BM_FlushToEightSessions(benchmark::State& state) {
  Nine& nine = Devices();
  tavry::syncround::PresenceInNotes& presence = VaultRound::Of(nine.at(0))->presence();
  int64_t k = 0;
  for (auto _ : state) {
    // A new caret each time, so that each flush anchors it anew.
    presence.ReportPresence(nine.note, k % 2000, k % 2000 + 5, nine.version);
    presence.FlushPresence();
    ++k;
  }
}
BENCHMARK(BM_FlushToEightSessions)->Unit(benchmark::kMicrosecond);

void BM_BareBodyCursors(benchmark::State& state) {
  Nine& nine = Devices();
  auto doc = nine.at(0).sync().session_store().LiveDoc(nine.note);
  Require(doc.ok(), "no live document");
  int64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavry::notedoc::BodyCursors(*doc, {k % 2000, k % 2000 + 5}));
    ++k;
  }
}
BENCHMARK(BM_BareBodyCursors)->Unit(benchmark::kMicrosecond);

void BM_BareEightWrites(benchmark::State& state) {
  Nine& nine = Devices();
  std::vector<tavry::syncround::SessionPtr> sessions;
  for (const auto& [scope, held] : VaultRound::Of(nine.at(0))->sessions().ByScope()) {
    sessions.insert(sessions.end(), held.begin(), held.end());
  }
  Require(sessions.size() == 8, "not 8 sessions");
  tavry::syncround::PresenceMsg msg;
  std::copy(nine.note.begin(), nine.note.end(), msg.note.begin());
  msg.anchor = "12@0123456789abcdef0123456789abcdef";
  msg.head = msg.anchor;
  const std::string body = *tavry::syncround::EncodePresence(msg);
  for (auto _ : state) {
    for (const auto& session : sessions) benchmark::DoNotOptimize(session->SendEphemeral(body));
  }
}
BENCHMARK(BM_BareEightWrites)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  delete nine_devices;
  benchmark::Shutdown();
}
