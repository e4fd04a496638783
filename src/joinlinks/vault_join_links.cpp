/*
 * Creates and withdraws links that admit somebody to the whole vault. Creation runs all its
 * refusals first, then rotates the home key if nobody but owners was ever recorded, signs a grant,
 * records the invitation in the home document and last places the envelope at the node. That order
 * matters: the envelope must carry the rotated key, and the invitation must exist before anybody
 * can redeem the link. One random link id ties the grant, the invitation and the envelope
 * together, and withdrawing uses it to find the last two. Creation falls back on the same
 * withdrawal when the envelope cannot be placed.
 */
#include "joinlinks/vault_join_links.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/quote.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "envelopes/vault_link_body.h"
#include "identity/founder_trust.h"
#include "identity/home_chain.h"
#include "keygen/home_keys.h"
#include "membership/rights/person_keys.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "orgs/chain_carry.h"
#include "people/roster.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::joinlinks {
namespace {

constexpr int kAdmitsOthers = 4;  // admin and above
constexpr std::chrono::milliseconds kSlowCreation{1000};

base::Error Refusal(std::string_view text) { return base::Error::New(std::string(text)); }

// The role of `self`'s current member entry when it may admit others: the document names a
// 32-byte founder and `self`'s chain of certificates verifies from it.
std::optional<std::string> InvitingRole(const crdt::Reader& doc, const vsync::VaultID& vault,
                                        const std::string& self) {
  // The certificate chain is checked last, after the founder's size, the member entry and the rank
  // have passed.
  if (notedoc::Founder(doc).size() != 32) return std::nullopt;
  const notedoc::MemberMap members = notedoc::Members(doc);
  auto it = members.find(self);
  if (it == members.end() || !it->second.Active() ||
      notedoc::Rank(it->second.role) < kAdmitsOthers ||
      !identity::HomeChainValid(doc, vault, self)) {
    return std::nullopt;
  }
  return it->second.role;
}

}  // namespace

// One recorded invitation, even a revoked one, makes this false for good, which is why only the
// first link rotates the key. If creation fails after the rotation but before the invitation is
// recorded, this stays true and the next try rotates again.
bool HomeHasNoMembersButOwners(const crdt::Reader& doc) {
  for (const auto& [id, m] : notedoc::RawMembers(doc)) {
    if (m.role != "owner") return false;
  }
  return notedoc::Invites(doc).empty();
}

VaultJoinLinks::VaultJoinLinks(reconcile::Coordinator& vault, JoinLinkOptions options)
    : vault_(vault), options_(std::move(options)) {}

// Answers for inviting in general. Create repeats the check and also compares the wanted role, so
// true here does not mean that each role will be accepted.
bool VaultJoinLinks::MayInviteHere() {
  const auto& identity = membership::HomeRights::Of(vault_)->Identity();
  if (identity == nullptr) return false;
  auto doc = vault_.records().PeekManifest();
  return doc.ok() && InvitingRole(**doc, vault_.VaultId(), identity->user.id.Hex()).has_value();
}

base::Result<envelopes::ShareLink> VaultJoinLinks::CreateVaultJoinLinkFor(const std::string& person,
                                                                          const std::string& label,
                                                                          std::string_view password,
                                                                          const std::string& role,
                                                                          int64_t redeem_by) {
  if (vault_.sync().cloud().CloudURL().empty()) return envelopes::ErrNoNode;
  // Create dereferences the identity without testing it, so this check has to come first.
  if (membership::HomeRights::Of(vault_)->Identity() == nullptr) {
    return Refusal(membership::kNoSigningKey);
  }
  // Rank 0 stands for an unknown name, and names are case-sensitive: "Owner" is refused where
  // "owner" passes.
  if (notedoc::Rank(role) == 0) {
    return base::Error::New(fmt::format("{} is not a role", base::Quote(role)));
  }
  // Settled once here, so the grant, the invitation and the returned link carry the same deadline.
  // A value of 0 becomes now plus 259,200,000 ms.
  if (redeem_by <= 0) redeem_by = base::NowUnixMillis() + kDefaultLinkLifeMs;
  reconcile::StageTimer timer =
      options_.clock ? reconcile::StageTimer(options_.clock) : reconcile::StageTimer();
  base::Result<envelopes::ShareLink> made = Create(person, label, password, role, redeem_by, timer);
  // Looks at the time alone, so a slow creation that failed is logged too. Exactly 1000 ms is not
  // logged.
  if (timer.Elapsed() > kSlowCreation) {
    base::Logf("[links] a vault link took {}ms: {}", timer.Elapsed().count(), timer.String());
  }
  return made;
}

base::Result<envelopes::ShareLink> VaultJoinLinks::Create(
    const std::string& person, const std::string& label, std::string_view password,
    const std::string& role, int64_t redeem_by, reconcile::StageTimer& timer) {
  membership::HomeRights& rights = *membership::HomeRights::Of(vault_);
  const vident::User& self = rights.Identity()->user;
  const std::string self_id = self.id.Hex();
  const vsync::VaultID vault_id = vault_.VaultId();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc, vault_.records().PeekManifest());
  timer.Mark("manifest");

  // An equal rank passes: an admin may invite an admin, but not an owner.
  std::optional<std::string> own = InvitingRole(*doc, vault_id, self_id);
  if (!own || notedoc::Rank(*own) < notedoc::Rank(role)) {
    return Refusal(membership::kNotAboveOwnRole);
  }
  if (options_.person) orgs::CarryRealmChain(vault_, *options_.person);
  timer.Mark("chain");

  // Both refusals come before the rotation, so an invitation refused here leaves the home key's
  // generation as it was.
  if (!person.empty()) {
    TAVRY_ASSIGN_OR_RETURN(membership::HomeRights::Reading reading, rights.HomeReading());
    if (!membership::rights::HomeKnowsPerson(*reading.doc, *reading.table, person)) {
      return base::Error::New(membership::kNotOnRoster);
    }
    if (!membership::rights::PersonKeys(*reading.table, person).empty()) {
      return Refusal(kStillHoldsKey);
    }
  }
  // Must come before VaultLinkBody, which puts the current home key in the envelope; rotating
  // later would hand the newcomer the old key.
  if (HomeHasNoMembersButOwners(*doc)) TAVRY_RETURN_IF_ERROR(ReadyForFirstMember(timer));

  vsync::LinkGrant grant{.admitter = self.id.bytes,
                         .role = role,
                         .redeem_by = redeem_by,
                         .link = {},
                         .person = person,
                         .sig = {}};
  // The id is filled in before signing, because the signed grant is what the envelope carries and
  // its id also names the invitation.
  base::RandomBytes(grant.link.bytes);
  TAVRY_ASSIGN_OR_RETURN(grant, vsync::SignLinkGrant(self.sign_priv.span(), vault_id, grant));
  TAVRY_ASSIGN_OR_RETURN(notedoc::ByteString founder,
                         identity::FounderToHandOn(vault_, self_id, vault_id));
  const vsync::LinkBody body =
      envelopes::VaultLinkBody(vault_, grant, std::vector<uint8_t>(founder.begin(), founder.end()));
  envelopes::ShareLink link;
  link.id = grant.link.String();
  link.scope = base::Hex(vault_id);
  link.role = role;
  link.redeem_by = redeem_by;
  link.vault = true;
  link.person = person;

  const int64_t now = base::NowUnixMillis();
  // Nothing has gone to the node yet, so a failure here needs no clean-up.
  base::Result<bool> recorded =
      rights.EditStatements(std::nullopt, [&](crdt::Doc& d) -> base::Result<bool> {
        return notedoc::PutInvite(d, link.id, role, self_id, now, redeem_by, person);
      });
  if (!recorded.ok()) {
    return base::Error::Wrap("the invitation could not be recorded: ", recorded.error());
  }
  timer.Mark("record");
  // A roster person is labeled under their own id, an open invitation under its link id. A failed
  // label does not fail the link.
  Label(person.empty() ? link.id : person, label);

  // Having no envelope service is turned into a failed mint, so that the withdrawal below covers
  // both cases.
  envelopes::LinkEnvelopes* envelopes = envelopes::LinkEnvelopes::Of(vault_);
  base::Result<std::string> minted = envelopes == nullptr
                                         ? base::Result<std::string>(envelopes::ErrNoNode)
                                         : envelopes->MintEnvelope(password, body);
  if (!minted.ok()) {
    // A link that never reached the node opens nothing: its invitation, already recorded so
    // that an early redemption finds it, is withdrawn rather than left listed as if it were out.
    if (base::Result<void> withdrawn = CancelVaultInvite(link.id); !withdrawn.ok()) {
      base::Logf("[links] an invitation that did not reach the node could not be withdrawn: {}",
                 withdrawn.error().Text());
    }
    // The caller gets the reason the envelope failed, even when the withdrawal failed as well.
    return minted.error();
  }
  // The fragment has to be set before LinkURL, since the address ends with it.
  link.fragment = *std::move(minted);
  timer.Mark("envelope at the node");
  link.url = link.LinkURL(vault_.sync().cloud().CloudURL());
  return link;
}

base::Result<void> VaultJoinLinks::ReadyForFirstMember(reconcile::StageTimer& timer) {
  // The lambda bounds the key lock, which is released before the error is wrapped. The first mark
  // falls right after the lock is taken, so waiting for it and rotating are timed apart.
  base::Result<void> rotated = [&]() -> base::Result<void> {
    auto held = vault_.sync_lock().Exclude();
    timer.Mark("waited for the keys");
    keygen::HomeKeys* keys = keygen::HomeKeys::Of(vault_);
    if (keys == nullptr) return base::Error::New("this vault cannot rotate its key here");
    return keys->RotateHomeGeneration();
  }();
  if (!rotated.ok()) {
    return base::Error::Wrap("the vault could not be readied for its first member: ",
                             rotated.error());
  }
  timer.Mark("rotate");
  return base::Ok();
}

void VaultJoinLinks::Label(const std::string& subject, const std::string& label) {
  if (label.empty()) return;
  membership::HomeRights& rights = *membership::HomeRights::Of(vault_);
  base::Result<void> named = membership::ScopeNaming(vault_, rights.Names(), rights.Identity())
                                 .NameInScope(base::Hex(vault_.VaultId()), subject, label);
  if (!named.ok()) {
    base::Logf("[links] the invitation was made but could not be labeled {}: {}",
               base::Quote(label), named.error().Text());
  }
}

// The invitation and the envelope are handled separately: an id without an invitation skips the
// document, yet its envelope is still dropped if the id parses.
base::Result<void> VaultJoinLinks::CancelVaultInvite(const std::string& link) {
  membership::HomeRights& rights = *membership::HomeRights::Of(vault_);
  if (rights.Identity() == nullptr) return Refusal(membership::kNoSigningKey);
  const std::string self_id = rights.Identity()->user.id.Hex();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc, vault_.records().PeekManifest());
  const std::map<std::string, notedoc::Invite> invites = notedoc::Invites(*doc);
  auto invite = invites.find(link);
  // The maker is recognised by id alone and so may withdraw even after losing the rank to invite.
  // Anybody else must pass InvitingRole.
  if (invite != invites.end()) {
    // A revocation carries no signature of its own, so who may stamp one is checked here.
    if (invite->second.by != self_id && !InvitingRole(*doc, vault_.VaultId(), self_id)) {
      return Refusal(kMayNotWithdraw);
    }
    const int64_t now = base::NowUnixMillis();
    // The revocation goes first; if it fails, the envelope is left in place and the caller sees
    // the error.
    base::Result<bool> revoked = rights.EditStatements(
        std::nullopt, [&](crdt::Doc& d) { return notedoc::RevokeInvite(d, link, now); });
    if (!revoked.ok()) return revoked.error();
  }
  if (std::optional<vsync::LinkID> id = vsync::ParseLinkID(link)) {
    if (envelopes::LinkEnvelopes* envelopes = envelopes::LinkEnvelopes::Of(vault_)) {
      envelopes->DropEnvelope(*id);
    }
  }
  return base::Ok();
}

}  // namespace tavry::joinlinks
