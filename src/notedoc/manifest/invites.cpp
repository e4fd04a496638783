/*
 * Reads, folds and writes invitation records in a CRDT document. Invites walks the copies of the
 * `invites` map and reduces them to one record per link id, and PutInvite and RevokeInvite decide
 * from that folded reading before they write. Each commits once after its last Put, so a refused
 * call makes no commit.
 */
#include "notedoc/manifest/invites.h"

#include <algorithm>

namespace tavry::notedoc {

namespace {

Invite ReadInvite(const Reader& r, ObjId obj, const std::string& link) {
  return Invite{.link = link,
                .role = MinRole(r, obj, "role"),
                .by = Str(r, obj, "by"),
                .at = MaxInt(r, obj, "at"),
                .redeem_by = MaxInt(r, obj, "redeemBy"),
                .revoked_at = MaxInt(r, obj, "revokedAt"),
                .person = Str(r, obj, "person")};
}

// Merges `b` into `a` in place. Where both copies name an inviter or a person, the one already in
// `a` stays.
void FoldInvite(Invite& a, const Invite& b) {
  a.role = LowerRole(a.role, b.role);
  if (a.by.empty()) a.by = b.by;
  if (a.person.empty()) a.person = b.person;
  a.at = std::max(a.at, b.at);
  a.revoked_at = std::max(a.revoked_at, b.revoked_at);
  // Zero means no deadline, so it must not win as the smallest number: 0 with 5000 gives 5000,
  // 9000 with 5000 gives 5000, and 5000 with 0 stays 5000.
  if (a.redeem_by == 0 || (b.redeem_by > 0 && b.redeem_by < a.redeem_by)) a.redeem_by = b.redeem_by;
}

}  // namespace

std::map<std::string, Invite> Invites(const Reader& r) {
  std::map<std::string, Invite> out;
  for (ObjId copy : MapObjs(r, kRootObjId, "invites")) {
    for (const std::string& link : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, link)) {
        Invite got = ReadInvite(r, entry, link);
        auto [it, fresh] = out.try_emplace(link, got);
        if (!fresh) FoldInvite(it->second, got);
      }
    }
  }
  return out;
}

base::Result<bool> PutInvite(Doc& doc, const std::string& link, const Role& role,
                             const std::string& by, int64_t at, int64_t redeem_by,
                             const std::string& person) {
  // A revoked link is still listed, so recording it again is refused and cannot reopen it.
  if (link.empty() || Invites(doc).contains(link)) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "invites", link));
  doc.Put(entry, "role", crdt::NewStr(role));
  doc.Put(entry, "by", crdt::NewStr(by));
  doc.Put(entry, "person", crdt::NewStr(person));
  doc.Put(entry, "at", crdt::NewInt(at));
  doc.Put(entry, "redeemBy", crdt::NewInt(redeem_by));
  doc.Put(entry, "revokedAt", crdt::NewInt(0));
  CommitMembership(doc);
  return true;
}

base::Result<bool> RevokeInvite(Doc& doc, const std::string& link, int64_t at) {
  std::map<std::string, Invite> all = Invites(doc);
  auto it = all.find(link);
  if (it == all.end() || it->second.revoked_at > 0) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "invites", link));
  doc.Put(entry, "revokedAt", crdt::NewInt(at));
  CommitMembership(doc);
  return true;
}

}  // namespace tavry::notedoc
