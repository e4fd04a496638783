// A person's membership in one organisation, as their person set keeps it (keyed by `org`) for
// all their devices.
//
//   std::optional<Membership> m = MembershipOf(set.memberships, org);
//
// Thread safety: plain values; callers hold the person lock while they edit a person set.
#ifndef TAVRY_VSYNC_REALM_MEMBERSHIP_H_
#define TAVRY_VSYNC_REALM_MEMBERSHIP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_grant.h"

namespace tavry::vsync {

struct Membership {
  std::string hub;                     // the account hub's address
  std::string org;                     // the organisation's id at the hub: the record's key
  base::Key32 invite_key;              // SHA-256 of the invitation secret; seeds the inbox keys
  int64_t invite_until = 0;            // end of the invitation inbox
  PubKey list{};                       // the organisation's list id
  std::string member;                  // this person's member id at the hub; empty until known
  std::string credential;              // bearer credential at the hub; none once ended
  std::string owner_name;              // the inviting owner's name, as the invitation gave it
  std::string role;                    // the role in the organisation
  std::string invite;                  // the invitation id at the hub
  PubKey tag_key{};                    // the list-tag public key; zero when unknown
  std::vector<uint8_t> realm_pub;      // the organisation key
  NodeRef home;                        // the organisation's home relay node
  std::vector<NodeRef> nodes;          // where this person syncs for the organisation, by address
  std::vector<NodeRef> tagged;         // the node list last told in this person's list tag
  std::string tagged_user;             // the user id last told in that tag
  std::optional<RealmGrant> grant;     // received as a manager
  std::optional<RealmChainPin> chain;  // the pin of the organisation's verified chain
  int64_t updated_at = 0;              // last change; decides merges
  int64_t ended_at = 0;                // non-zero: the membership ended

  bool Ended() const { return ended_at != 0; }
  friend bool operator==(const Membership&, const Membership&) = default;
};

// A copy of the first membership of `org` (compared exactly); nothing when there is none.
std::optional<Membership> MembershipOf(const std::vector<Membership>& memberships,
                                       std::string_view org);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_MEMBERSHIP_H_
