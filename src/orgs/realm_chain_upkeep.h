// The chain upkeep of one organisation membership. On an owner's device it keeps the chain
// published, takes a generation another owner handed over, moves the organisation on when a
// rotation is owed (RotationOwed, or a pending generation the entry holds: a failed rotation
// the person set keeps across restarts; realm_rotation.h) and carries an unfinished rotation
// through (rotation_finish.h). On every member's device it moves the membership's chain pin to the
// home node's verified chain, read at every upkeep from the pin's own generation, so that the
// device trusts the organisation's newest generation and its tag key and no node can take it back.
//
//   vsync::Membership now = SettleRealmChain(person, dir, m);   // stored when it differs
//
// Thread safety: any thread; the owner's steps change the person set under the person lock, the
// pin step only the membership it returns and the pin memory under its own lock.
#ifndef TAVRY_ORGS_REALM_CHAIN_UPKEEP_H_
#define TAVRY_ORGS_REALM_CHAIN_UPKEEP_H_

#include <string>

#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"

namespace tavry::orgs {

// The membership as it should now be stored; never fails. An ended membership, one whose
// organisation key is not 32 bytes and one without a home address come back unchanged with no
// node asked. Every failure is logged with the owner name the membership records and tried again
// next time. The pin step returns the membership with the new pin, its tag key and a later
// `updated_at` ("[sync] realm: %s's plan is at generation %d"), or unchanged when the pin held is
// the verified head already.
vsync::Membership SettleRealmChain(reconcile::PersonContext& person, const std::string& dir,
                                   const vsync::Membership& membership);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_CHAIN_UPKEEP_H_
