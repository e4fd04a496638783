/*
 * Brings the people document in line with the tags on the plan's list and the members the service
 * names. SettleRealmPeople reads both first and then applies them through SettlePeople in one
 * edit, whose result says whether the document changed. A tag may fill in a person only when the
 * service lists its member under the same invitation. On an owner's device the admins and the
 * owners' part are settled in the same edit, and envelopes and vault claims follow from the
 * written document.
 */
#include "orgs/realm_settle.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "orgs/join_watch.h"
#include "orgs/owner_envelopes.h"
#include "orgs/realm_admins.h"
#include "orgs/vault_claims.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {

namespace {

// Goes up by one for a settling that saw someone join, however many did.
std::atomic<uint64_t> joins{0};

// The member ids the service lists, each with the invitation it redeemed.
std::map<std::string, std::string> InvitesOf(const hubaccount::MemberList& members) {
  std::map<std::string, std::string> out;
  for (const hubaccount::MemberEntry& e : members.members) out[e.id] = e.invite;
  return out;
}

bool AddNodeTo(std::vector<vsync::NodeRef>& list, const vsync::NodeRef& node) {
  auto [next, added] = vsync::AddNode(list, node.addr, node.ws);
  if (added) list = std::move(next);
  return added;
}

const vsync::RealmPerson* HolderOf(const RealmDocument& doc, const vsync::PubKey& key) {
  for (const auto& [invite, person] : doc.doc.people) {
    if (person.member_key == key) return &person;
  }
  return nullptr;
}

// The owners' part's "owners" as the service lists its owners; whether it changed.
bool KeepOwners(const RealmManager& m, RealmDocument& doc, const hubaccount::MemberList& members) {
  base::Result<vsync::OwnersPart> part = OpenOwners(m, doc.doc.owners);
  if (!part.ok()) return false;
  std::map<std::string, vsync::OwnerKeys> owners;
  for (const hubaccount::MemberEntry& e : members.members) {
    auto p = doc.doc.people.find(e.invite);
    // An owner without an invitation, a place in the document or a known key is left out for now;
    // a later settling adds them once these are there.
    if (e.role != "owner" || e.invite.empty() || p == doc.doc.people.end() ||
        Unknown(p->second.member_key)) {
      continue;
    }
    owners[e.invite] = vsync::OwnerKeys{p->second.member_key, p->second.box};
  }
  // Stops before sealing, so that an unchanged list of owners does not count as a change to the
  // document.
  if (owners == part->owners) return false;
  part->owners = std::move(owners);
  base::Result<std::vector<uint8_t>> sealed = vsync::SealOwnersPart(*m.realm(), *part);
  if (!sealed.ok()) return false;
  doc.doc.owners = std::move(*sealed);
  return true;
}

}  // namespace

uint64_t RealmJoins() { return joins.load(); }

bool SamePerson(const vsync::RealmPerson& a, const vsync::RealmPerson& b) {
  vsync::RealmPerson x = a;
  // The stamp is levelled before comparing, so a difference in time alone is no change.
  x.updated_at = b.updated_at;
  return x == b;
}

bool SettlePeople(const RealmManager& m, RealmDocument& doc,
                  const std::vector<ListedMember>& listed, const hubaccount::MemberList& members,
                  bool& joined) {
  // Reset on entry, so that the answer is about this run alone.
  joined = false;
  bool changed = AddNodeTo(doc.doc.nodes, m.home());
  const std::map<std::string, std::string> current = InvitesOf(members);
  for (const ListedMember& entry : listed) {
    const vsync::ListTag& tag = entry.tag;
    if (tag.invite.empty()) continue;
    auto listed_as = current.find(tag.member);
    if (tag.member.empty() || listed_as == current.end() || listed_as->second != tag.invite) {
      // Not a claim the service bears out; it can only end the place of the key it names.
      const vsync::RealmPerson* holder = HolderOf(doc, entry.member_key);
      // Removal needs the service to list neither the tag's member nor the member recorded for the
      // key's holder. A tag naming an unknown member id therefore cannot end the place of someone
      // the service still lists.
      if (holder != nullptr && !holder->Removed() && !tag.member.empty() &&
          listed_as == current.end() && !current.contains(holder->member)) {
        doc.Put(m.MarkRemoved(doc, *holder));
        changed = true;
      }
      continue;
    }
    const vsync::RealmPerson was = doc.Person(tag.invite);
    // The first key recorded for an invitation stays; a tag with another key changes nothing.
    if (!Unknown(was.member_key) && was.member_key != entry.member_key) {
      base::Logf("[sync] realm: a tag claims {}'s place with another key; ignored",
                 was.name.empty() ? was.invite : was.name);
      continue;
    }
    vsync::RealmPerson p = was;
    p.member = tag.member;
    p.member_key = entry.member_key;
    // Keys the tag leaves out keep their recorded value instead of being blanked.
    if (!Unknown(tag.box)) p.box = tag.box;
    if (!Unknown(tag.claim)) p.claim_key = tag.claim;
    if (!tag.user.empty()) {
      // Must be tested before p.user is set: only the step from no user to a user is a join, so
      // later settlings of the same tag do not count it again.
      if (p.user.empty() && !p.Removed()) joined = true;
      p.user = tag.user;
    }
    if (tag.invite == m.mine().invite && m.owner()) p.role = "owner";
    std::vector<vsync::NodeRef> nodes = tag.nodes;
    nodes.push_back(m.home());
    for (const vsync::NodeRef& node : nodes) {
      AddNodeTo(p.nodes, node);
      // With |= the call runs even when `changed` is already true; a short-circuiting || would
      // skip adding the node.
      changed |= AddNodeTo(doc.doc.nodes, node);
    }
    // The second test stores a person met for the first time even if the tag added nothing to
    // compare.
    if (!SamePerson(p, was) || !doc.doc.people.contains(p.invite)) {
      doc.Put(std::move(p));
      changed = true;
    }
  }
  changed |= m.CarryRemovals(doc);
  if (m.owner()) {
    changed |= SettleAdmins(m, doc);
    changed |= KeepOwners(m, doc, members);
  }
  return changed;
}

base::Result<void> SettleRealmPeople(reconcile::PersonContext& person, const std::string& dir,
                                     const vsync::Membership& membership) {
  base::Result<RealmManager> manager = RealmManager::Of(person, dir, membership.org);
  // No manager means nothing to settle here, which is not reported as a failure.
  if (!manager.ok()) return base::Ok();
  const RealmManager& m = *manager;
  base::Result<std::vector<ListedMember>> listed = m.ReadList(m.home());
  if (!listed.ok()) return base::Error::Wrap("reading the plan's list: ", listed.error());
  base::Result<hubaccount::MemberList> members = hubaccount::HubClient(m.hub(), m.cred()).Members();
  // Has to end the settling: with an empty list in its place, members would look unlisted and
  // could be marked removed.
  if (!members.ok()) return base::Error::Wrap("the plan's members: ", members.error());
  bool joined = false;
  RealmDocument last;
  TAVRY_ASSIGN_OR_RETURN(RealmDocument written, m.EditDoc([&](RealmDocument& doc) {
    const bool changed = SettlePeople(m, doc, *listed, *members, joined);
    last = doc;
    return changed;
  }));
  NotePendingJoins(membership.org, base::NowUnixMillis(), last.doc);
  if (joined) joins.fetch_add(1);
  if (m.owner()) {
    // What an owner's settling leaves for the other owners and the vaults, decided from the
    // document as this settling left it at the node; tried again next time, not reported.
    (void)SettleOwnerEnvelopes(m, written);
    SignVaultClaims(m, written.doc);
  }
  return base::Ok();
}

}  // namespace tavry::orgs
