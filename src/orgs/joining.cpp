/*
 * Turns an invitation into a membership record and ends it again, with the service asked before
 * the person set is written. RedeemRealmInvite reads a snapshot, and either refreshes the box of a
 * current membership or redeems the secret, builds the record with Joined and stores it. Every
 * write here goes through PutMembership, which settles the final stamp and publishes the set if it
 * was saved.
 */
#include "orgs/joining.h"

#include "base/crypto.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "orgs/invite_box.h"
#include "orgs/person_cache.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {
namespace {

// The list, its keys, the role and the owner's name come from the invitation; only the credential,
// the member id and possibly the organisation come from the reply.
vsync::Membership Joined(const vsync::RealmInvite& invite, const std::string& hub,
                         const hubaccount::MemberRedeemed& reply) {
  vsync::Membership m;
  m.hub = hub;
  m.org = reply.customer.empty() ? invite.org : reply.customer;
  m.list = invite.list;
  m.tag_key = invite.tag_key;
  m.home = invite.home;
  m.realm_pub = invite.realm_pub;
  m.credential = reply.credential;
  m.member = reply.member;
  m.role = invite.role.empty() ? "member" : invite.role;
  m.owner_name = invite.owner;
  m.invite = invite.id;
  m.invite_until = invite.box_until;
  // Without an open box the key keeps its default value, so no key is held for a box that does not
  // exist.
  if (invite.box_until > 0) m.invite_key = InviteKey(invite.secret);
  m.updated_at = reconcile::StampAfter(0);
  return m;
}

// A held current membership takes up the box of a new invitation.
base::Result<vsync::Membership> Rejoined(reconcile::PersonContext& person, const std::string& dir,
                                         vsync::Membership held, const vsync::RealmInvite& invite) {
  if (invite.box_until <= 0) return held;
  base::Key32 key = InviteKey(invite.secret);
  // Taking the same invitation twice changes nothing, so it is not written or published again.
  if (held.invite_key == key && held.invite_until == invite.box_until) return held;
  // Only the box fields and the stamp change; the held role stays even if the new invitation names
  // another.
  held.invite_key = key;
  held.invite_until = invite.box_until;
  held.updated_at = reconcile::StampAfter(held.updated_at);
  auto put = PutMembership(person, dir, held);
  if (!put.ok()) return put.error();
  return held;
}

}  // namespace

bool Current(const vsync::Membership& m) { return !m.Ended() && !m.credential.empty(); }

std::optional<vsync::Membership> LiveMembership(const vsync::PersonSet& set, std::string_view org,
                                                bool* current) {
  // An ended record is returned as well, with `current` false, so callers must test both.
  // `current` may be null.
  std::optional<vsync::Membership> m = vsync::MembershipOf(set.memberships, org);
  if (current != nullptr) *current = m.has_value() && Current(*m);
  return m;
}

base::Result<void> PutMembership(reconcile::PersonContext& person, const std::string& dir,
                                 vsync::Membership m) {
  TAVRY_ASSIGN_OR_RETURN(identity::UpdatedSet updated,
                         identity::UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
                           auto held = vsync::MembershipOf(set.memberships, m.org);
                           // Compared with the record found inside the update, not with an earlier
                           // snapshot. With 500 held, a stamp of 400 or 500 becomes 501, while 600
                           // is kept.
                           if (held && held->updated_at >= m.updated_at) {
                             m.updated_at = held->updated_at + 1;
                           }
                           return set.PutMembership(m);
                         }));
  if (updated.saved) identity::PublishPersonEverywhere(person, dir);
  return base::Ok();
}

base::Result<vsync::Membership> RedeemRealmInvite(reconcile::PersonContext& person,
                                                  const std::string& dir,
                                                  const vsync::RealmInvite& invite) {
  if (dir.empty()) return ErrNoPersonSet;
  TAVRY_ASSIGN_OR_RETURN(auto set, PersonSnapshot(person, dir));
  bool current = false;
  if (auto held = LiveMembership(*set, invite.org, &current); held && current) {
    return Rejoined(person, dir, std::move(*held), invite);
  }
  const std::string hub = hubaccount::TrimHub(invite.hub);
  // The client carries no credential yet; the invitation's secret is what admits the person.
  TAVRY_ASSIGN_OR_RETURN(hubaccount::MemberRedeemed reply,
                         hubaccount::HubClient(hub, "").MemberRedeem(invite.secret));
  // Checked before anything is built or stored, so an answer for another organisation leaves the
  // set as it was.
  if (!reply.customer.empty() && reply.customer != invite.org) return ErrAnotherPlan;
  vsync::Membership built = Joined(invite, hub, reply);
  TAVRY_RETURN_IF_ERROR(PutMembership(person, dir, built));
  // Read back because PutMembership may have raised the stamp on its own copy. If the read fails
  // the join is still recorded, so the built record is returned instead of an error.
  auto again = PersonSnapshot(person, dir);
  if (!again.ok()) return built;
  auto held = vsync::MembershipOf((*again)->memberships, built.org);
  return held ? std::move(*held) : built;
}

base::Result<void> LeaveRealm(reconcile::PersonContext& person, const std::string& dir,
                              std::string_view org) {
  if (dir.empty()) return ErrNoPersonSet;
  TAVRY_ASSIGN_OR_RETURN(auto set, PersonSnapshot(person, dir));
  bool current = false;
  std::optional<vsync::Membership> m = LiveMembership(*set, org, &current);
  if (!m || !current) return base::Ok();
  // The service goes first: if it fails, the return here leaves the record and its credential in
  // place for another attempt.
  TAVRY_RETURN_IF_ERROR(hubaccount::HubClient(m->hub, m->credential).MemberLeave());
  m->ended_at = reconcile::StampAfter(0);
  m->updated_at = reconcile::StampAfter(m->updated_at);
  return PutMembership(person, dir, std::move(*m));
}

}  // namespace tavry::orgs
