/*
 * Builds a member's tag, seals it, sends it to the home node and then records in the membership
 * what was sent. PlaceOwnTags walks a snapshot of the memberships and hands each stale one to
 * PlaceTag, which looks the membership up again and repeats the check. The saved `tagged` and
 * `tagged_user` let a later call skip an unchanged tag, so they are written only after the list
 * call succeeded.
 */
#include "orgs/member_tag.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "identity/person_lock.h"
#include "orgs/joining.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_set.h"
#include "vident/identity.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::orgs {

namespace {

// Where the member syncs for the organisation: its nodes and the home node.
std::vector<vsync::NodeRef> NodesOf(const vsync::Membership& m) {
  // `tagged` is both stored from and compared with this list, so building it differently would
  // make stored tags look stale.
  return vsync::AddNode(m.nodes, m.home.addr, m.home.ws).first;
}

}  // namespace

vsync::ListTag TagOf(const base::Key32& root, const vsync::Membership& m, std::string user) {
  vsync::ListTag tag;
  tag.invite = m.invite;
  tag.member = m.member;
  tag.nodes = NodesOf(m);
  // Only the public halves of the box and claim keys go into the tag.
  tag.box = vsync::MemberBoxKey(root, m.list).pub;
  tag.claim = PairOf(vsync::AdminClaimKey(root, m.list)).pub;
  tag.user = std::move(user);
  return tag;
}

base::Result<bool> PlaceTag(reconcile::PersonContext& person, const std::string& dir,
                            std::string_view org, std::string user) {
  TAVRY_ASSIGN_OR_RETURN(auto set, identity::PeekPersonSetLocked(person, dir));
  std::optional<vsync::Membership> m = vsync::MembershipOf(set->memberships, org);
  if (!m || m->Ended()) return false;
  // Both must match: the same nodes with another user id still send a new tag.
  if (m->tagged == NodesOf(*m) && m->tagged_user == user) return false;
  if (m->home.addr.empty()) {
    return base::Error::New(
        "the plan has no home node yet; it is named the first time the plan syncs");
  }
  if (Unknown(m->tag_key))
    return base::Error::New("the plan's tag key is not known on this device");
  std::optional<base::Key32> root = RootSecret(dir);
  if (!root) return base::Error::New("this build keeps no person set, so it cannot pair a device");
  // Copies `user`, which is needed again for `tagged_user` after the send.
  vsync::ListTag tag = TagOf(*root, *m, user);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, vsync::SealListTag(m->tag_key, tag));
  TAVRY_RETURN_IF_ERROR(SignedListCall(m->home, MemberKeyOf(*root, *m), m->list, "list-join", {},
                                       [&](cloudproto::BlobReq& req) { req.tag = sealed; }));
  // Reached only when the call succeeded; after an error the stored membership keeps its old
  // `tagged`, so the next call sends again. If the save below fails, the tag is already at the
  // node and a later call sends it once more.
  m->tagged = std::move(tag.nodes);
  m->tagged_user = std::move(user);
  m->updated_at = reconcile::StampAfter(m->updated_at);
  TAVRY_RETURN_IF_ERROR(PutMembership(person, dir, std::move(*m)));
  return true;
}

// Looks at the nodes recorded at the last placing, so a home node that has since moved to an
// address outside that list gives false until the tag is placed again.
bool TaggedAtHome(const vsync::Membership& m) {
  return std::any_of(m.tagged.begin(), m.tagged.end(),
                     [&](const vsync::NodeRef& node) { return node.addr == m.home.addr; });
}

std::string TagUserOf(const base::Key32& root, const vsync::Membership& m) {
  return vident::DeriveUser(root, vsync::RealmIdentity(m.realm_pub), 0).id.Hex();
}

int PlaceOwnTags(reconcile::PersonContext& person, const std::string& dir) {
  if (dir.empty()) return 0;
  std::optional<base::Key32> root = RootSecret(dir);
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = PersonSnapshot(person, dir);
  if (!root || !set.ok()) return 0;
  int placed = 0;
  for (const vsync::Membership& m : (*set)->memberships) {
    // PlaceTag would return an error for a missing home node or tag key, and every call would log
    // it; TagUserOf needs `realm_pub`.
    if (m.Ended() || m.home.addr.empty() || Unknown(m.tag_key) || m.realm_pub.empty()) continue;
    std::string user = TagUserOf(*root, m);
    // The same test PlaceTag makes, done on the snapshot first so that an unchanged membership
    // needs no second lookup.
    if (m.tagged == NodesOf(m) && m.tagged_user == user) continue;
    base::Result<bool> sent = PlaceTag(person, dir, m.org, std::move(user));
    if (!sent.ok()) {
      base::Logf("[sync] realm: placing this device's tag in {}'s plan (will try again): {}",
                 m.owner_name, sent.error().Text());
    }
    // Adds 1 only when a tag was really sent: PlaceTag also succeeds with false, for instance when
    // the membership ended after the snapshot was taken.
    placed += sent.ok() && *sent;
  }
  return placed;
}

}  // namespace tavry::orgs
