// The member's tag: what a member tells its organisation's managers about itself (invitation,
// member id, nodes, box and claim keys, user id), sealed to the organisation's tag key and
// placed beside its member key on the list at the home node with "list-join", signed by that
// member key. It is placed after joining and again whenever the nodes or the user id change;
// the membership records what the tag last told (`tagged`, `tagged_user`).
//
//   TAVRY_ASSIGN_OR_RETURN(bool sent, PlaceTag(person, dir, "acme", user));
//   PlaceOwnTags(person, dir);   // after joining, and from the membership upkeep
//
// The node cannot read the tag; managers trust it only as far as the membership service lists
// its member id.
//
// Thread safety: any thread; the membership is saved through PutMembership.
#ifndef TAVRY_ORGS_MEMBER_TAG_H_
#define TAVRY_ORGS_MEMBER_TAG_H_

#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/membership.h"

namespace tavry::orgs {

// The tag of `m` for the person of identity root `root`, naming `user`.
vsync::ListTag TagOf(const base::Key32& root, const vsync::Membership& m, std::string user);

// Places the tag of the current membership of `org` when what it tells changed since it was
// last placed; whether it was sent. Nothing to do for a membership that ended or that is not
// held; an error when the identity root, the tag key or the home node is not known, or the node
// refuses.
base::Result<bool> PlaceTag(reconcile::PersonContext& person, const std::string& dir,
                            std::string_view org, std::string user);

// Whether the tag of `m` was placed at its home node (compared by address).
bool TaggedAtHome(const vsync::Membership& m);

// This person's user id in the organisation of `m`: the user `root` gives in the identity space
// of the organisation's key, which the organisation's vaults share.
std::string TagUserOf(const base::Key32& root, const vsync::Membership& m);

// Places the tag of every current membership whose home node and tag key are known and whose
// tag no longer tells its nodes and user id; a failure is logged and tried again at the next
// call. How many tags were placed.
int PlaceOwnTags(reconcile::PersonContext& person, const std::string& dir);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_MEMBER_TAG_H_
