// The organisation side of a person and a vault: the person's own organisation (one every person
// has without any membership service, made on first need), the organisation that claims an open
// vault, and settling the person's entry for an organisation they own at a membership service.
//
//   std::optional<vsync::Realm> own = OwnRealmIn(person, dir);   // made when missing
//   std::optional<vsync::PubKey> claimer = RealmClaim(coordinator);
//
// Thread safety: any thread. Every change of the person set passes the person lock; two callers
// making the own organisation at once both end with the one entry the set keeps.
#ifndef TAVRY_ORGS_OWN_REALM_H_
#define TAVRY_ORGS_OWN_REALM_H_

#include <optional>
#include <string>
#include <string_view>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/person/person_records.h"
#include "vsync/person/person_set.h"
#include "vsync/realm/realm.h"

namespace tavry::orgs {

// The entry with neither hub nor organisation id; null when there is none.
const vsync::RealmEntry* OwnEntryOf(const vsync::PersonSet& set);
// The first entry of organisation `org`, whatever its hub; null when there is none.
const vsync::RealmEntry* EntryOfOrg(const vsync::PersonSet& set, std::string_view org);

// The own organisation of `dir`; nothing for an empty folder, an unreadable set or none held.
// Never changes the set.
std::optional<vsync::Realm> PeekOwnRealm(reconcile::PersonContext& person, const std::string& dir);
// PeekOwnRealm, or a new own organisation (a random seed, made now) put into the set and
// published; nothing when the folder is empty or the random source or the update fails.
std::optional<vsync::Realm> OwnRealmIn(reconcile::PersonContext& person, const std::string& dir);

// The organisation key that the keyring's claim names, when the claim verifies for its vault.
std::optional<vsync::PubKey> RealmClaimOf(const vsync::Keyring& ring);
std::optional<vsync::PubKey> RealmClaim(reconcile::Coordinator& vault);

// Makes sure the set of `dir` holds an entry for organisation `org` at `hub` that the person owns
// (`own`: the person's own organisation, hub and id left empty). Without one it takes `owners`,
// the entry recorded for the vault's owners, when that is of the same organisation, at
// generation 0 and with a seed (any other recorded entry settles nothing); else it makes one.
// The settled entry; nothing for an empty `org` or `dir`, or a failure.
std::optional<vsync::RealmEntry> SettleRealm(reconcile::PersonContext& person,
                                             const std::string& dir, std::string_view hub,
                                             std::string_view org, bool own,
                                             const vsync::RealmEntry* owners);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_OWN_REALM_H_
