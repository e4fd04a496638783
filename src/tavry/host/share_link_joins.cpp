/*
 * Turns an opened share link into a vault or a set of shared notes in two steps. Preview decides
 * the link's kind from its body and stores it in a slot, the open vault's own or else the
 * device's; Accept, Join, JoinVault and Decline begin from that stored link, so a preview must
 * come first. Limited links end in TakeInto, which adopts, fetches and redeems inside the copy,
 * while whole-vault links are prepared on disk before the vault is opened. Steps that write come
 * after the checks on the link's kind and on a named folder.
 */
#include "tavry/host/share_link_joins.h"

#include <utility>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "joinlinks/vault_replica.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "sharelinks/link_takeup.h"
#include "sharing/limited_copy.h"
#include "sharing/limited_replica.h"
#include "tavry/config/settings.h"
#include "tavry/host/errors.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/vault_lookup.h"
#include "tavry/host/vault_service.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {
namespace {

// Shared by both preview paths, so an expired link gives the same error whatever its kind.
base::Result<void> CheckNotExpired(const vsync::LinkBody& body) {
  if (sharing::LinkExpired(body)) return vsync::ErrLinkExpired;
  return base::Ok();
}

// The folder a new copy of the link's vault would take: "" when none can be found.
std::string NewFolderFor(const vsync::LinkBody& body) {
  // A failure here becomes an empty proposal rather than an error, so the preview still succeeds
  // and the join picks its own folder later.
  base::Result<std::string> path = UniqueVaultPath(body.name);
  return path.ok() ? *path : std::string();
}

// A folder the person named for a join: refused when it exists and holds anything, so that a join
// never writes a vault in among other files.
base::Result<void> CheckJoinFolder(const std::string& folder) {
  // A folder that does not exist yet passes, because creating the vault makes it. Any other read
  // failure is returned, so a path that cannot be listed is refused rather than taken as empty.
  base::Result<std::vector<std::string>> names = base::ReadDirNames(folder);
  if (!names.ok()) return base::Is(names.error(), base::ErrNotExist) ? base::Ok() : names.error();
  if (!names->empty()) return base::Error::New(folder + " is not empty");
  return base::Ok();
}

// Leaves `vault` and `limited` unset. Accept and Decline read that as a share adopted into the
// open vault; Preview fills in one of the two for the other kinds.
PreviewedLink Previewed(const std::string& fragment, const vsync::LinkBody& body) {
  PreviewedLink link;
  link.fragment = fragment;
  link.scope = body.scope;
  link.grant = body.grant;
  return link;
}

// Adoption, fetch and redemption in a vault that does not hold the link's scope yet.
base::Result<void> TakeUp(reconcile::Coordinator& c, const std::string& fragment,
                          const std::string& name, const vsync::LinkBody& body) {
  // Adoption has to come first, since the redemption works on an adopted link.
  sharelinks::LinkTakeUp take(c);
  TAVRY_RETURN_IF_ERROR(take.AdoptOpenedLink(fragment, body));
  // A failed fetch does not stop the join: the redemption below still runs, and only its error or
  // the adoption's reaches the caller.
  if (auto fetched = take.FetchLink(body.scope, body.grant.link); !fetched.ok()) {
    base::Logf("[links] the share's contents have not arrived yet: {}", fetched.error().Text());
  }
  base::Result<sharelinks::LinkTakeUp::Redeemed> redeemed =
      take.RedeemAdopted(std::string(base::TrimSpace(name)), body.scope, body.grant);
  if (!redeemed.ok()) return redeemed.error();
  return base::Ok();
}

}  // namespace

// Matches by substring, so text wrapped around a known message does not hide it: "join: vsync:
// wrong password for this link" still gives "password". The texts must stay in step with the
// messages they are matched against, or the kind falls to "other". The answer views a string
// literal and stays valid after the call.
std::string_view ShareLinkErrorKind(std::string_view error) {
  // In this order: an expired link is worth telling even when its password was wrong too.
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"vsync: this link has expired", "expired"},
      {"vsync: wrong password for this link", "password"},
      {"vsync: not a usable share link", "malformed"},
      {"could not reach the sync node", "unreachable"},
  };
  for (const auto& [text, kind] : kKinds) {
    if (error.find(text) != std::string_view::npos) return kind;
  }
  return "other";
}

// Key rings hold the vault id as hex text, so the id is converted once and compared as a string.
// The files are read from disk on each call, which finds copies that are not open at the moment.
std::string FindLimitedVaultFor(const vsync::VaultID& vault) {
  const std::string want = base::Hex(vault);
  for (const std::string& folder : RecentVaults()) {
    auto bytes = base::ReadFile(base::JoinPath({folder, ".tavry", "keyring.json"}));
    if (!bytes.ok()) continue;
    auto file = vsync::ParseKeyring(*bytes);
    if (file.ok() && file->limited_to == want) return folder;
  }
  return "";
}

// Null means the call has no vault open, and the callers then fall back to the device's slot.
PreviewSlot* ShareLinkJoins::VaultSlot(const HostCall& call) const {
  RuntimePtr rt = host_.Rt(call);
  return rt ? &rt->preview() : nullptr;
}

void ShareLinkJoins::Remember(const HostCall& call, PreviewedLink link) {
  PreviewSlot* slot = VaultSlot(call);
  (slot != nullptr ? *slot : device_).Put(std::move(link));
}

// Both slots are handed over, so a link previewed before a vault was open can still be looked for
// in the device's slot.
base::Result<PreviewedLink> ShareLinkJoins::Take(const HostCall& call, std::string_view fragment) {
  // The runtime is held for the call, so its slot outlives the taking.
  RuntimePtr rt = host_.Rt(call);
  return TakePreview(rt ? &rt->preview() : nullptr, device_, fragment);
}

base::Result<membership::ShareInvitation> ShareLinkJoins::Preview(const HostCall& call,
                                                                  const std::string& fragment,
                                                                  const std::string& password) {
  // With a vault open the link is opened through its envelopes; without one, or when the
  // coordinator has none, the node in the settings is asked directly. Both ways give the same kind
  // of body, so the rest does not care which was used.
  std::shared_ptr<reconcile::Coordinator> c = host_.CoordinatorOf(call);
  envelopes::LinkEnvelopes* envelopes = c ? envelopes::LinkEnvelopes::Of(*c) : nullptr;
  TAVRY_ASSIGN_OR_RETURN(vsync::LinkBody body,
                         envelopes != nullptr
                             ? envelopes->OpenLinkFully(fragment, password)
                             : envelopes::OpenLinkAt(fragment, password, CloudUrl()));
  // Neither kind set means a share into a vault already open, which has its own path because it
  // needs a coordinator.
  if (!body.vault && !body.limited) return PreviewShare(call, fragment, body);
  TAVRY_RETURN_IF_ERROR(CheckNotExpired(body));
  PreviewedLink link = Previewed(fragment, body);
  membership::ShareInvitation invitation;
  if (body.vault) {
    // The whole body is kept, so the later join can prepare a replica without asking for the
    // password again.
    link.vault = body;
    invitation = membership::DescribeVaultLink(body);
    // For a whole-vault link the scope itself is the vault's id. A limited link is looked up by
    // `vault_id` instead, because one copy can take several scopes of the same vault.
    invitation.proposed_path = FindVaultByID(body.scope);
  } else {
    link.limited = body;
    invitation = membership::DescribeLimitedLink(body);
    invitation.proposed_path = FindLimitedVaultFor(body.vault_id);
  }
  // A folder already held here wins; a new name is proposed only when neither lookup found one.
  if (invitation.proposed_path.empty()) invitation.proposed_path = NewFolderFor(body);
  invitation.path_choosable = true;
  // Last, so that an error above leaves nothing remembered.
  Remember(call, std::move(link));
  return invitation;
}

base::Result<membership::ShareInvitation> ShareLinkJoins::PreviewShare(
    const HostCall& call, const std::string& fragment, const vsync::LinkBody& body) {
  std::shared_ptr<reconcile::Coordinator> c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(kOpenVaultFirst);
  // Before adopting: a link refused here is never remembered, so nothing could forget its key.
  TAVRY_RETURN_IF_ERROR(CheckNotExpired(body));
  sharelinks::LinkTakeUp take(*c);
  TAVRY_RETURN_IF_ERROR(take.AdoptOpenedLink(fragment, body));
  if (auto fetched = take.FetchLink(body.scope, body.grant.link); !fetched.ok()) {
    base::Logf("[links] previewing a link whose contents have not arrived: {}",
               fetched.error().Text());
  }
  // Supplies the names used to describe the share.
  membership::HomeRights* rights = membership::HomeRights::Of(*c);
  if (rights == nullptr) return ErrNoDeviceSync;
  Remember(call, Previewed(fragment, body));
  return membership::DescribeLink(*c, rights->Names(), body.scope, body.grant);
}

base::Result<std::vector<sharing::SharedNote>> ShareLinkJoins::Accept(const HostCall& call,
                                                                      const std::string& fragment,
                                                                      const std::string& name) {
  // Checked before the link is taken, so a call without a coordinator can be repeated once there
  // is one.
  std::shared_ptr<reconcile::Coordinator> c = host_.CoordinatorOf(call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(PreviewedLink link, Take(call, fragment));
  // Such a link was never adopted here: redeeming it would sign this person into a scope whose
  // membership document this vault does not hold.
  if (link.vault || link.limited) return base::Error::New(kJoinInstead);
  sharelinks::LinkTakeUp take(*c);
  TAVRY_ASSIGN_OR_RETURN(
      sharelinks::LinkTakeUp::Redeemed joined,
      take.RedeemAdopted(std::string(base::TrimSpace(name)), link.scope, link.grant));
  // Unlike in the preview, a failed fetch is an error here, because the answer is built from what
  // has arrived. The redemption has been made by then.
  TAVRY_RETURN_IF_ERROR(take.FetchLink(joined.scope, joined.link));
  const std::string scope = base::Hex(joined.scope);
  std::vector<sharing::SharedNote> notes;
  // The list covers every share in this vault, so it is narrowed to the scope just joined.
  for (sharing::SharedNote& n : sharing::SharedWithMe(*c).Notes()) {
    if (n.scope == scope) notes.push_back(std::move(n));
  }
  if (notes.empty()) return base::Error::New(kNothingArrivedYet);
  return notes;
}

base::Result<VaultInfo> ShareLinkJoins::Join(const HostCall& call, const std::string& fragment,
                                             const std::string& name, const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(PreviewedLink link, Take(call, fragment));
  if (!link.limited) return base::Error::New(kNotLimitedLink);
  const vsync::LinkBody& body = *link.limited;
  // Looked up before the named folder is examined: when a copy exists, `folder` is ignored, even
  // if it is not empty.
  if (std::string held = FindLimitedVaultFor(body.vault_id); !held.empty()) {
    return IntoLimited(call, held, fragment, name, body);
  }
  std::string dest(base::TrimSpace(folder));
  TAVRY_RETURN_IF_ERROR(CheckJoinFolder(dest));
  // A name of blanks only counts as none, since the trimming above leaves it empty.
  if (dest.empty()) {
    TAVRY_ASSIGN_OR_RETURN(dest, UniqueVaultPath(body.name));
  }
  return IntoNewCopy(call, dest, fragment, name, body);
}

base::Result<VaultInfo> ShareLinkJoins::IntoLimited(const HostCall& call, const std::string& folder,
                                                    const std::string& fragment,
                                                    const std::string& name,
                                                    const vsync::LinkBody& body) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, host_.opening().OpenPath(call, folder));
  return TakeInto(rt, fragment, name, body);
}

base::Result<VaultInfo> ShareLinkJoins::IntoNewCopy(const HostCall& call, const std::string& folder,
                                                    const std::string& fragment,
                                                    const std::string& name,
                                                    const vsync::LinkBody& body) {
  // The order matters: the folder is created, the replica is written from the link, the vault is
  // claimed, and only then is it opened, so the runtime starts on prepared files. The claim is
  // moved into the runtime, which holds it from there on.
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v,
                         vault::Vault::Create(folder, VaultOpening::VaultOptions(folder)));
  TAVRY_RETURN_IF_ERROR(sharing::PrepareLimitedReplica(v->Root(), body));
  TAVRY_ASSIGN_OR_RETURN(reconcile::Hold hold, VaultOpening::ClaimVault(v->Root()));
  RuntimePtr rt = host_.OpenAt(call, std::move(v), std::move(hold),
                               FirstNode{.node = body.node, .ws_port = body.ws_port});
  return TakeInto(rt, fragment, name, body);
}

base::Result<VaultInfo> ShareLinkJoins::TakeInto(const RuntimePtr& rt, const std::string& fragment,
                                                 const std::string& name,
                                                 const vsync::LinkBody& body) {
  // Done before the wait, so a copy whose coordinator does not open in time has been remembered
  // all the same.
  RememberVault(rt->root);
  // Bounded: a copy whose history never opens must not hold the page's call for ever.
  std::shared_ptr<reconcile::Coordinator> c = rt->WaitCoordinator(kCopyOpenLimit).coord;
  if (c == nullptr) return base::Error::New(kCopyNotOpened);
  // Makes a repeated join harmless: a scope the copy already holds is not redeemed a second time,
  // and no event is sent.
  if (!sharing::LimitedCopy(*c).HoldsScope(body.scope)) {
    TAVRY_RETURN_IF_ERROR(TakeUp(*c, fragment, name, body));
    host_.EmitFor(rt, "vault:changed");
  }
  return Info(rt->root);
}

base::Result<VaultInfo> ShareLinkJoins::JoinVault(const HostCall& call, const std::string& fragment,
                                                  const std::string& name,
                                                  const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(PreviewedLink link, Take(call, fragment));
  if (!link.vault) return base::Error::New(kNotVaultLink);
  const vsync::LinkBody& body = *link.vault;
  // A vault known here is just opened; the name, the folder and the link's node are not used.
  if (std::string known = FindVaultByID(body.scope); !known.empty()) {
    return host_.opening().OpenVault(call, known);
  }
  std::string dest(base::TrimSpace(folder));
  TAVRY_RETURN_IF_ERROR(CheckJoinFolder(dest));
  // A person taken out of the vault and let in again comes back to the folder they had.
  if (dest.empty()) dest = FindRevokedVaultByID(body.scope);
  // Reached with an empty `dest` only when no folder was named and no revoked one was found.
  if (dest.empty()) {
    TAVRY_ASSIGN_OR_RETURN(dest, UniqueVaultPath(body.name));
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v,
                         vault::Vault::Create(dest, VaultOpening::VaultOptions(dest)));
  // Cleared before the replica is prepared and opened, so the returning member's folder no longer
  // counts as revoked when its runtime starts.
  TAVRY_RETURN_IF_ERROR(ClearRevoked(v->Root()));
  TAVRY_RETURN_IF_ERROR(joinlinks::PrepareVaultReplica(
      v->Root(), std::string(base::TrimSpace(name)), body, host_.person().get()));
  TAVRY_ASSIGN_OR_RETURN(reconcile::Hold hold, VaultOpening::ClaimVault(v->Root()));
  RuntimePtr rt = host_.OpenAt(call, std::move(v), std::move(hold),
                               FirstNode{.node = body.node, .ws_port = body.ws_port});
  // The answer needs only the root, so there is no wait for the coordinator as in TakeInto.
  RememberVault(rt->root);
  return Info(rt->root);
}

base::Result<void> ShareLinkJoins::Decline(const HostCall& call, const std::string& fragment) {
  TAVRY_ASSIGN_OR_RETURN(PreviewedLink link, Take(call, fragment));
  // These kinds were never adopted by the preview, so taking them out of the slot is all there is
  // to undo.
  if (link.vault || link.limited) return base::Ok();
  std::shared_ptr<reconcile::Coordinator> c = host_.CoordinatorOf(call);
  if (c == nullptr) return ErrNoDeviceSync;
  return sharelinks::LinkTakeUp(*c).ForgetLink(link.scope, link.grant.link);
}

}  // namespace tavry
