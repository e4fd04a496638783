// The shared scopes' pass of a converged round, through the dev node in this process over
// loopback TCP: 20 scopes whose manifests list 500 notes each, every scope bucket already met,
// beside 20 bare "digest" exchanges on the same link in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "devnode/node.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/scope_store.h"
#include "round_devices.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;
using round_bench::Device;
using round_bench::Require;
using tavry::syncround::VaultRound;

constexpr int kScopes = 20;
constexpr int kNotes = 500;

// Builds the same id for the same n each time, which lets BM_BareDigests find the buckets of the
// scopes Setup made. One byte holds n, so ids repeat past 256 scopes.
vsync::ScopeID ScopeNumber(int n) {
  vsync::ScopeID scope{};
  scope[0] = 0x5c;
  scope[1] = static_cast<uint8_t>(n);
  return scope;
}

// Starts the node first, because the device needs its address to link. It then writes the
// manifests, installs the scope keys, and runs the rounds that bring the buckets to the converged
// state the benchmarks measure.
struct Setup {
  Setup() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    Require(started.ok(), "the node did not start");
    node = std::move(*started);
    const std::string address = "tcp://" + node->Addresses().front().second;
    round_bench::OpenLinkedDevices({dir.path() + "/d0"}, address, devices);
    reconcile::Coordinator& vault = *devices[0]->vault;
    std::map<vsync::ScopeID, vsync::ScopeKeys> held;
    vsync::DocStore& docs = reconcile::ScopeStore::Of(vault);
    for (int s = 0; s < kScopes; ++s) {
      const vsync::ScopeID scope = ScopeNumber(s);
      vsync::ScopeKeys keys;
      tavry::base::Key32 key;
      // The first byte is s + 1, so no two of the 20 scopes share a key.
      key.mutable_span()[0] = static_cast<uint8_t>(s + 1);
      keys.keys[0] = key;
      held[scope] = keys;
      tavry::crdt::Doc doc = docs.Load(vsync::ManifestID(scope)).value();
      for (int i = 0; i < kNotes; ++i) {
        // A note's id is its scope's id with the last two bytes replaced by i: note 300 of scope 3
        // starts 5c 03 and ends 01 2c. No id therefore appears in two manifests.
        vsync::NoteID note = scope;
        note[14] = static_cast<uint8_t>(i >> 8);
        note[15] = static_cast<uint8_t>(i);
        Require(tavry::notedoc::AddScopeNoteVia(doc, tavry::base::Hex(note), "direct", 100).ok(),
                "an entry was not written");
      }
      // The 500 entries go into one change of the document, and only the store's Commit below
      // saves it under the manifest's id.
      doc.Commit("scope.membership", 1000);
      Require(docs.Commit(doc, vsync::ManifestID(scope)).ok(), "a manifest was not committed");
    }
    // All the scopes' keys go in with one call, and before the first round, so that the rounds
    // below have them to work with.
    reconcile::Inside(vault).keyring().SetScopeKeys(held, nullptr);
    // The first round meets every scope bucket; the ones after it find them converged.
    Require(vault.sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok(), "a round");
    Require(vault.sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok(), "a round");
  }
  reconcile::Coordinator& vault() { return *devices[0]->vault; }

  std::unique_ptr<tavry::devnode::Node> node;
  BenchDir dir;
  std::vector<std::unique_ptr<Device>> devices;
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_ConvergedScopePass(benchmark::State& state) {
  Setup& s = Shared();
  reconcile::HomeRound& home = s.vault().sync().home_round();
  // The link is taken before the loop and given back after it, so neither step is timed and each
  // pass runs over the same link.
  reconcile::HeldLink held = home.Hold(s.vault().sync().CloudSnapshot().address);
  Require(held.link != nullptr, "no link");
  // Read after setup and after the link is taken, so the counter covers the passes alone: 400
  // requests over 20 iterations would show as 20 per pass.
  const uint64_t before = s.node->counters().BucketRequests();
  for (auto _ : state) VaultRound::Of(s.vault())->scopes().SyncScopes(held);
  state.counters["requests/pass"] =
      static_cast<double>(s.node->counters().BucketRequests() - before) /
      static_cast<double>(state.iterations());
  home.Release(std::move(held));
}
BENCHMARK(BM_ConvergedScopePass)->Unit(benchmark::kMillisecond);

void BM_BareDigests(benchmark::State& state) {
  Setup& s = Shared();
  reconcile::HomeRound& home = s.vault().sync().home_round();
  reconcile::HeldLink held = home.Hold(s.vault().sync().CloudSnapshot().address);
  Require(held.link != nullptr, "no link");
  std::vector<reconcile::CloudBlobPeer*> buckets;
  for (int i = 0; i < kScopes; ++i) {
    // RoundtripAs is called on the concrete peer type, so the cast gives null for another kind of
    // peer and the check stops there. The lookups stay outside the timed loop, and the pointers
    // come from the held link, so it is released only after their last use.
    buckets.push_back(dynamic_cast<reconcile::CloudBlobPeer*>(held.link->Scope(ScopeNumber(i))));
    Require(buckets.back() != nullptr, "no scope bucket");
  }
  for (auto _ : state) {
    // One iteration sends the 20 digests one after another, each waiting for its answer, so the
    // time compares with one whole pass over the scopes.
    for (reconcile::CloudBlobPeer* bucket : buckets) {
      auto digest = bucket->RoundtripAs("digest", tavry::cloudproto::BlobReq{.kind = "digest"});
      Require(digest.ok(), "a digest failed");
    }
  }
  home.Release(std::move(held));
}
BENCHMARK(BM_BareDigests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
