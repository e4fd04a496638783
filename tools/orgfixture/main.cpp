// tavry-orgfixture: makes the person of a settings folder the owner of an organisation that a
// running tavry-devhub holds, puts a few people and groups into its people document at its home
// node, and marks an empty folder to be founded in it, so that the program's first opening of
// that folder mints a vault the organisation claims. A development tool for the window tours,
// never installed.
//
//   tavry-orgfixture --identity DIR --hub URL --org ID --credential TEXT --node tcp://HOST:PORT
//                    --vault FOLDER [--people none]
//
// People, unless "--people none" leaves the document without any: "Bea Lind" has synced since
// joining (both keys known, ready to be added), "Cai Moss" has only joined. Groups: "Design" (both)
// and "Sales" (Bea). Exits 0 once all is written, 1 when a step fails (its error on stderr), 2 on a
// wrong command line.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/usage.h"
#include "identity/person_lock.h"
#include "orgs/founding.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "vident/roots.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm.h"

namespace tavry {
namespace {

constexpr char kUsage[] =
    "usage: tavry-orgfixture --identity DIR --hub URL --org ID --credential TEXT "
    "--node tcp://HOST:PORT --vault FOLDER [--people none]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Failed(std::string_view step, const base::Error& e) {
  std::fprintf(stderr, "orgfixture: %.*s: %s\n", static_cast<int>(step.size()), step.data(),
               e.Text().c_str());
  return 1;
}

vsync::RealmPerson Person(const std::string& invite, const std::string& name, bool synced) {
  vsync::RealmPerson p;
  p.invite = invite;
  p.member = "m-" + invite;
  p.name = name;
  p.role = "member";
  p.added_at = base::NowUnixMillis();
  if (synced) {
    p.member_key = base::Ed25519Random().pub;
    p.box = base::X25519Random().pub;
    p.user = base::Hex(std::span<const uint8_t>(base::Ed25519Random().pub).first(16));
  } else {
    p.invite_box = base::Ed25519Random().pub;
    p.invite_seal = base::X25519Random().pub;
    p.invite_until = base::NowUnixMillis() + 7LL * 24 * 3600 * 1000;
  }
  return p;
}

vsync::RealmGroup Group(char fill, const std::string& name, std::vector<std::string> people) {
  vsync::RealmGroup g;
  g.id = std::string(32, fill);
  g.name = name;
  g.people = std::move(people);
  g.updated_at = base::NowUnixMillis();
  return g;
}

int Make(std::map<std::string, std::string> a) {
  const std::string& dir = a["--identity"];
  if (auto root = vident::LoadOrCreate(dir + "/user.json"); !root.ok()) {
    return Failed("the identity", root.error());
  }
  reconcile::PersonContext person(dir);
  vsync::Realm realm;
  realm.seed = base::Key32(base::Sha256Parts({base::Bytes("seed of " + a["--org"])}));
  const vsync::NodeRef home{a["--node"], 0};
  vsync::RealmEntry entry;
  entry.hub = a["--hub"];
  entry.org = a["--org"];
  entry.seed = realm.seed;
  entry.created_at = base::NowUnixMillis();
  entry.home = home;
  vsync::Membership m;
  m.hub = a["--hub"];
  m.org = a["--org"];
  m.list = realm.ListID();
  m.tag_key = realm.TagKey().pub;
  m.realm_pub = realm.ID();
  m.home = home;
  m.credential = a["--credential"];
  m.member = "owner-" + a["--org"];
  m.role = "owner";
  m.owner_name = "Ada Lovelace";
  m.updated_at = reconcile::StampAfter(0);
  auto put = identity::UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
    set.PutRealm(entry);
    set.PutMembership(m);
    return true;
  });
  if (!put.ok()) return Failed("owning the organisation", put.error());

  auto manager = orgs::RealmManager::Of(person, dir, a["--org"]);
  if (!manager.ok()) return Failed("managing the organisation", manager.error());
  auto edited = manager->EditDoc([&](orgs::RealmDocument& d) {
    if (a["--people"] == "none") return true;
    d.Put(Person("inv-bea", "Bea Lind", true));
    d.Put(Person("inv-cai", "Cai Moss", false));
    d.doc.groups["d" + std::string(31, 'd')] = Group('d', "Design", {"inv-bea", "inv-cai"});
    d.doc.groups["5" + std::string(31, '5')] = Group('5', "Sales", {"inv-bea"});
    return true;
  });
  if (!edited.ok()) return Failed("writing the plan's people", edited.error());

  std::error_code ec;
  std::filesystem::create_directories(a["--vault"], ec);
  if (auto found = orgs::FoundIn(person, a["--vault"], a["--hub"], a["--org"]); !found.ok()) {
    return Failed("founding the vault in the organisation", found.error());
  }
  std::printf("owner of %s, its vault to be founded in %s\n", a["--org"].c_str(),
              a["--vault"].c_str());
  return 0;
}

}  // namespace
}  // namespace tavry

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(tavry::kUsage);
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (argc % 2 == 0) return tavry::Usage();
  for (const char* need : {"--identity", "--hub", "--org", "--credential", "--node", "--vault"}) {
    if (args[need].empty()) return tavry::Usage();
  }
  return tavry::Make(std::move(args));
}
