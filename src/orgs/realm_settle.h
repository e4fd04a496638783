// Settling an organisation's people: the people document brought in step with the list at the
// home node (who joined on a device, as their tags say) and the membership service's member list
// (who is a member). A tag is only its member's claim: it fills the record of its invitation
// only when the service lists the tag's member id under that invitation, and never replaces a
// member key a record holds already; a tag whose key a record holds, naming a member the
// service no longer lists, marks that record removed.
//
//   TAVRY_RETURN_IF_ERROR(SettleRealmPeople(person, dir, membership));
//
// Thread safety: any thread; no lock is held. The join counter is process-wide and atomic.
#ifndef TAVRY_ORGS_REALM_SETTLE_H_
#define TAVRY_ORGS_REALM_SETTLE_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "hubaccount/members.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"

namespace tavry::orgs {

// Raised by one after each settling that recorded somebody's user id for the first time.
uint64_t RealmJoins();

// Whether the two records are equal in every field but `updated_at`.
bool SamePerson(const vsync::RealmPerson& a, const vsync::RealmPerson& b);

// The edit of one settling run on `doc`: `listed` as the home node lists them, `members` the
// service's member list. Sets `joined` when a user id was recorded for the first time. Whether
// the document changed.
bool SettlePeople(const RealmManager& m, RealmDocument& doc,
                  const std::vector<ListedMember>& listed, const hubaccount::MemberList& members,
                  bool& joined);

// Settles the organisation of `membership` when this person owns or administers it; success
// with nothing done for anyone else.
base::Result<void> SettleRealmPeople(reconcile::PersonContext& person, const std::string& dir,
                                     const vsync::Membership& membership);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_SETTLE_H_
