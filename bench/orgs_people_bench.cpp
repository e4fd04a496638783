// The people document's round trips, each beside its baseline in the same run, at an in-process
// loopback dev node: EditDoc of 10,000 people against sealing and opening that document alone
// (at most 1.5x plus two exchanges), and a settling of 1,000 members with nothing new against
// its three reads alone (at most 1.2x); the people view of 5,000 members against its three reads
// alone (at most 1.2x), the same view and a directory pass previewed over those people through
// the page's method table against the organisation calls alone (at most 1.1x), and an
// invitation against making it at the service and writing its record alone (at most 1.3x, its
// inbox request included).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench_dir.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "orgs/directory_pass.h"
#include "orgs/invite_to_realm.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_people.h"
#include "orgs/realm_settle.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"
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

// Members who joined through invitations, their tags at the node, settled once.
struct Settled : Org {
  explicit Settled(int members = kMembers) {
    hubaccount::HubClient owner(hub.URL(), mine.credential);
    for (int i = 0; i < members; ++i) {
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

constexpr int kViewed = 5000;

void BM_PeopleThreeReads5000(benchmark::State& state) {
  Settled org(kViewed);
  orgs::RealmManager m = org.Manager();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hubaccount::HubClient(m.hub(), m.cred()).Members());
    benchmark::DoNotOptimize(m.ReadDoc());
    benchmark::DoNotOptimize(m.ReadList(m.home()));
  }
}
BENCHMARK(BM_PeopleThreeReads5000)->Unit(benchmark::kMillisecond);

void BM_RealmPeople5000(benchmark::State& state) {
  Settled org(kViewed);
  for (auto _ : state) {
    auto view = orgs::RealmPeople(org.person, org.dir.path(), "acme");
    if (!view.ok() || view->people.size() != size_t(kViewed) + 1) {
      state.SkipWithError("the view lacks people");
    }
  }
}
BENCHMARK(BM_RealmPeople5000)->Unit(benchmark::kMillisecond);

// The page's method table over a service that reads the person from its settings folder, which
// here is the organisation owner's.
struct Page {
  explicit Page(Org& org) : pointed(Point(org, config)) { BindMethodTable(bindings, svc); }
  ~Page() { svc.Shutdown(); }
  static bool Point(Org& org, BenchDir& config) {
    std::filesystem::create_directory_symlink(org.dir.path(), config.path() + "/tavry");
    return setenv("XDG_CONFIG_HOME", config.path().c_str(), 1) == 0;
  }

  BenchDir config;
  bool pointed;  // before the service is made
  VaultService svc;
  appshell::Bindings bindings;
};

void BM_RealmPeopleMethod5000(benchmark::State& state) {
  Settled org(kViewed);
  Page page(org);
  const appshell::Method& method = *page.bindings.Find("RealmPeople");
  for (auto _ : state) {
    auto view = method({}, appshell::Json::array({"acme"}));
    if (!view.ok() || (*view)["people"].size() != size_t(kViewed) + 1) {
      state.SkipWithError("the view lacks people");
    }
  }
}
BENCHMARK(BM_RealmPeopleMethod5000)->Unit(benchmark::kMillisecond);

// A directory of the 5,000 members' names, held once, and the request of a preview over it.
std::string HeldDirectory() {
  std::string csv = "id,name\n";
  for (int i = 0; i < kViewed; ++i) csv += fmt::format("d{},Person {}\n", i, i);
  return orgs::ReadRealmDirectory(base::Context{}, {"csv", csv, "", "", ""})->token;
}

void BM_DirectoryPreview5000(benchmark::State& state) {
  Settled org(kViewed);
  const std::string token = HeldDirectory();
  const orgs::DirectoryRequest req{{"csv", "", "", "", ""}, {}, {}, {}};
  for (auto _ : state) {
    auto out = orgs::ApplyRealmDirectory(org.person, org.dir.path(), "acme", token, req, true);
    if (!out.ok() || out->rows.size() < size_t(kViewed)) state.SkipWithError("the plan lacks rows");
  }
}
BENCHMARK(BM_DirectoryPreview5000)->Unit(benchmark::kMillisecond);

void BM_DirectoryPreviewMethod5000(benchmark::State& state) {
  Settled org(kViewed);
  const std::string token = HeldDirectory();
  Page page(org);
  // Answered as JSON text, as the page receives it.
  const appshell::TextMethod& method = *page.bindings.FindText("ApplyRealmDirectory");
  const appshell::Json args = appshell::Json::array({"acme",
                                                     token,
                                                     {{"kind", "csv"}},
                                                     appshell::Json::object(),
                                                     appshell::Json::array(),
                                                     appshell::Json::array(),
                                                     true});
  for (auto _ : state) {
    auto out = method({}, args);
    if (!out.ok() || out->size() < size_t(kViewed) * 50) state.SkipWithError("the plan lacks rows");
  }
}
BENCHMARK(BM_DirectoryPreviewMethod5000)->Unit(benchmark::kMillisecond);

void BM_InviteAtTheServiceAndWriteDown(benchmark::State& state) {
  Org org;
  orgs::RealmManager m = org.Manager();
  const hubaccount::HubClient hub(m.hub(), m.cred());
  for (auto _ : state) {
    auto made = hub.MemberInviteAs(7, "member");
    auto edited = m.EditDoc([&](orgs::RealmDocument& doc) {
      // The record an invitation writes, so that the documents of both runs grow alike.
      vsync::RealmPerson p;
      p.invite = made->id;
      p.name = "Bea";
      p.role = "member";
      p.link = *orgs::InvitationLink(m, made->id, made->secret, "member", "", made->expires_at);
      doc.Put(p);
      return true;
    });
    if (!edited.ok()) state.SkipWithError(edited.error().Text().c_str());
  }
}
// A fixed count for both: every invitation leaves a record, and the document grows alike.
BENCHMARK(BM_InviteAtTheServiceAndWriteDown)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_InviteToRealm(benchmark::State& state) {
  Org org;
  orgs::RealmInviteRequest req;
  req.name = "Bea";
  req.days = 7;
  for (auto _ : state) {
    auto made = orgs::InviteToRealm(org.person, org.dir.path(), "acme", req);
    if (!made.ok()) state.SkipWithError(made.error().Text().c_str());
  }
}
BENCHMARK(BM_InviteToRealm)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
