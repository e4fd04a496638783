// The scope authoriser's verdict on a change by a writer of a home membership document of 1,000
// members and 3,000 devices, once its reading of that document is warm, beside one Ed25519
// verification in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "notedoc/manifest/header.h"
#include "reconcile/authority/authority_test_util.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::LabPerson;

constexpr int kMembers = 1000;
constexpr int kDevicesPerMember = 3;

struct Manifested {
  Manifested() {
    base::SetLogSink([](std::string_view) {});
    const std::string scope = base::Hex(ring->HomeScope());
    crdt::Doc doc = crdt::Doc::New();
    founder = testing::NewPerson();
    (void)notedoc::SetFounder(doc, {founder.keys.pub.begin(), founder.keys.pub.end()});
    (void)notedoc::SetScopeID(doc, scope);
    (void)notedoc::PutMember(doc, testing::Certified(scope, founder, founder, "owner", 1000));
    for (int i = 0; i < kMembers; ++i) {
      LabPerson p = testing::NewPerson();
      (void)notedoc::PutMember(doc, testing::Certified(scope, p, founder, "writer", 2000));
      for (int d = 0; d < kDevicesPerMember; ++d) {
        if (d > 0) p.device = testing::NewDevice();
        (void)notedoc::PutDevice(doc, testing::DeviceRecord(scope, p.device, p));
      }
      if (i == kMembers / 2) author = p;
    }
    doc.Commit("scope.membership", 3000);
    testing::LabContext cx;
    cx.home = ring->HomeScope();
    base::RandomBytes(cx.shared);
    judge = std::make_unique<testing::LabJudge>(ring, std::move(cx));
    (void)judge->store().Commit(doc, vsync::kHomeManifestID);
    crdt::Doc body = crdt::Doc::New();
    body.Put(crdt::kRootObjId, "title", crdt::NewInt(1));
    body.Commit("first", 1000);
    const auto heads = body.Heads();
    body.Put(crdt::kRootObjId, "next", crdt::NewInt(2));
    body.Commit("edit", 2000);
    change = body.ChangesSince(heads).front();
    key = vsync::ChunkKey{note, vsync::ChangeKeyHash(change)};
    who = vsync::Attribution{author.device.id, author.user, {}, false, {}};
    sig = base::Ed25519Sign(author.device.keys.priv.span(), vsync::EnvelopeMessage(key, who));
  }
  vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  LabPerson founder, author;
  std::unique_ptr<testing::LabJudge> judge;
  const vsync::NoteID note{0x70, 9};
  crdt::Bytes change;
  vsync::ChunkKey key;
  vsync::Attribution who;
  vsync::Signature sig{};
};

Manifested& Shared() {
  static Manifested* m = new Manifested();
  return *m;
}

void BM_WarmMayWriteNoteChange(benchmark::State& state) {
  Manifested& m = Shared();
  const ScopeAuthorizer& authority = m.judge->authorizer();
  if (authority.MayWriteNoteChange(m.key, m.who, m.sig, m.change) != vsync::Verdict::kAllow) {
    state.SkipWithError("the writer's change is not allowed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(authority.MayWriteNoteChange(m.key, m.who, m.sig, m.change));
  }
}
BENCHMARK(BM_WarmMayWriteNoteChange)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline: the one signature check a change costs.
void BM_Ed25519Verify(benchmark::State& state) {
  Manifested& m = Shared();
  const std::vector<uint8_t> message = vsync::EnvelopeMessage(m.key, m.who);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::Ed25519Verify(m.author.device.keys.pub, message, m.sig));
  }
}
BENCHMARK(BM_Ed25519Verify)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tavry::reconcile

BENCHMARK_MAIN();
