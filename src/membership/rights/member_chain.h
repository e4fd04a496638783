// Which members of a membership document are certified: a chain of member certificates leads
// from the founder to them. Only certified members hold rights, sign rules, groups and group
// memberships, or retire them; any other record (provisional, uncertified, its role rewritten
// after certification) counts for nothing, however it reached the document.
//
//   std::set<std::string> ok = CertifiedMembers(membership, pinned_founder);
//   m.cert = SignBinding(priv, MemberBinding(scope_hex, m));
//
// The certificate bytes and the walk are the scope manifest's (notedoc/manifest/member_cert.h):
// a member record here is the same statement, so it must sign and verify the same bytes.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_MEMBER_CHAIN_H_
#define TAVRY_MEMBERSHIP_RIGHTS_MEMBER_CHAIN_H_

#include <set>
#include <string>
#include <string_view>

#include "membership/rights/records.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership::rights {

// The record for the certificate and chain checks: the removal signature left out, since no
// certifier's removal cuts a chain here (a removed member loses its rights by Active()).
notedoc::Member ManifestMember(const Member& m);
// The bytes `m.added_by` signs into `m.cert`: the manifest's member binding.
Bytes MemberBinding(std::string_view scope_hex, const Member& m);

// The ids of the certified members. The founder key is `pinned` when it is 32 bytes, else the
// document's own; with neither, nobody is certified.
//  - The founder record is the one whose id is the founder key's user id; it holds that key
//    and its certificate verifies under it.
//  - Any other record is certified by the manifest's chain walk: `added_by` names a certified
//    member ranking at least admin and at least the record's role, whose key verifies the
//    certificate.
//  - A provisional record is never certified, and an inherited record (carried in from another
//    scope) certifies nobody here.
// The walk remembers every id it settles, so the work is linear in the members.
std::set<std::string> CertifiedMembers(const Membership& m, const Bytes& pinned);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_MEMBER_CHAIN_H_
