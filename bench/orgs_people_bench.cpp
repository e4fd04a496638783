// The people document's round trips, each beside its baseline in the same run, at an in-process
// loopback dev node: EditDoc of 10,000 people against sealing and opening that document alone
// (at most 1.5x plus two exchanges), and a settling of 1,000 members with nothing new against
// its three reads alone (at most 1.2x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_dir.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_settle.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "vident/roots.h"
#include "vsync/realm/realm_doc_seal.h"

namespace {

using namespace tavry;

// An organisation owned by a person folder, its home an in-process node.
struct Org {
  BenchDir dir;
  std::unique_ptr<devnode::Node> node = std::move(*devnode::Node::Start(devnode::Options{}));
  devhub::DevHub hub;
  reconcile::PersonContext person{dir.path()};
  vsync::Realm realm;
  vsync::Membership mine;

  Org() {
    (void)vident::LoadOrCreate(dir.path() + "/user.json");
    realm.seed = base::Key32(base::Sha256Parts({base::Bytes("bench seed")}));
    vsync::RealmEntry entry;
    entry.hub = hub.URL();
    entry.org = "acme";
    entry.seed = realm.seed;
    entry.created_at = 1;
    entry.home = {"tcp://" + node->Addresses().front().second, 0};
    mine.hub = hub.URL();
    mine.org = "acme";
    mine.list = realm.ListID();
    mine.tag_key = realm.TagKey().pub;
    mine.realm_pub = realm.ID();
    mine.home = entry.home;
    mine.credential = hub.AddOrganisation("acme");
    mine.member = "owner";
    mine.role = "owner";
    mine.updated_at = reconcile::StampAfter(0);
    (void)identity::UpdatePersonSet(person, dir.path(), [&](vsync::PersonSet& set) {
      set.PutRealm(entry);
      set.PutMembership(mine);
      return true;
    });
  }
  orgs::RealmManager Manager() { return *orgs::RealmManager::Of(person, dir.path(), "acme"); }
};

vsync::RealmDoc People(int n) {
  vsync::RealmDoc doc;
  for (int i = 0; i < n; ++i) {
    vsync::RealmPerson p;
    p.invite = "invitation-" + std::to_string(i);
    p.member = "member-" + std::to_string(i);
    p.name = "Person Number " + std::to_string(i);
    p.role = "member";
    p.member_key[0] = uint8_t(i);
    p.member_key[1] = uint8_t(i >> 8);
    p.user = "user-" + std::to_string(i);
    p.added_at = p.updated_at = 1'700'000'000'000 + i;
    doc.people[p.invite] = p;
  }
  return doc;
}

constexpr int kPeople = 10000;

void BM_SealAndOpen10000(benchmark::State& state) {
  Org org;
  const vsync::RealmDoc doc = People(kPeople);
  const base::Key32 key = org.realm.DocKey(1);
  for (auto _ : state) {
    auto sealed = vsync::SealRealmDoc(key, 1, doc);
    benchmark::DoNotOptimize(vsync::OpenRealmDoc(*sealed, key));
  }
}
BENCHMARK(BM_SealAndOpen10000)->Unit(benchmark::kMillisecond);

void BM_EditDoc10000(benchmark::State& state) {
  Org org;
  orgs::RealmManager m = org.Manager();
  const vsync::RealmDoc people = People(kPeople);
  (void)m.EditDoc([&](orgs::RealmDocument& doc) {
    doc.doc = people;
    return true;
  });
  int round = 0;
  for (auto _ : state) {
    auto edited = m.EditDoc([&](orgs::RealmDocument& doc) {
      doc.doc.people["invitation-0"].name = "Renamed " + std::to_string(++round);
      return true;
    });
    if (!edited.ok()) state.SkipWithError(edited.error().Text().c_str());
  }
}
BENCHMARK(BM_EditDoc10000)->Unit(benchmark::kMillisecond);

constexpr int kMembers = 1000;

// 1,000 members who joined through invitations, their tags at the node, settled once.
struct Settled : Org {
  Settled() {
    hubaccount::HubClient owner(hub.URL(), mine.credential);
    for (int i = 0; i < kMembers; ++i) {
      auto made = owner.MemberInviteAs(0, "member");
      auto redeemed = hubaccount::HubClient(hub.URL(), "").MemberRedeem(made->secret);
      vsync::ListTag tag;
      tag.invite = made->id;
      tag.member = redeemed->member;
      tag.user = "user-" + std::to_string(i);
      (void)node->lists().Join(realm.ListID(), base::Ed25519Random().pub,
                               *vsync::SealListTag(realm.TagKey().pub, tag));
    }
    (void)orgs::SettleRealmPeople(person, dir.path(), mine);
  }
};

void BM_SettleThreeReads1000(benchmark::State& state) {
  Settled org;
  orgs::RealmManager m = org.Manager();
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.ReadList(m.home()));
    benchmark::DoNotOptimize(hubaccount::HubClient(m.hub(), m.cred()).Members());
    benchmark::DoNotOptimize(m.ReadDoc());
  }
}
BENCHMARK(BM_SettleThreeReads1000)->Unit(benchmark::kMillisecond);

void BM_SettleNothingNew1000(benchmark::State& state) {
  Settled org;
  for (auto _ : state) {
    auto settled = orgs::SettleRealmPeople(org.person, org.dir.path(), org.mine);
    if (!settled.ok()) state.SkipWithError(settled.error().Text().c_str());
  }
}
BENCHMARK(BM_SettleNothingNew1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
