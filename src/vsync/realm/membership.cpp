/*
 * Looks up and merges membership records, which are matched by `org`. An incoming record is
 * appended, replaces the stored one whole, or is merged into it field by field. Each path that
 * changes the list ends in DropGrantIfEnded, so an ended record keeps neither grant nor
 * credential.
 */
#include "vsync/realm/membership.h"

#include <algorithm>

#include "vsync/realm/internal/membership_merge.h"

namespace tavry::vsync {

std::optional<Membership> MembershipOf(const std::vector<Membership>& memberships,
                                       std::string_view org) {
  for (const Membership& m : memberships) {
    if (m.org == org) return m;
  }
  return std::nullopt;
}

namespace internal {
namespace {

void DropGrantIfEnded(Membership& m) {
  if (!m.Ended()) return;
  m.grant.reset();
  m.credential.clear();
}

}  // namespace

void MergeMembership(std::vector<Membership>& memberships, const Membership& incoming) {
  auto stored = std::find_if(memberships.begin(), memberships.end(),
                             [&](const Membership& m) { return m.org == incoming.org; });
  if (stored == memberships.end()) {
    memberships.push_back(incoming);
    DropGrantIfEnded(memberships.back());
    return;
  }
  // Two different known member ids are never blended: the larger updated_at wins whole, ended_at
  // included, and a tie keeps the stored record.
  if (!stored->member.empty() && !incoming.member.empty() && stored->member != incoming.member) {
    if (stored->updated_at >= incoming.updated_at) return;
    *stored = incoming;
    DropGrantIfEnded(*stored);
    return;
  }
  MergeMembershipInto(*stored, incoming);
}

void MergeMembershipInto(Membership& s, const Membership& m) {
  // Taken whichever record is newer, so an older record can still end a membership and a newer one
  // cannot revive it.
  s.ended_at = std::max(s.ended_at, m.ended_at);
  if (m.updated_at > s.updated_at) {
    s.updated_at = m.updated_at;
    s.hub = m.hub;
    s.list = m.list;
    s.member = m.member;
    s.credential = m.credential;
    s.owner_name = m.owner_name;
    s.role = m.role;
    s.invite = m.invite;
    s.tag_key = m.tag_key;
    s.home = m.home;
    s.tagged = m.tagged;
    s.tagged_user = m.tagged_user;
    s.grant = m.grant;
    s.invite_key = m.invite_key;
    s.invite_until = m.invite_until;
    if (!m.realm_pub.empty()) s.realm_pub = m.realm_pub;
  }
  for (const NodeRef& node : m.nodes) s.nodes = AddNode(s.nodes, node.addr, node.ws).first;
  // Pins follow their generation, not updated_at.
  if (m.chain && (!s.chain || s.chain->gen < m.chain->gen)) s.chain = m.chain;
  DropGrantIfEnded(s);
}

}  // namespace internal
}  // namespace tavry::vsync
