// The members of a scope: who may read or write in it, with what role, certified by whom. Stored
// under `members` by user id; concurrent copies of one member fold into one record.
//
//   MemberMap all = Members(doc);              // removals that do not verify read as 0
//   if (all.at(id).Active()) { ... }
//   PutMember(doc, Member{.id = id, .sign_pub = pub, .role = "writer"}).value();
//
// Writers put only what the folded reading does not already say and commit "scope.membership"
// once; they record what they are given without checking anybody's rights (readers do that).
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_MEMBERS_H_
#define TAVRY_NOTEDOC_MANIFEST_MEMBERS_H_

#include <cstdint>
#include <map>
#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct Member {
  std::string id{};  // user id, 32 lower-case hex digits
  ByteString sign_pub{};
  ByteString box_pub{};
  std::string color{};
  Role role{};
  std::string added_by{};  // certifier, or the link's issuer for a link join
  ByteString cert{};       // the certifier's signature, or the link grant's
  ByteString self_cert{};  // a link join's own signature over its member binding
  std::string via_link{};
  int64_t redeem_by = 0;
  int64_t added_at = 0;
  int64_t removed_at = 0;
  std::string removed_by{};
  ByteString removal_sig{};
  bool removal_unverified = false;  // not stored
  bool provisional = false;
  std::string origin{};
  std::string person{};  // empty: the member id itself

  bool Active() const { return removed_at < added_at; }
  friend bool operator==(const Member&, const Member&) = default;
};

using MemberMap = std::map<std::string, Member>;

// Every member, concurrent copies folded, with no removal checked.
MemberMap RawMembers(const Reader& r);
// RawMembers after the removal check: a removal that does not verify against the founder reads
// `removed_at` 0 and `removal_unverified` true.
MemberMap Members(const Reader& r);

// A new member is written whole; a listed one changes only colour, role, provisional flag and
// origin. Raises `schema` to 1.
base::Result<bool> PutMember(Doc& doc, const Member& m);
// Written once: false when the member already holds a certificate or `cert` is empty. Error:
// "notedoc: no member <id> to admit".
base::Result<bool> PutMemberAdmission(Doc& doc, const std::string& id, const std::string& by,
                                      const ByteString& cert, const Role& role);
// Writes role, certifier, certificate, admission time and origin, clearing the removal; false for
// an active member already so certified with that origin. Error: "notedoc: no member <id> to
// re-admit".
base::Result<bool> ReadmitMemberAs(Doc& doc, const std::string& id, const Member& m);
// Writes every field of `m` as for a new member, over whatever its id lists: for a listing that
// chains to no founder, which no reader takes for a membership.
base::Result<bool> RewriteMember(Doc& doc, const Member& m);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_MEMBERS_H_
