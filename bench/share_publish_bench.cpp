// Publishing a shared folder of 1,000 notes (3 chunks each) at a link's rendezvous and fetching
// it as the recipient does (two passes, the scope refreshed and the notes written in after
// each), beside one bulk bucket round of the same notes: the same push, then a recipient that
// already holds the scope's key pulling the bucket in one bulk round and writing the notes in.
// The link's way should cost little more than the plain round's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/link_bundle.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharelinks/link_takeup.h"
#include "sharelinks/share_link_minting.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/sharelink/link_grant.h"
#include "wsconn/node_address.h"

namespace {

namespace sharelinks = tavry::sharelinks;
namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;
using tavry::envelopes::ShareLink;

constexpr int kNotes = 1000;

struct Fixture {
  Fixture() {
    reconcile::Coordinator& ann = *lab.sharer.vault;
    for (int i = 0; i < kNotes; ++i) {
      const std::string rel = "Projects/Note " + std::to_string(i) + ".md";
      const std::string body = "# Note " + std::to_string(i) + "\n";
      // Three edits: three chunks of the note's history.
      (void)ann.edits().CreateNote(rel, body);
      (void)ann.edits().SetNoteBody(rel, body + "second\n");
      (void)ann.edits().SetNoteBody(rel, body + "second\nthird\n");
    }
    first = lab.FolderLink("Projects", "writer");
    scope = *tavry::membership::ParseScope(first.scope);
    auto doc = ann.records().PeekScopeManifest(scope);
    if (doc.ok()) docs = sharelinks::BundleDocs(scope, doc->get());
  }
  sharelinks::LinkLab lab;
  ShareLink first;
  vsync::ScopeID scope{};
  std::vector<vsync::NoteID> docs;  // what the link's bundle holds
};

// Made by the first benchmark that runs; closed before the program ends, so that no vault's
// task outlives the node it talks to.
std::unique_ptr<Fixture> fixture;

Fixture& Shared() {
  if (fixture == nullptr) fixture = std::make_unique<Fixture>();
  return *fixture;
}

// The bucket `at` at the node: Ann's client armed as a link's bucket is, the recipient's bare.
std::unique_ptr<reconcile::CloudBlobPeer> Dial(Fixture& f, reconcile::BucketId at, bool ann) {
  if (ann) tavry::envelopes::LinkEnvelopes::Of(*f.lab.sharer.vault)->Arm(at);
  auto client =
      reconcile::CloudBlobPeer::Dial(tavry::wsconn::NativeCloudUrl(f.lab.address), std::move(at));
  return client.ok() ? std::move(*client) : nullptr;
}

// A recipient's limited copy that took the link's scope key, nothing fetched yet.
reconcile::Coordinator& Adopted(Fixture& f, const ShareLink& link) {
  tavry::sharing::SharingDevice& bea = f.lab.Recipient();
  vsync::LinkBody body = f.lab.Opened(link);
  (void)sharelinks::LinkTakeUp(*bea.vault).AdoptOpenedLink(link.fragment, body);
  return *bea.vault;
}

using Clock = std::chrono::steady_clock;

// The two halves of each way, publishing and fetching, in milliseconds summed over the
// iterations; reported per iteration.
struct Halves {
  double publish = 0, fetch = 0;
  static void Add(double& half, Clock::time_point from) {
    half += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  }
  // How many of the notes the recipient reads, outside the timing.
  static void CountRead(benchmark::State& state, reconcile::Coordinator& vault,
                        const std::vector<vsync::NoteID>& notes) {
    state.PauseTiming();
    int n = 0;
    for (const vsync::NoteID& note : notes) n += vault.notes().NoteTextByID(note).ok();
    state.counters["read"] = n;
    state.ResumeTiming();
  }
  void Report(benchmark::State& state, const std::vector<vsync::NoteID>& notes) const {
    const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["publish_ms"] = publish / n;
    state.counters["fetch_ms"] = fetch / n;
    state.counters["notes"] = static_cast<double>(notes.size());
  }
};

void BM_PublishAndFetchLink(benchmark::State& state) {
  Fixture& f = Shared();
  reconcile::Coordinator& ann = *f.lab.sharer.vault;
  Halves halves;
  for (auto _ : state) {
    state.PauseTiming();
    ShareLink link = f.lab.FolderLink("Projects", "writer");
    reconcile::Coordinator& bea = Adopted(f, link);
    const vsync::LinkID id = *vsync::ParseLinkID(link.id);
    state.ResumeTiming();
    Clock::time_point at = Clock::now();
    auto published = sharelinks::ShareLinkMinting(ann).PublishLink(link);
    if (!published.ok()) state.SkipWithError(published.error().Text().c_str());
    Halves::Add(halves.publish, at);
    at = Clock::now();
    auto fetched = sharelinks::LinkTakeUp(bea).FetchLink(f.scope, id);
    if (!fetched.ok()) state.SkipWithError(fetched.error().Text().c_str());
    Halves::Add(halves.fetch, at);
    halves.CountRead(state, bea, f.docs);
  }
  halves.Report(state, f.docs);
}
BENCHMARK(BM_PublishAndFetchLink)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BulkRoundOfTheSameNotes(benchmark::State& state) {
  Fixture& f = Shared();
  vsync::DocStore& anns = reconcile::ScopeStore::Of(*f.lab.sharer.vault);
  Halves halves;
  for (auto _ : state) {
    state.PauseTiming();
    reconcile::Coordinator& bea = Adopted(f, f.first);
    vsync::DocStore& beas = reconcile::ScopeStore::Of(bea);
    // A bucket of its own, named as a rendezvous is.
    tavry::base::Key32 secret;
    tavry::base::RandomBytes(secret.mutable_span());
    vsync::LinkID id;
    tavry::base::RandomBytes(id.bytes);
    const reconcile::BucketId fresh = tavry::envelopes::EnvelopeBucket(secret, id);
    // The recipient holds the scope's own documents first, so that the round's notes open.
    const std::vector<vsync::NoteID> own = sharelinks::BundleDocs(f.scope, nullptr);
    if (auto ahead = Dial(f, fresh, true)) {
      (void)vsync::BucketSync(anns).PushNotes(*ahead, own);
      (void)ahead->Close();
    }
    if (auto behind = Dial(f, fresh, false)) {
      for (const vsync::NoteID& doc : own) (void)vsync::BucketSync(beas).PullOne(*behind, doc);
      (void)behind->Close();
    }
    tavry::membership::ScopeRegistry::Of(bea)->RefreshScopes();
    (void)bea.incoming().ApplyChanged(own);
    state.ResumeTiming();
    Clock::time_point at = Clock::now();
    std::unique_ptr<reconcile::CloudBlobPeer> pusher = Dial(f, fresh, true);
    if (pusher == nullptr) {
      state.SkipWithError("Ann's dial failed");
      break;
    }
    auto pushed = vsync::BucketSync(anns).PushNotes(*pusher, f.docs);
    if (!pushed.ok()) state.SkipWithError(pushed.error().Text().c_str());
    (void)pusher->Close();
    Halves::Add(halves.publish, at);
    at = Clock::now();
    std::unique_ptr<reconcile::CloudBlobPeer> puller = Dial(f, fresh, false);
    if (puller == nullptr) {
      state.SkipWithError("the recipient's dial failed");
      break;
    }
    vsync::RoundResult round = vsync::BucketSync(beas).PullBlobs(*puller);
    if (!round.ok()) state.SkipWithError(round.error->Text().c_str());
    (void)puller->Close();
    // Every note of the round is written in, as the link's fetch writes in what it took.
    auto applied = bea.incoming().ApplyChanged(f.docs);
    if (!applied.ok()) state.SkipWithError(applied.error().Text().c_str());
    Halves::Add(halves.fetch, at);
    halves.CountRead(state, bea, f.docs);
  }
  halves.Report(state, f.docs);
}
BENCHMARK(BM_BulkRoundOfTheSameNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture.reset();
  return 0;
}
