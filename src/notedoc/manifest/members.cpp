/*
 * Reads member records into one folded view and writes changes back as single commits. RawMembers
 * collects the copies of each id and merges them with FoldMember, which favours a certified copy
 * and leaves the removal to FoldRemoval. PutMember, PutMemberAdmission and ReadmitMemberAs compare
 * their input with the Members reading first, to skip a needless write or to refuse an unknown id.
 * RewriteMember makes no such comparison and writes its fields regardless.
 */
#include "notedoc/manifest/members.h"

#include <algorithm>

#include "fmt/format.h"
#include "notedoc/note.h"

namespace tavry::notedoc {

namespace {

// The id comes from the map key, not from the entry. `removal_unverified` is not stored, so it
// keeps its default of false here.
Member ReadMember(const Reader& r, ObjId obj, const std::string& id) {
  return Member{.id = id,
                .sign_pub = BytesOf(r, obj, "signPub"),
                .box_pub = BytesOf(r, obj, "boxPub"),
                .color = Str(r, obj, "color"),
                .role = MinRole(r, obj, "role"),
                .added_by = Str(r, obj, "addedBy"),
                .cert = BytesOf(r, obj, "memberCert"),
                .self_cert = BytesOf(r, obj, "memberSelfCert"),
                .via_link = Str(r, obj, "viaLink"),
                .redeem_by = MaxInt(r, obj, "redeemBy"),
                .added_at = MaxInt(r, obj, "addedAt"),
                .removed_at = MaxInt(r, obj, "removedAt"),
                .removed_by = Str(r, obj, "removedBy"),
                .removal_sig = BytesOf(r, obj, "removalSig"),
                .provisional = ClearedWins(r, obj, "provisional"),
                .origin = Str(r, obj, "origin"),
                .person = Str(r, obj, "person")};
}

// Fills gaps only: a value already present is kept even when the other copy disagrees.
template <typename T>
void Fill(T& to, const T& from) {
  if (to.empty()) to = from;
}

// A signed removal beats an unsigned one; otherwise the later one wins.
void FoldRemoval(Member& out, const Member& donor) {
  if (donor.removed_at == 0) return;
  bool donor_signed = !donor.removal_sig.empty();
  bool out_signed = !out.removal_sig.empty();
  // A signed removal at 500 replaces an unsigned one at 900. With both signed or both unsigned,
  // 900 replaces 500, and an equal time keeps what `out` has.
  if ((donor_signed && !out_signed) ||
      (donor_signed == out_signed && donor.removed_at > out.removed_at)) {
    // Time, remover and signature move together, because a signature taken from one copy says
    // nothing about the time in another.
    out.removed_at = donor.removed_at;
    out.removed_by = donor.removed_by;
    out.removal_sig = donor.removal_sig;
  }
}

Member FoldMember(const Member& a, const Member& b) {
  bool a_cert = !a.cert.empty();
  bool b_cert = !b.cert.empty();
  // With no certificate on either side there is no signed record to preserve, so the fields merge
  // one by one, with the lower role and the later admission time.
  if (!a_cert && !b_cert) {
    Member out = a;
    out.role = LowerRole(a.role, b.role);
    out.added_at = std::max(a.added_at, b.added_at);
    out.redeem_by = std::max(a.redeem_by, b.redeem_by);
    Fill(out.sign_pub, b.sign_pub);
    Fill(out.box_pub, b.box_pub);
    Fill(out.color, b.color);
    Fill(out.added_by, b.added_by);
    Fill(out.self_cert, b.self_cert);
    Fill(out.via_link, b.via_link);
    Fill(out.person, b.person);
    // The flag survives only if both copies carry it, so a copy that has cleared it prevails.
    out.provisional = a.provisional && b.provisional;
    FoldRemoval(out, b);
    return out;
  }
  // The certified copy is the base; if both are certified, the later admission wins and a tie goes
  // to `a`. Role, certifier, admission time and certificate all stay with the base, since
  // MemberBinding signs the first three and mixing them between copies would break verification.
  bool base_is_a = a_cert && (!b_cert || a.added_at >= b.added_at);
  Member out = base_is_a ? a : b;
  const Member& donor = base_is_a ? b : a;
  out.id = a.id;
  Fill(out.sign_pub, donor.sign_pub);
  Fill(out.box_pub, donor.box_pub);
  Fill(out.self_cert, donor.self_cert);
  Fill(out.via_link, donor.via_link);
  Fill(out.origin, donor.origin);
  Fill(out.person, donor.person);
  Fill(out.color, donor.color);
  out.redeem_by = std::max(a.redeem_by, b.redeem_by);
  out.provisional = a.provisional && b.provisional;
  FoldRemoval(out, donor);
  return out;
}

}  // namespace

MemberMap RawMembers(const Reader& r) {
  MemberMap out;
  for (ObjId copy : MapObjs(r, kRootObjId, "members")) {
    for (const std::string& id : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, id)) {
        Member got = ReadMember(r, entry, id);
        // The first entry for an id is stored as read, and each later one is folded into the
        // result so far.
        auto [it, fresh] = out.try_emplace(id, got);
        if (!fresh) it->second = FoldMember(it->second, got);
      }
    }
  }
  return out;
}

namespace {

// The fields a listed member keeps: keys, certificates, who added them and when.
void PutIdentity(Doc& doc, const ObjId& entry, const Member& m) {
  doc.Put(entry, "signPub", crdt::NewBytes(m.sign_pub));
  doc.Put(entry, "boxPub", crdt::NewBytes(m.box_pub));
  doc.Put(entry, "memberCert", crdt::NewBytes(m.cert));
  doc.Put(entry, "memberSelfCert", crdt::NewBytes(m.self_cert));
  doc.Put(entry, "addedBy", crdt::NewStr(m.added_by));
  doc.Put(entry, "viaLink", crdt::NewStr(m.via_link));
  doc.Put(entry, "person", crdt::NewStr(m.person));
  doc.Put(entry, "redeemBy", crdt::NewInt(m.redeem_by));
  doc.Put(entry, "addedAt", crdt::NewInt(m.added_at));
  // Zero stands for no removal, and it makes Active true for any admission time above 0.
  doc.Put(entry, "removedAt", crdt::NewInt(0));
}

}  // namespace

base::Result<bool> PutMember(Doc& doc, const Member& m) {
  SetSchemaVersion(doc, 1);
  MemberMap all = Members(doc);
  auto it = all.find(m.id);
  const Member* listed = it == all.end() ? nullptr : &it->second;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "members", m.id));
  bool put = false;
  // Keys, certificates and admission data are written only for an id not yet listed. For a listed
  // member, differences in those fields are ignored here.
  if (listed == nullptr) {
    PutIdentity(doc, entry, m);
    put = true;
  }
  // An empty member stands in as the old value for a new id, so the comparisons below need no
  // separate branch.
  Member none;
  const Member& was = listed ? *listed : none;
  auto put_text = [&](std::string_view key, const std::string& v, const std::string& old) {
    // An empty value means leave as is, so this call cannot clear a colour, role or origin.
    if (v.empty() || v == old) return;
    doc.Put(entry, key, crdt::NewStr(v));
    put = true;
  };
  put_text("color", m.color, was.color);
  put_text("role", m.role, was.role);
  // For a new member the flag is written only when true; for a listed one, whenever it changes in
  // either direction.
  if (listed ? m.provisional != listed->provisional : m.provisional) {
    doc.Put(entry, "provisional", crdt::NewBool(m.provisional));
    put = true;
  }
  put_text("origin", m.origin, was.origin);
  if (!put) return false;
  CommitMembership(doc);
  return true;
}

base::Result<bool> PutMemberAdmission(Doc& doc, const std::string& id, const std::string& by,
                                      const ByteString& cert, const Role& role) {
  MemberMap all = Members(doc);
  auto it = all.find(id);
  if (it == all.end()) return base::Error::New(fmt::format("notedoc: no member {} to admit", id));
  // A certificate already held is not replaced, so a second admission changes nothing.
  if (!it->second.cert.empty() || cert.empty()) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "members", id));
  doc.Put(entry, "addedBy", crdt::NewStr(by));
  doc.Put(entry, "memberCert", crdt::NewBytes(cert));
  doc.Put(entry, "provisional", crdt::NewBool(false));
  // The admission time is not written, so a direct certificate must have been signed over the
  // listed `added_at`. The role is part of the signed binding too, so a role that differs from the
  // listed one is stored with the certificate; an empty role keeps the listed one.
  if (!role.empty() && role != it->second.role) doc.Put(entry, "role", crdt::NewStr(role));
  CommitMembership(doc);
  return true;
}

base::Result<bool> ReadmitMemberAs(Doc& doc, const std::string& id, const Member& m) {
  MemberMap all = Members(doc);
  auto it = all.find(id);
  if (it == all.end())
    return base::Error::New(fmt::format("notedoc: no member {} to re-admit", id));
  const Member& was = it->second;
  // Activity is part of the test: a removed member with the same role and certificate still has to
  // be written, to clear the removal.
  if (was.Active() && was.role == m.role && was.added_by == m.added_by && was.cert == m.cert &&
      was.origin == m.origin) {
    return false;
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "members", id));
  // The keys and person are not written. A direct certificate in `m` must therefore cover the
  // listed ones, together with the role, certifier and admission time stored here.
  doc.Put(entry, "role", crdt::NewStr(m.role));
  doc.Put(entry, "addedBy", crdt::NewStr(m.added_by));
  doc.Put(entry, "memberCert", crdt::NewBytes(m.cert));
  doc.Put(entry, "addedAt", crdt::NewInt(m.added_at));
  doc.Put(entry, "removedAt", crdt::NewInt(0));
  doc.Put(entry, "provisional", crdt::NewBool(false));
  if (was.origin != m.origin) doc.Put(entry, "origin", crdt::NewStr(m.origin));
  CommitMembership(doc);
  return true;
}

base::Result<bool> RewriteMember(Doc& doc, const Member& m) {
  SetSchemaVersion(doc, 1);
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "members", m.id));
  PutIdentity(doc, entry, m);
  // Unlike PutMember, these are written even when empty or false, so values left from the earlier
  // listing are overwritten.
  doc.Put(entry, "color", crdt::NewStr(m.color));
  doc.Put(entry, "role", crdt::NewStr(m.role));
  doc.Put(entry, "provisional", crdt::NewBool(m.provisional));
  doc.Put(entry, "origin", crdt::NewStr(m.origin));
  CommitMembership(doc);
  return true;
}

}  // namespace tavry::notedoc
