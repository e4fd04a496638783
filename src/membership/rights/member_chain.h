// Which members of a membership document are certified: a chain of member certificates leads
// from the founder to them. Only certified members hold rights, sign rules, groups and group
// memberships, or retire them; any other record (provisional, uncertified, its role rewritten
// after certification) counts for nothing, however it reached the document.
//
//   std::set<std::string> ok = CertifiedMembers(membership, pinned_founder);
#ifndef TAVRY_MEMBERSHIP_RIGHTS_MEMBER_CHAIN_H_
#define TAVRY_MEMBERSHIP_RIGHTS_MEMBER_CHAIN_H_

#include <set>
#include <string>

#include "membership/rights/records.h"

namespace tavry::membership::rights {

// The ids of the certified members. The founder key is `pinned` when it is 32 bytes, else the
// document's own; with neither, nobody is certified.
//  - A founder record has the founder key as its signing key, certifies itself (`added_by` is its
//    own id, or empty as the founding device writes it) and its certificate verifies under that
//    key.
//  - Any other record is certified when `added_by` names a certified member, not inherited,
//    ranking at least admin and at least the record's role, and the certificate verifies under
//    that member's key.
//  - A provisional record is never certified.
// Each certificate is checked at most once, so the work is linear in the members.
std::set<std::string> CertifiedMembers(const Membership& m, const Bytes& pinned);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_MEMBER_CHAIN_H_
