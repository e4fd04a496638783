/*
 * Invites a person of the organisation into a vault by making a join link, sealing its secret part
 * and posting it to the home node. The inbox is chosen before the link is made, so a person who
 * cannot be reached leaves no link behind. Once the link exists, a failure to seal or post
 * withdraws it. The invitation is recorded in the vault's access setting only after the delivery
 * succeeded.
 */
#include "tavry/host/realm_deliveries.h"

#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/vault/home_rights.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_vault_people.h"
#include "vsync/realm/realm_grant.h"

namespace tavry {
namespace {

// Where a delivery to the person goes, and when its link must be redeemed by (0: the link
// maker's default).
struct Inbox {
  // The node files the delivery under the address, and the content is sealed to the box. Both have
  // to come from the same pair, the member's or the invitation's.
  vsync::PubKey address{};
  vsync::PubKey box{};
  int64_t redeem_by = 0;
};

// The member pair wins when both of its keys are known; with only one, the invitation pair is
// tried. That box closes at its end time exactly: with invite_until 1000, a call at 999 gets the
// inbox and a call at 1000 gets none.
std::optional<Inbox> InboxOf(const vsync::RealmPerson& to, int64_t now) {
  if (!orgs::Unknown(to.member_key) && !orgs::Unknown(to.box)) {
    return Inbox{to.member_key, to.box, 0};
  }
  if (orgs::Unknown(to.invite_box) || orgs::Unknown(to.invite_seal) || now >= to.invite_until) {
    return std::nullopt;
  }
  return Inbox{to.invite_box, to.invite_seal, to.invite_until};
}

std::string SelfName(reconcile::Coordinator& vault) {
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  return home == nullptr ? "" : home->Names().Self();
}

}  // namespace

joinlinks::VaultJoinLinks RealmLinks(reconcile::Coordinator& vault,
                                     const std::shared_ptr<reconcile::PersonContext>& person) {
  joinlinks::JoinLinkOptions options;
  options.person = person;
  return joinlinks::VaultJoinLinks(vault, std::move(options));
}

base::Result<std::string> DeliverToRealmPerson(
    reconcile::Coordinator& vault, const std::shared_ptr<reconcile::PersonContext>& person,
    const std::string& role, const orgs::RealmManager& manager, const vsync::RealmPerson& to) {
  std::optional<Inbox> inbox = InboxOf(to, base::NowUnixMillis());
  if (!inbox) return base::Error::New(kNotSyncedYet);
  joinlinks::VaultJoinLinks links = RealmLinks(vault, person);
  // For an invitation box the link carries the box's own end time as its deadline.
  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
                         links.CreateVaultJoinLinkFor("", to.name, "", role, inbox->redeem_by));
  vsync::RealmDelivery delivery{.kind = "",
                                .vault = base::Hex(vault.VaultId()),
                                .vault_name = VaultLabel(vault),
                                .fragment = link.fragment,
                                .role = role,
                                .from = SelfName(vault),
                                .at = base::NowUnixMillis()};
  base::Result<std::vector<uint8_t>> sealed =
      vsync::SealRealmDelivery(inbox->box, std::move(delivery));
  // Collects a failure of either step, so that sealing and posting share the one withdrawal below.
  base::Result<void> sent = base::Ok();
  if (!sealed.ok()) {
    sent = sealed.error();
  } else {
    base::Result<cloudproto::BlobResp> answer =
        manager.ListCall(manager.home(), "list-deliver", inbox->address,
                         [&](cloudproto::BlobReq& req) { req.delivery = *sealed; });
    if (!answer.ok()) sent = answer.error();
  }
  // The link was already made, so it is withdrawn before returning. The result of the withdrawal
  // is ignored, and the caller gets the delivery's error.
  if (!sent.ok()) {
    (void)links.CancelVaultInvite(link.id);
    return base::Error::Wrap("delivering the invitation: ", sent.error());
  }
  return link.id;
}

base::Result<void> AddRealmPersonToVault(reconcile::Coordinator& vault,
                                         const std::shared_ptr<reconcile::PersonContext>& person,
                                         const std::string& invite, const std::string& role) {
  std::optional<VaultRealm> realm = VaultRealmManager(vault, *person);
  if (!realm) return base::Error::New(kNotManagedHere);
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, realm->manager.ReadDoc());
  auto it = doc.doc.people.find(invite);
  // A removed person can still have an entry in the document, so finding the invite id is not
  // enough.
  if (it == doc.doc.people.end() || it->second.Removed()) return base::Error::New(kNotOnPlan);
  TAVRY_ASSIGN_OR_RETURN(std::string link,
                         DeliverToRealmPerson(vault, person, role, realm->manager, it->second));
  const RealmSent sent{
      .at = base::NowUnixMillis(), .user = it->second.user, .link = link, .role = role, .via = {}};
  // An error from this edit comes after the delivery, when the invitation is already in the inbox.
  return EditRealmAccess(vault, [&](RealmAccess& a) {
    // Replaces any earlier record for the same invite id, so only the latest invitation is kept.
    a.sent[invite] = sent;
    return true;
  });
}

}  // namespace tavry
