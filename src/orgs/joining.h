// Joining and leaving organisations: an invitation redeemed at the organisation's membership
// service becomes a Membership in the person set, shared by all of the person's devices; leaving
// ends it at the service and in the set.
//
//   TAVRY_ASSIGN_OR_RETURN(vsync::Membership m, RedeemRealmInvite(person, dir, invite));
//   TAVRY_RETURN_IF_ERROR(LeaveRealm(person, dir, m.org));
//
// A membership is current while it is not ended and holds a credential. Joining an organisation
// the person is a current member of asks nothing of the service.
//
// Thread safety: any thread; person-set edits run under the person lock, and no lock is held
// across a request to the service.
#ifndef TAVRY_ORGS_JOINING_H_
#define TAVRY_ORGS_JOINING_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm_invite.h"

namespace tavry::orgs {

inline const base::Error ErrNoPersonSet =
    base::Error::New("this build keeps no person set, so it cannot pair a device");
inline const base::Error ErrAnotherPlan = base::Error::New("the hub answered for another plan");

// Whether `m` is current: not ended and holding a credential.
bool Current(const vsync::Membership& m);
// The membership of `org` in `set`, and whether it is current; nothing when there is none.
std::optional<vsync::Membership> LiveMembership(const vsync::PersonSet& set, std::string_view org,
                                                bool* current);

// Records `m` in the person set of `dir`, stamped after the held record of its organisation when
// that is not older; the set is published to the person's open vaults when it changed.
base::Result<void> PutMembership(reconcile::PersonContext& person, const std::string& dir,
                                 vsync::Membership m);

// The membership `invite` admits to, redeemed at its hub unless it is held and current already
// (then only a new invitation box is taken up). ErrNoPersonSet for an empty `dir`;
// hubaccount::ErrUsedInvitation for a spent invitation; ErrAnotherPlan when the service answers
// for another organisation than the invitation's, nothing recorded.
base::Result<vsync::Membership> RedeemRealmInvite(reconcile::PersonContext& person,
                                                  const std::string& dir,
                                                  const vsync::RealmInvite& invite);

// Ends the current membership of `org` at its hub, then in the set; nothing to do when it is not
// current. A failure at the service leaves it current.
base::Result<void> LeaveRealm(reconcile::PersonContext& person, const std::string& dir,
                              std::string_view org);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_JOINING_H_
