// Carrying a rotation through, at three dev nodes and a dev hub in this process over loopback
// TCP, in the same run:
// - re-sealing the tags of 200 members at each of 3 nodes (RetagEverywhere: three list reads,
//   600 tags opened and sealed again, 600 "list-retag", each node's on one connection, and the
//   owners' part written), against 600 bare signed "list-retag" requests of a tag sealed once,
//   each on a link of its own with the node's challenge (at most 1.2x);
// - a finishing pass with nothing owed (every node's chain and tags done, no other owner, no
//   vault): it sends no grant and no retag, as the nodes count (counters "grants" and "retags").
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "identity/person_lock.h"
#include "orgs/chain_publish.h"
#include "orgs/list_call.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_rotation.h"
#include "orgs/rotation_finish.h"
#include "owned_org.h"
#include "vident/roots.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/realm_doc_seal.h"

namespace {

using namespace tavry;

constexpr int kNodes = 3;
constexpr int kMembers = 200;

struct Fixture {
  BenchDir dir;
  std::vector<std::unique_ptr<devnode::Node>> nodes;
  std::vector<vsync::NodeRef> refs;
  devhub::DevHub hub;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.path());
  vsync::Realm founding;
  std::optional<orgs::RealmManager> manager;
  std::optional<orgs::RealmDocument> untagged;  // the document with no node retagged yet
  std::vector<base::Ed25519Pair> members;
  std::vector<uint8_t> sealed_tag;  // one tag sealed to the current tag key
  std::string error;

  Fixture() {
    (void)vident::LoadOrCreate(dir.path() + "/user.json");
    for (int i = 0; i < kNodes; ++i) {
      nodes.push_back(std::move(*devnode::Node::Start(devnode::Options{})));
      refs.push_back({"tcp://" + nodes.back()->Addresses().front().second, 0});
    }
    founding = bench::OwnAcme(*person, dir.path(), hub, refs[0]);
    Check(Setup());
  }

  void Check(const base::Result<void>& r) {
    if (!r.ok()) error = r.error().Text();
  }

  base::Result<void> Setup() {
    TAVRY_ASSIGN_OR_RETURN(orgs::RealmManager first,
                           orgs::RealmManager::Of(*person, dir.path(), "acme"));
    auto listed = first.EditDoc([&](orgs::RealmDocument& d) {
      d.doc.nodes = {refs[1], refs[2]};
      return true;
    });
    if (!listed.ok()) return listed.error();
    auto set = identity::PeekPersonSetLocked(*person, dir.path());
    if (!set.ok()) return set.error();
    TAVRY_RETURN_IF_ERROR(
        orgs::PublishRealmChain(*person, dir.path(), (*set)->memberships.front()));
    TAVRY_RETURN_IF_ERROR(orgs::RotateRealm(*person, dir.path(), "acme"));
    TAVRY_ASSIGN_OR_RETURN(orgs::RealmManager m,
                           orgs::RealmManager::Of(*person, dir.path(), "acme"));
    manager = m;
    const vsync::PubKey tag_pub = m.realm()->TagKey().pub;
    for (int i = 0; i < kMembers; ++i) {
      members.push_back(base::Ed25519Random());
      vsync::ListTag tag;
      tag.invite = "invite-" + std::to_string(i);
      tag.member = "member-" + std::to_string(i);
      TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, vsync::SealListTag(tag_pub, tag));
      for (auto& node : nodes) {
        TAVRY_RETURN_IF_ERROR(node->lists().Join(founding.ListID(), members.back().pub, sealed));
      }
      sealed_tag = sealed;
    }
    TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, m.ReadDoc());
    TAVRY_ASSIGN_OR_RETURN(vsync::OwnersPart part, orgs::OpenOwners(m, doc.doc.owners));
    part.retagged_gen = 0;
    part.retagged.clear();
    TAVRY_ASSIGN_OR_RETURN(doc.doc.owners, vsync::SealOwnersPart(*m.realm(), part));
    untagged = std::move(doc);
    return base::Ok();
  }

  uint64_t Sent(const std::string& kind) const {
    uint64_t n = 0;
    for (const auto& node : nodes) n += node->counters().BucketRequests(kind);
    return n;
  }
};

Fixture& F() {
  static auto* f = new Fixture();
  return *f;
}

bool Ready(benchmark::State& state) {
  if (F().error.empty()) return true;
  state.SkipWithError(F().error.c_str());
  return false;
}

void BM_RetagEverywhere200x3(benchmark::State& state) {
  if (!Ready(state)) return;
  const uint64_t retags = F().Sent("list-retag");
  for (auto _ : state) {
    if (!orgs::RetagEverywhere(*F().manager, *F().untagged)) state.SkipWithError("a node is owed");
  }
  state.counters["retags"] = benchmark::Counter(double(F().Sent("list-retag") - retags),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RetagEverywhere200x3)->Unit(benchmark::kMillisecond);

void BM_BareSignedRetags600(benchmark::State& state) {
  if (!Ready(state)) return;
  const orgs::RealmManager& m = *F().manager;
  const base::Ed25519Pair signer = orgs::PairOf(m.realm()->ListKey());
  for (auto _ : state) {
    for (const vsync::NodeRef& node : F().refs) {
      for (const base::Ed25519Pair& member : F().members) {
        auto sent =
            orgs::SignedListCall(node, signer, m.list(), "list-retag", member.pub,
                                 [&](cloudproto::BlobReq& req) { req.tag = F().sealed_tag; });
        if (!sent.ok()) state.SkipWithError(sent.error().Text().c_str());
      }
    }
  }
}
BENCHMARK(BM_BareSignedRetags600)->Unit(benchmark::kMillisecond);

void BM_FinishNothingOwed(benchmark::State& state) {
  if (!Ready(state)) return;
  Fixture& f = F();
  vsync::RealmEntry rotated = f.manager->entry();
  rotated.prev_seed = f.founding.seed;  // generation 0 held, as right after the rotation
  rotated.prev_gen = 0;
  const uint64_t grants = f.Sent("list-grant"), retags = f.Sent("list-retag");
  for (auto _ : state) {
    state.PauseTiming();
    (void)identity::UpdatePersonSet(*f.person, f.dir.path(), [&](vsync::PersonSet& set) {
      for (vsync::RealmEntry& e : set.realms) {
        if (e.org == "acme") e = rotated;
      }
      return true;
    });
    state.ResumeTiming();
    if (auto done = orgs::FinishRotation(*f.person, f.dir.path(), "acme"); !done.ok()) {
      state.SkipWithError(done.error().Text().c_str());
    }
  }
  state.counters["grants"] = double(f.Sent("list-grant") - grants);
  state.counters["retags"] = double(f.Sent("list-retag") - retags);
  if (f.Sent("list-grant") != grants || f.Sent("list-retag") != retags) {
    state.SkipWithError("a pass with nothing owed sent a grant or a retag");
  }
}
BENCHMARK(BM_FinishNothingOwed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
