/*
 * Brings the admins' rights in line with the roles in the people document, using the owners' part
 * as the record of what was already done. SettleAdmins opens that part, unmakes former admins,
 * then protects keys and hands out grants, and seals the part again if anything moved. Unmaking
 * must come first: it raises the document's generation, which makes the remaining admins' recorded
 * grants out of date, so the same pass replaces them. FetchGrant is the receiving end, run with
 * the admin's own root.
 */
#include "orgs/realm_admins.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {

namespace {

const vsync::RealmPerson* Find(const RealmDocument& doc, const std::string& invite) {
  auto found = doc.doc.people.find(invite);
  return found == doc.doc.people.end() ? nullptr : &found->second;
}

// Unmakes the former admin `invite` at every node and re-keys the document past its grant.
void Unmake(const RealmManager& m, RealmDocument& doc, vsync::OwnersPart& part,
            const std::string& invite) {
  // Null when the person has left the document altogether. No node can be asked then, but the
  // records are still dropped and the generation still moves.
  const vsync::RealmPerson* p = Find(doc, invite);
  if (p != nullptr && !Unknown(p->member_key)) {
    for (const vsync::NodeRef& node : m.EveryNode(doc.doc, {&p->nodes})) {
      if (auto unmade = m.ListCall(node, "list-unmanager", p->member_key); !unmade.ok()) {
        base::Logf("[sync] realm: unmaking a former admin at {}: {}", node.addr,
                   unmade.error().Text());
      }
      if (!p->Removed()) (void)m.ListCall(node, "list-unprotect", p->member_key);
    }
    (void)m.ListCall(m.home(), "list-grant", p->member_key);
  }
  part.granted.erase(invite);
  part.protected_at.erase(invite);
  // Moves once per former admin, so two of them take generation 7 to 9. HandGrant compares against
  // the final value because it runs after the last of these.
  doc.gen += 1;
  base::Logf("[sync] realm: {} is no longer an admin of the plan; its people are re-keyed",
             p == nullptr || p->name.empty() ? "somebody" : p->name);
}

// Asks only the nodes not yet recorded for this person. A node that refuses is left out of the
// record and so asked again at the next settling; the result is true only when the record grew.
bool Protect(const RealmManager& m, const RealmDocument& doc, vsync::OwnersPart& part,
             const vsync::RealmPerson& p) {
  // Indexing creates an empty entry for a person not recorded yet, which is erased below if no
  // node accepted.
  std::vector<vsync::NodeRef> done = part.protected_at[p.invite];
  const size_t had = done.size();
  for (const vsync::NodeRef& node : m.EveryNode(doc.doc, {&p.nodes})) {
    if (std::any_of(done.begin(), done.end(),
                    [&](const vsync::NodeRef& d) { return d.addr == node.addr; })) {
      continue;
    }
    if (m.ListCall(node, "list-protect", p.member_key).ok()) {
      done = vsync::AddNode(done, node.addr, node.ws).first;
    }
  }
  if (done.size() == had) {
    if (had == 0) part.protected_at.erase(p.invite);
    return false;
  }
  part.protected_at[p.invite] = std::move(done);
  return true;
}

// Carries two separate counters: `gen` is the document's and picks the document key, `realm_gen`
// is the organisation's. Both certificates end at the same `until`.
vsync::RealmGrant GrantFor(const RealmManager& m, const RealmDocument& doc,
                           const vsync::RealmPerson& p, int64_t until) {
  const vsync::Realm& realm = *m.realm();
  vsync::RealmGrant g;
  g.gen = doc.gen;
  g.doc_key = realm.DocKey(doc.gen);
  g.tag_priv = realm.TagKey().priv;
  auto cert = realm.ManagerCert(p.member_key, until);
  g.manager_cert.assign(cert.begin(), cert.end());
  g.manager_until = until;
  g.hub = m.hub();
  g.realm_pub = realm.ID();
  g.realm_gen = realm.gen;
  // At generation 0 the grant's `gen_key` and `gen_cert` stay empty.
  if (realm.gen > 0) {
    vsync::PubKey pub = realm.SignPub();
    g.gen_key.assign(pub.begin(), pub.end());
    if (auto gen_cert = realm.GenCert()) g.gen_cert.assign(gen_cert->begin(), gen_cert->end());
  }
  auto claim = realm.ClaimCert(p.claim_key, until);
  g.claim_cert.assign(claim.begin(), claim.end());
  g.claim_until = until;
  return g;
}

bool HandGrant(const RealmManager& m, const RealmDocument& doc, vsync::OwnersPart& part,
               const vsync::RealmPerson& p, int64_t now) {
  // A held grant is kept only if it is of this document generation and has more than 21 days left.
  // Handed on day 0 it runs to day 35, so it is renewed from day 14 on.
  if (auto held = part.granted.find(p.invite); held != part.granted.end() &&
                                               held->second.gen == doc.gen &&
                                               held->second.manager_until > now + kGrantRenew) {
    return false;
  }
  const int64_t until = now + kGrantLife;
  base::Result<std::vector<uint8_t>> sealed =
      vsync::SealRealmGrant(p.box, GrantFor(m, doc, p, until));
  if (!sealed.ok()) return false;
  base::Result<cloudproto::BlobResp> sent = m.ListCall(
      m.home(), "list-grant", p.member_key, [&](cloudproto::BlobReq& req) { req.grant = *sealed; });
  if (!sent.ok()) {
    base::Logf("[sync] realm: handing an admin their grant (will try again): {}",
               sent.error().Text());
    return false;
  }
  // Recorded only once the node has taken the grant; after a failure the old state stands and the
  // next settling tries again.
  part.granted[p.invite] = vsync::GrantState{doc.gen, until};
  return true;
}

}  // namespace

// The part may still be sealed under the previous generation's keys just after a rotation, hence
// the second attempt. When both fail, the caller gets the error of the second.
base::Result<vsync::OwnersPart> OpenOwners(const RealmManager& m, base::ByteSpan sealed) {
  base::Result<vsync::OwnersPart> part = vsync::OpenOwnersPart(*m.realm(), sealed);
  if (part.ok() || !m.prev()) return part;
  return vsync::OpenOwnersPart(*m.prev(), sealed);
}

bool SettleAdmins(const RealmManager& m, RealmDocument& doc) {
  base::Result<vsync::OwnersPart> opened = OpenOwners(m, doc.doc.owners);
  if (!opened.ok()) {
    base::Logf("[sync] realm: the owners' part of the plan's people does not open: {}",
               opened.error().Text());
    return false;
  }
  vsync::OwnersPart part = std::move(*opened);
  const int64_t now = base::NowUnixMillis();
  // Gathered first because Unmake erases from `part.granted`, which would invalidate the iterator
  // of a loop over it.
  std::vector<std::string> former;
  for (const auto& [invite, state] : part.granted) {
    const vsync::RealmPerson* p = Find(doc, invite);
    // Former admins are found from the recorded grants, not from the document: whoever holds a
    // grant but is gone, has another role or is removed.
    if (p == nullptr || p->role != "admin" || p->Removed()) former.push_back(invite);
  }
  for (const std::string& invite : former) Unmake(m, doc, part, invite);
  bool changed = !former.empty();
  for (const auto& [invite, p] : doc.doc.people) {
    const bool manages = p.role == "owner" || (p.role == "admin" && !p.Removed());
    // `|=` does not short-circuit, so Protect and HandGrant run even when `changed` is already
    // true.
    if (manages && !Unknown(p.member_key)) changed |= Protect(m, doc, part, p);
    if (p.role == "admin" && !p.Removed() && !Unknown(p.member_key) && !Unknown(p.box)) {
      changed |= HandGrant(m, doc, part, p, now);
    }
  }
  if (changed) {
    // Sealed with the current keys, so a part that was opened with the previous generation's moves
    // to the current one here.
    if (auto sealed = vsync::SealOwnersPart(*m.realm(), part); sealed.ok()) {
      doc.doc.owners = std::move(*sealed);
    }
  }
  return changed;
}

base::Result<std::optional<vsync::RealmGrant>> FetchGrant(const base::Key32& root,
                                                          const vsync::Membership& membership) {
  TAVRY_ASSIGN_OR_RETURN(cloudproto::BlobResp resp,
                         SignedListCall(membership.home, MemberKeyOf(root, membership),
                                        membership.list, "list-mine", {}));
  // No waiting grant is a success with an empty value; a grant that does not open with this
  // person's box key is an error.
  if (resp.list_grant.empty()) return std::optional<vsync::RealmGrant>();
  base::X25519Pair box = vsync::MemberBoxKey(root, membership.list);
  TAVRY_ASSIGN_OR_RETURN(vsync::RealmGrant grant,
                         vsync::OpenRealmGrant(resp.list_grant, box.pub, box.priv));
  return std::optional<vsync::RealmGrant>(std::move(grant));
}

}  // namespace tavry::orgs
