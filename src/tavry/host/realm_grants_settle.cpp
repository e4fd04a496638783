/*
 * Applies the access an organisation granted its people to one vault and records what was applied.
 * SettleRealmGrants works on a copy of the vault's `sent` invitations: it first withdraws those of
 * removed people, then passes every due grant to GrantHere, which leaves people without a user key
 * to GrantBeforeJoining. Both return true for applied, false for a grant that has to wait, and an
 * error for a failure; only an applied grant has its time noted. The noted times and the changed
 * copy are written together in one edit at the end.
 */
#include "tavry/host/realm_grants_settle.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "membership/rights/roles.h"
#include "membership/vault/home_rights.h"
#include "people/home_member_role.h"
#include "people/roster.h"
#include "tavry/host/realm_deliveries.h"
#include "tavry/host/realm_register.h"

namespace tavry {
namespace {

namespace rights = membership::rights;

// Folds an absent HomeRights, a failed read and a null document into nullopt, so that callers may
// dereference `doc` without a check of their own.
std::optional<membership::HomeRights::Reading> HomeNow(reconcile::Coordinator& vault) {
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr) return std::nullopt;
  base::Result<membership::HomeRights::Reading> read = home->HomeReading();
  if (!read.ok() || read->doc == nullptr) return std::nullopt;
  return *read;
}

// The invitation recorded for `invite`, when it has a link.
const RealmSent* LinkFor(const std::map<std::string, RealmSent>& sent, const std::string& invite) {
  // The pointer aims into `sent`. Other insertions leave it valid, but erasing this entry ends it,
  // so callers use the link before they erase.
  auto it = sent.find(invite);
  return it == sent.end() || it->second.link.empty() ? nullptr : &it->second;
}

}  // namespace

std::string GrantWord(const std::string& role) {
  if (role == rights::kReader) return "read";
  if (role == rights::kWriter) return "write";
  return role.empty() ? "no access" : role;
}

void GrantStep::CancelForWithdrawn() {
  for (auto it = sent.begin(); it != sent.end();) {
    auto p = doc.people.find(it->first);
    // An entry goes only if its person is on record as removed, never got a user key, and the
    // invitation was sent without one and has a link. Somebody absent from the document keeps
    // theirs.
    if (p == doc.people.end() || !p->second.Removed() || !p->second.user.empty() ||
        !it->second.user.empty() || it->second.link.empty()) {
      ++it;
      continue;
    }
    if (base::Result<void> back = RealmLinks(vault, person).CancelVaultInvite(it->second.link);
        !back.ok()) {
      base::Logf("[sync] realm: taking back {}'s invitation into {}: {}",
                 PersonLabel(p->second.name), VaultLabel(vault), back.error().Text());
      // Keeping the entry after a failed cancel keeps the link, so the next upkeep can try again.
      ++it;
      continue;
    }
    it = sent.erase(it);
  }
}

// Works for somebody with no user key yet, who therefore cannot be looked up among the members:
// only the invitation can be made, replaced or withdrawn. The new one goes to the box of their
// organisation invitation, so it needs that invitation's keys and time.
base::Result<bool> GrantStep::GrantBeforeJoining(const std::string& role,
                                                 const vsync::RealmPerson& p) {
  const RealmSent* invited = LinkFor(sent, p.invite);
  if (role.empty()) {
    if (invited != nullptr) (void)RealmLinks(vault, person).CancelVaultInvite(invited->link);
    sent.erase(p.invite);
    return true;
  }
  // Tested before the deadline: an invitation already left at this role counts as applied even
  // once `invite_until` has passed.
  if (invited != nullptr && invited->role == role) return true;
  const int64_t now = base::NowUnixMillis();
  // False leaves the grant due without a failure. The bound is exclusive: with `invite_until` at
  // 1000, a run at 999 delivers and one at 1000 waits.
  if (orgs::Unknown(p.invite_box) || orgs::Unknown(p.invite_seal) || now >= p.invite_until) {
    return false;
  }
  if (invited != nullptr) (void)RealmLinks(vault, person).CancelVaultInvite(invited->link);
  TAVRY_ASSIGN_OR_RETURN(std::string link,
                         DeliverToRealmPerson(vault, person, role, realm.manager, p));
  // The empty `user` marks an invitation sent before joining, which CancelForWithdrawn looks for.
  // The empty `via` marks it as no group's, so the group step does not withdraw it.
  sent[p.invite] = RealmSent{.at = now, .user = "", .link = link, .role = role, .via = {}};
  base::Logf("[sync] realm: left an invitation into {} to {} in {}'s invitation", VaultLabel(vault),
             GrantWord(role), PersonLabel(p.name));
  return true;
}

// The order of the tests matters: this device's own member and anyone at admin or above are passed
// over before any role is compared, and true is returned for them. Their grant is thereby recorded
// as applied, so it does not take effect later if the vault lowers the admin.
base::Result<bool> GrantStep::GrantHere(const rights::Membership& home, const std::string& role,
                                        const vsync::RealmPerson& p) {
  if (!p.member.empty() && p.member == realm.manager.mine().member) return true;
  if (p.user.empty()) return GrantBeforeJoining(role, p);
  const std::optional<std::string> here = PersonRoleHere(home, p.user);
  const RealmSent* invited = here ? nullptr : LinkFor(sent, p.invite);
  if (here && rights::Rank(*here) >= rights::Rank(rights::kAdmin)) return true;
  if (role.empty()) {
    if (!here) {
      if (invited != nullptr) (void)RealmLinks(vault, person).CancelVaultInvite(invited->link);
      sent.erase(p.invite);
      return true;
    }
    // Taking access away must not undo an admitted group: while one that is not deleted lists the
    // person, they keep their present role and the grant counts as applied.
    for (const auto& [id, at] : groups) {
      auto g = doc.groups.find(id);
      if (g != doc.groups.end() && !g->second.deleted &&
          std::find(g->second.people.begin(), g->second.people.end(), p.invite) !=
              g->second.people.end()) {
        return true;  // an admitted group holds them
      }
    }
    TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> failed,
                           membership::Roster(vault).RemovePersonEverywhere(p.user));
    // The list names the places the person could not be removed from. Any entry makes this an
    // error, so the grant stays due and the removal is repeated.
    if (!failed.empty())
      return base::Error::New(fmt::format("still in {}", fmt::join(failed, ", ")));
    sent.erase(p.invite);
    base::Logf("[sync] realm: {} is out of {}, as the plan set", PersonLabel(p.name),
               VaultLabel(vault));
    return true;
  }
  if (!here) {
    if (invited != nullptr && invited->role == role) return true;
    // Tested before the old invitation is cancelled, so a person whose keys are not known yet
    // keeps the invitation they have.
    if (orgs::Unknown(p.member_key) || orgs::Unknown(p.box)) return false;
    if (invited != nullptr) (void)RealmLinks(vault, person).CancelVaultInvite(invited->link);
    TAVRY_ASSIGN_OR_RETURN(std::string link,
                           DeliverToRealmPerson(vault, person, role, realm.manager, p));
    sent[p.invite] = RealmSent{
        .at = base::NowUnixMillis(), .user = p.user, .link = link, .role = role, .via = {}};
    base::Logf("[sync] realm: invited {} into {} to {}, as the plan set", PersonLabel(p.name),
               VaultLabel(vault), GrantWord(role));
    return true;
  }
  if (*here == role) return true;
  // One person can have several member entries, and `here` is only the highest role among them.
  // With entries at "writer" and "reader" and a grant of "reader", just the first is changed. If a
  // change fails midway, the retry skips the entries already at the role.
  for (const auto& [id, m] : home.members) {
    if (rights::PersonKeyOf(m) != p.user || !m.Active() || !m.origin.empty() || m.role == role) {
      continue;
    }
    TAVRY_RETURN_IF_ERROR(membership::SetHomeMemberRole(vault, id, role));
  }
  base::Logf("[sync] realm: {} {} in {}, as the plan set", PersonLabel(p.name), GrantWord(role),
             VaultLabel(vault));
  return true;
}

bool SettleRealmGrants(reconcile::Coordinator& vault,
                       const std::shared_ptr<reconcile::PersonContext>& person,
                       const VaultRealm& realm, const vsync::RealmDoc& doc) {
  const std::string id = base::Hex(vault.VaultId());
  const RealmAccess access = RealmAccessNow(vault);
  std::optional<membership::HomeRights::Reading> home = HomeNow(vault);
  if (!home) return false;
  std::map<std::string, RealmSent> sent = access.sent;
  GrantStep step{vault, person, realm, doc, access.groups, sent};
  step.CancelForWithdrawn();
  bool settled = true;
  std::map<std::string, int64_t> noted;
  // The people map is ordered by invite id, the order grants are applied in.
  for (const auto& [invite, p] : doc.people) {
    auto grant = p.vaults.find(id);
    if (p.Removed() || grant == p.vaults.end()) continue;
    auto done = access.granted.find(invite);
    // An applied time of 100 skips a grant stamped 100 and lets one stamped 101 through.
    if (done != access.granted.end() && done->second >= grant->second.at) continue;
    base::Result<bool> applied = step.GrantHere(*home->doc, grant->second.role, p);
    if (!applied.ok()) {
      base::Logf("[sync] realm: giving {} {} in {}: {}", PersonLabel(p.name),
                 GrantWord(grant->second.role), VaultLabel(vault), applied.error().Text());
      settled = false;
      continue;
    }
    if (!*applied) continue;
    noted[invite] = grant->second.at;
    // The grant may have changed the members, and the next person must be judged by the new state.
    home = HomeNow(vault);
    if (!home) return false;
  }
  // Withdrawn invitations alone are reason enough to write, even when no grant was applied.
  if (noted.empty() && SameSent(sent, access.sent)) return settled;
  base::Result<void> recorded = EditRealmAccess(vault, [&](RealmAccess& a) {
    for (const auto& [invite, at] : noted) a.granted[invite] = at;
    a.sent = sent;
    return true;
  });
  if (!recorded.ok()) {
    base::Logf("[sync] realm: recording the access {} gave: {}", VaultLabel(vault),
               recorded.error().Text());
    return false;
  }
  return settled;
}

}  // namespace tavry
