/*
 * Brings the people of a vault's admitted groups into it and takes them out when no such group
 * holds them. SettleRealmAccess has Wanted compute who should be here, then Invite and Withdraw
 * compare that with a copy of the `sent` record and change the copy, and one edit stores it. An
 * entry with a non-empty `via` was made for a group and outlives the person's joining, which is
 * how Withdraw later knows whom it may remove.
 */
#include "tavry/host/realm_group_access.h"

#include <map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "membership/rights/roles.h"
#include "membership/vault/home_rights.h"
#include "people/roster.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_deliveries.h"

namespace tavry {
namespace {

namespace rights = membership::rights;

// What the admitted groups together ask for one person: the highest role, and the ids of the
// groups holding them. The ids come in the order of the admitted map, so two runs over the same
// groups give equal lists and Invite can compare them directly.
struct Want {
  std::string role;
  std::vector<std::string> via;
};

// Who the admitted groups hold, and the admitted ids the organisation lacks or deleted.
std::map<std::string, Want> Wanted(const RealmAccess& access, const vsync::RealmDoc& doc,
                                   std::vector<std::string>& gone) {
  std::map<std::string, Want> wanted;
  for (const auto& [id, role] : access.groups) {
    auto group = doc.groups.find(id);
    if (group == doc.groups.end() || group->second.deleted) {
      gone.push_back(id);
      continue;
    }
    for (const std::string& invite : group->second.people) {
      Want& w = wanted[invite];
      // If "writer" ranks above "reader", a person in one group at each gets "writer", whichever
      // group comes first; `via` still lists both.
      if (rights::Rank(role) > rights::Rank(w.role)) w.role = role;
      w.via.push_back(id);
    }
  }
  return wanted;
}

void Invite(reconcile::Coordinator& vault, const std::shared_ptr<reconcile::PersonContext>& person,
            const VaultRealm& realm, const rights::Membership& home, const vsync::RealmDoc& doc,
            const std::map<std::string, Want>& wanted, std::map<std::string, RealmSent>& sent) {
  for (const auto& [invite, want] : wanted) {
    auto p = doc.people.find(invite);
    // People who have not joined yet have no user key and are passed over; a later upkeep invites
    // them once the document has it.
    if (p == doc.people.end() || p->second.Removed() || p->second.user.empty()) continue;
    // An existing entry means an invitation went out, so no second is sent. Only a group's entry
    // has its groups brought up to date; a direct invitation keeps its empty `via` and so stays
    // out of Withdraw's reach.
    if (auto had = sent.find(invite); had != sent.end()) {
      if (!had->second.via.empty() && had->second.via != want.via) had->second.via = want.via;
      continue;
    }
    // Somebody already a member gets no entry, so leaving the group later does not cost them
    // access they had by other means.
    if (PersonLiveHere(home, p->second.user)) continue;
    base::Result<std::string> link =
        DeliverToRealmPerson(vault, person, want.role, realm.manager, p->second);
    if (!link.ok()) {
      base::Logf("[sync] realm: inviting {} into {} for their group: {}",
                 PersonLabel(p->second.name), VaultLabel(vault), link.error().Text());
      // With no entry made, the next upkeep tries this person again.
      continue;
    }
    sent[invite] = RealmSent{base::NowUnixMillis(), p->second.user, *link, want.role, want.via};
    base::Logf("[sync] realm: invited {} into {}, for their group", PersonLabel(p->second.name),
               VaultLabel(vault));
  }
}

void Withdraw(reconcile::Coordinator& vault,
              const std::shared_ptr<reconcile::PersonContext>& person, const VaultRealm& realm,
              const rights::Membership& home, const vsync::RealmDoc& doc,
              const std::map<std::string, Want>& wanted, std::map<std::string, RealmSent>& sent) {
  for (auto it = sent.begin(); it != sent.end();) {
    const RealmSent& s = it->second;
    // A person who moved from one admitted group to another is still in `wanted` and is left alone
    // here.
    if (s.via.empty() || wanted.contains(it->first)) {
      ++it;
      continue;
    }
    // A live member has to be removed from the vault, while for anyone else cancelling the link is
    // enough. Where a removal is refused or incomplete the entry stays, since without it no later
    // run would know the person came through a group.
    if (!s.user.empty() && PersonLiveHere(home, s.user)) {
      auto p = doc.people.find(it->first);
      const std::string name = PersonLabel(p == doc.people.end() ? "" : p->second.name);
      if (!MayTakeOut(vault, realm, s.user)) {
        base::Logf("[sync] realm: leaving {} in {}: only an owner's device takes out an admin",
                   name, VaultLabel(vault));
        ++it;
        continue;
      }
      base::Result<std::vector<std::string>> failed =
          membership::Roster(vault).RemovePersonEverywhere(s.user);
      if (!failed.ok() || !failed->empty()) {
        base::Logf("[sync] realm: taking {} out of {}, in no group it admits: {} {}", name,
                   VaultLabel(vault), PlacesLabel(failed), ErrorLabel(failed));
        ++it;
        continue;
      }
    } else if (!s.link.empty()) {
      (void)RealmLinks(vault, person).CancelVaultInvite(s.link);
    }
    it = sent.erase(it);
  }
}

}  // namespace

// The comparison is strict, so a person exactly at admin can be taken out by an owner's device
// only.
bool MayTakeOut(reconcile::Coordinator& vault, const VaultRealm& realm, const std::string& person) {
  return realm.manager.owner() || VaultRankOf(vault, person) < rights::Rank(rights::kAdmin);
}

void SettleRealmAccess(reconcile::Coordinator& vault,
                       const std::shared_ptr<reconcile::PersonContext>& person,
                       const VaultRealm& realm, const vsync::RealmDoc& doc) {
  const RealmAccess access = RealmAccessNow(vault);
  membership::HomeRights* rights_here = membership::HomeRights::Of(vault);
  if (rights_here == nullptr) return;
  base::Result<membership::HomeRights::Reading> home = rights_here->HomeReading();
  if (!home.ok()) return;
  std::vector<std::string> gone;
  const std::map<std::string, Want> wanted = Wanted(access, doc, gone);
  std::map<std::string, RealmSent> sent = access.sent;
  Invite(vault, person, realm, *home->doc, doc, wanted, sent);
  Withdraw(vault, person, realm, *home->doc, doc, wanted, sent);
  if (gone.empty() && SameSent(sent, access.sent)) return;
  base::Result<void> recorded = EditRealmAccess(vault, [&](RealmAccess& a) {
    // Only the dead ids are erased from the stored groups, not the whole map replaced. A group
    // dropped here has to be admitted anew to count again.
    for (const std::string& id : gone) a.groups.erase(id);
    a.sent = sent;
    return true;
  });
  if (!recorded.ok()) {
    base::Logf("[sync] realm: recording whom {} invited: {}", VaultLabel(vault),
               recorded.error().Text());
  }
}

}  // namespace tavry
