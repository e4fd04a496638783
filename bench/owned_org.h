// The organisation "acme" owned by the person of a folder, as benchmarks of an organisation's
// work set it up: its generation 0 seeded from a fixed text, at home at `home`, with an owner's
// membership whose credential `hub` issued.
#ifndef TAVRY_BENCH_OWNED_ORG_H_
#define TAVRY_BENCH_OWNED_ORG_H_

#include <string>

#include "devhub/devhub.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/realm.h"

namespace tavry::bench {

// Makes the person of `dir` the owner of "acme"; its generation 0.
inline vsync::Realm OwnAcme(reconcile::PersonContext& person, const std::string& dir,
                            devhub::DevHub& hub, const vsync::NodeRef& home) {
  vsync::RealmEntry entry;
  entry.hub = hub.URL();
  entry.org = "acme";
  entry.seed = base::Key32(base::Sha256Parts({base::Bytes("bench seed")}));
  entry.created_at = 1;
  entry.home = home;
  const vsync::Realm realm = entry.Realm();
  vsync::Membership mine;
  mine.hub = hub.URL();
  mine.org = "acme";
  mine.list = realm.ListID();
  mine.tag_key = realm.TagKey().pub;
  mine.realm_pub = realm.ID();
  mine.home = home;
  mine.credential = hub.AddOrganisation("acme");
  mine.member = "owner";
  mine.role = "owner";
  mine.owner_name = "Ada";
  mine.updated_at = reconcile::StampAfter(0);
  (void)identity::UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
    set.PutRealm(entry);
    set.PutMembership(mine);
    return true;
  });
  return realm;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_OWNED_ORG_H_
