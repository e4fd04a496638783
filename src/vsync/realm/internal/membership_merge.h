// How two copies of a membership merge, for the person set's merge and for putting one
// membership into a set.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_MEMBERSHIP_MERGE_H_
#define TAVRY_VSYNC_REALM_INTERNAL_MEMBERSHIP_MERGE_H_

#include <vector>

#include "vsync/realm/membership.h"

namespace tavry::vsync::internal {

// Merges `incoming` into the first membership of its `org`, or appends it. When both name
// different non-empty member ids, the newer record (strictly greater UpdatedAt) replaces the
// stored one whole; otherwise MergeMembershipInto. An ended membership never keeps a grant.
void MergeMembership(std::vector<Membership>& memberships, const Membership& incoming);

// Field by field: EndedAt the larger; with a strictly newer UpdatedAt every field but `org`,
// `nodes`, `chain` and `ended_at` is taken as it is (`realm_pub` only when non-empty); nodes are
// united whatever the times; a pin of a higher generation is taken; an ended membership drops
// its grant.
void MergeMembershipInto(Membership& stored, const Membership& incoming);

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_REALM_INTERNAL_MEMBERSHIP_MERGE_H_
