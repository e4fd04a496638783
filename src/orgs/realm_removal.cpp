/*
 * Ends the membership at the service first, then makes one edit of the people document that marks
 * the record, empties the groups of the person and carries key removals to nodes. The helpers find
 * who is meant: the record by member id and, when that record has no member key, the service's
 * invitation and a home node tag that matches it. A failed service call therefore leaves the
 * document untouched, while a failed edit comes after the membership has ended.
 */
#include "orgs/realm_removal.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "hubaccount/members.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_role_names.h"
#include "orgs/realm_rotation.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {
namespace {

// What the home node's list tells of the member: their key, nodes and invitation.
struct FromList {
  std::optional<vsync::PubKey> key;
  std::vector<vsync::NodeRef> nodes;
  std::string invite;
};

// A default record stands for "not found"; the caller tells by its empty invitation.
vsync::RealmPerson RecordOfMember(const vsync::RealmDoc& doc, const std::string& member) {
  for (const auto& [invite, p] : doc.people) {
    if (p.member == member) return p;
  }
  return {};
}

// The invitation the service lists for `member`; empty when it cannot tell.
std::string ServiceInvite(const hubaccount::HubClient& hub, const std::string& member) {
  base::Result<hubaccount::MemberList> list = hub.Members();
  // A failed lookup gives no invitation and does not stop the removal; the tags then have one
  // voucher fewer.
  if (!list.ok()) return "";
  for (const hubaccount::MemberEntry& e : list->members) {
    if (e.id == member) return e.invite;
  }
  return "";
}

// The first tag naming `member` under one of the invitations that vouch for it.
FromList ReadFromList(const RealmManager& m, const std::string& member,
                      const std::vector<std::string>& vouched) {
  base::Result<std::vector<ListedMember>> list = m.ReadList(m.home());
  if (!list.ok()) return {};
  for (const ListedMember& l : *list) {
    if (l.tag.member != member || l.tag.invite.empty()) continue;
    // With `vouched` holding only "i-1", a tag for the same member under "i-9" is passed over. An
    // empty `vouched` matches no tag at all.
    if (std::find(vouched.begin(), vouched.end(), l.tag.invite) == vouched.end()) continue;
    return FromList{l.member_key, l.tag.nodes, l.tag.invite};
  }
  return {};
}

void LeaveGroups(RealmDocument& doc, const std::string& invite) {
  for (auto& [id, group] : doc.doc.groups) {
    auto gone = std::remove(group.people.begin(), group.people.end(), invite);
    // A group without the person is skipped before the stamp, so only groups that really changed
    // get a newer `updated_at`.
    if (gone == group.people.end()) continue;
    group.people.erase(gone, group.people.end());
    group.updated_at = reconcile::StampAfter(group.updated_at);
  }
}

}  // namespace

base::Result<void> RemoveFromRealm(reconcile::PersonContext& person, const std::string& dir,
                                   const std::string& org, const std::string& member) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  // The first test keeps an empty own id from matching an empty `member`.
  if (!m.mine().member.empty() && member == m.mine().member) {
    return base::Error::New(kRemoveYourself);
  }
  TAVRY_ASSIGN_OR_RETURN(RealmDocument read, m.ReadDoc());
  const vsync::RealmPerson record = RecordOfMember(read.doc, member);
  if (!m.owner() && Manages(record.role)) return base::Error::New(kOwnerOnlyText);
  const hubaccount::HubClient hub(m.hub(), m.cred());
  const bool keyless = Unknown(record.member_key);
  // Asked before the membership ends: afterwards the service no longer names the invitation.
  std::vector<std::string> vouched;
  if (!record.invite.empty()) vouched.push_back(record.invite);
  if (keyless) {
    if (std::string listed = ServiceInvite(hub, member); !listed.empty()) vouched.push_back(listed);
  }
  if (auto ended = hub.MemberRemove(member); !ended.ok()) {
    return base::Error::Wrap("ending the membership: ", ended.error());
  }
  const FromList found = keyless ? ReadFromList(m, member, vouched) : FromList{};
  const std::string invite = !record.invite.empty() ? record.invite : found.invite;
  if (invite.empty()) return base::Ok();
  auto edited = m.EditDoc([&](RealmDocument& doc) {
    // Taken from the document being edited, not from the earlier `read`, so the edit starts from
    // what that document holds now.
    vsync::RealmPerson p = doc.Person(invite);
    p.member = member;
    // The tag only fills a gap: a key already in the record wins.
    if (Unknown(p.member_key) && found.key) p.member_key = *found.key;
    for (const vsync::NodeRef& node : found.nodes) {
      p.nodes = vsync::AddNode(p.nodes, node.addr, node.ws).first;
    }
    doc.Put(m.MarkRemoved(doc, std::move(p)));
    LeaveGroups(doc, invite);
    m.CarryRemovals(doc);
    if (m.owner()) SettleAdmins(m, doc);
    return true;
  });
  if (!edited.ok()) return edited.error();
  // `record` was copied before the edit, so it still shows the role held until now.
  if (Manages(record.role)) {
    RotateRealmAfter(person, dir, org, "a removal");
  }
  return base::Ok();
}

}  // namespace tavry::orgs
