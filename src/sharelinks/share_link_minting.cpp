/*
 * Turns a note or a folder into a share link. The two Create calls check that the thing exists and
 * that the role held there allows the link, then MintAmong reuses a scope that already carries it
 * or has MintLink found and fill one; both ways end in MintLinkInto. That method signs a grant,
 * records the invitation, has the link body sealed at the node and publishes the scope's notes, in
 * this order, because publishing needs the fragment that sealing returns. The class keeps no state
 * beyond the vault reference, so what lasts is in the vault and at the node.
 */
#include "sharelinks/share_link_minting.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/quote.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "identity/founder_trust.h"
#include "identity/person_in_vault.h"
#include "joinlinks/vault_join_links.h"
#include "membership/rights/roles.h"
#include "membership/scopes/scope_audience.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "orgs/chain_carry.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/link_bundle.h"
#include "sharing/note_sharing.h"
#include "sharing/person_share.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/scope_members.h"
#include "sharing/share_links.h"
#include "syncround/manifest_reads.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"
#include "vsync/sharelink/link_grant.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::sharelinks {
namespace {

base::Error NoSigningKey() { return base::Error::New(std::string(membership::kNoSigningKey)); }

// The checks every minting makes before it changes anything.
base::Result<void> MayMint(reconcile::Coordinator& vault) {
  // The node comes first because a link has nowhere to live without one.
  if (vault.sync().cloud().CloudURL().empty()) return envelopes::ErrNoNode;
  const identity::PersonInVault* person = identity::PersonInVault::Of(vault);
  // A vault with no person attached and a person with no current identity get the same refusal.
  // Passing this check is also what lets MintLinkInto use the person without testing for null.
  if (person == nullptr || person->Current() == nullptr) return NoSigningKey();
  return base::Ok();
}

// Only kWriter gives "writer"; whatever else is asked for becomes "reader", so a link cannot hand
// out more than writing.
std::string LinkRole(base::Role role) { return role == base::Role::kWriter ? "writer" : "reader"; }

// A writer link hands out writing; only somebody who writes here may.
base::Result<void> MayShareAs(base::Role role, const std::string& held) {
  // Reader links pass whatever `held` is; their limit is the standing check in MintLinkInto.
  if (LinkRole(role) == "writer" && !membership::rights::RoleWrites(held)) {
    return base::Error::New(kMayNotShareForWriting);
  }
  return base::Ok();
}

// Collects the ids of the scopes that `listed` finds for a note or folder. Without home rights the
// list is empty, which leads MintAmong to found a new scope.
std::vector<vsync::ScopeID> Candidates(
    reconcile::Coordinator& vault,
    const std::function<std::vector<membership::ScopeInfo>(const membership::ScopeAudiences&)>&
        listed) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr) return {};
  const membership::ScopeAudiences audiences(vault, rights->Names(), rights->Identity());
  return membership::ScopeIDs(listed(audiences));
}

// Picks the scope to reuse; nullopt, for no candidates or none that suits, is the signal to found
// one.
std::optional<vsync::ScopeID> TargetAmong(reconcile::Coordinator& vault,
                                          const std::vector<vsync::ScopeID>& candidates) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr || candidates.empty()) return std::nullopt;
  const membership::ScopeAudiences audiences(vault, rights->Names(), rights->Identity());
  return audiences.ShareTarget(candidates);
}

// The text after the last "/", or the whole path.
std::string LastPart(const std::string& path) {
  // For "Work/Projects" the slash is at index 4 and the text from index 5, "Projects", is
  // returned; "Projects" alone has no slash and comes back whole.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Label(reconcile::Coordinator& vault, const vsync::ScopeID& scope, const std::string& link,
           const std::string& label) {
  if (label.empty()) return;
  // Relies on the home rights being attached, as the class requires; an empty label has returned
  // before this.
  membership::HomeRights& rights = *membership::HomeRights::Of(vault);
  base::Result<void> named = membership::ScopeNaming(vault, rights.Names(), rights.Identity())
                                 .NameInScope(membership::HexScope(scope), link, label);
  // By now the invitation is recorded, so a failed label must not fail the minting.
  if (!named.ok()) {
    base::Logf("[scopes] the invitation was made but could not be labeled {}: {}",
               base::Quote(label), named.error().Text());
  }
}

// Closes the client's connection however the call ends.
struct ClosesClient {
  // Holds a reference only: the client has to outlive this object, so declare it after the
  // client's owner.
  reconcile::CloudBlobPeer& client;
  ~ClosesClient() { (void)client.Close(); }
};

}  // namespace

base::Result<envelopes::ShareLink> ShareLinkMinting::CreateShareLink(const std::string& label,
                                                                     std::string_view password,
                                                                     base::Role role,
                                                                     int64_t redeem_by,
                                                                     const vsync::NoteID& note) {
  // Asked first, so an unknown note is reported as such and not as a missing right.
  if (!vault_.notes().NotePath(note)) {
    return base::Error::New(fmt::format("no such note {}", vsync::ShortHex(note)));
  }
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  // Without home rights the role held is the empty string.
  TAVRY_RETURN_IF_ERROR(MayShareAs(role, rights ? rights->RoleOfNote(note) : ""));
  const std::vector<vsync::ScopeID> candidates =
      Candidates(vault_, [&](const membership::ScopeAudiences& a) { return a.NoteScopes(note); });
  // The lambda captures by reference, which works because it is called, if at all, before
  // MintAmong returns. It runs only for a newly founded scope.
  return MintAmong(candidates, sharing::SharedTitle(vault_, note), label, password, role, redeem_by,
                   [&](const vsync::ScopeID& scope) {
                     return sharing::NoteSharing(vault_).ShareNoteVia(
                         std::string(notedoc::kDirectReason), note, scope);
                   });
}

base::Result<envelopes::ShareLink> ShareLinkMinting::CreateFolderShareLink(
    const std::string& path, const std::string& label, std::string_view password, base::Role role,
    int64_t redeem_by) {
  // An empty id means that no folder lives at this path.
  if (vault_.folders().FolderIDAt(path).empty()) return base::Error::New(sharing::kNoSuchFolder);
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  // Judged by the role at the folder itself, not by standing in some scope that carries it.
  TAVRY_RETURN_IF_ERROR(MayShareAs(role, rights ? rights->RoleAt(path) : ""));
  const std::vector<vsync::ScopeID> candidates =
      Candidates(vault_, [&](const membership::ScopeAudiences& a) { return a.FolderScopes(path); });
  return MintAmong(candidates, LastPart(path), label, password, role, redeem_by,
                   [&](const vsync::ScopeID& scope) -> base::Result<void> {
                     // Carried now, so that the link's bundle holds the folder's notes; under the
                     // reconciliation's own lock, which the grant's task then waits for.
                     sharing::ScopeFolders& folders = *sharing::ScopeFolders::Of(vault_);
                     TAVRY_RETURN_IF_ERROR(folders.ShareFolder(path, scope));
                     folders.ReconcileScopeFolders();
                     return base::Ok();
                   });
}

base::Result<envelopes::ShareLink> ShareLinkMinting::MintAmong(
    const std::vector<vsync::ScopeID>& candidates, const std::string& name,
    const std::string& label, std::string_view password, base::Role role, int64_t redeem_by,
    const Fill& fill) {
  // A reused scope is not filled, since being a candidate means that it carries the note or folder
  // already. Sharing "Projects" twice shows both ways: the first link founds and fills a scope,
  // the second finds that scope among the candidates and goes straight into it.
  if (std::optional<vsync::ScopeID> target = TargetAmong(vault_, candidates)) {
    return MintLinkInto(label, password, role, redeem_by, *target);
  }
  return MintLink(name, label, password, role, redeem_by, fill);
}

base::Result<envelopes::ShareLink> ShareLinkMinting::MintLink(const std::string& scope_name,
                                                              const std::string& label,
                                                              std::string_view password,
                                                              base::Role role, int64_t redeem_by,
                                                              const Fill& fill) {
  // MintLinkInto checks this again, but it has to hold before CreateScope too, or a vault without
  // a node would be left with a new scope and no link.
  TAVRY_RETURN_IF_ERROR(MayMint(vault_));
  TAVRY_ASSIGN_OR_RETURN(const vsync::ScopeID scope,
                         sharing::ScopeFounding(vault_).CreateScope(scope_name));
  // Must come before the minting, which publishes the scope's notes as they stand at that moment.
  TAVRY_RETURN_IF_ERROR(fill(scope));
  return MintLinkInto(label, password, role, redeem_by, scope);
}

base::Result<envelopes::ShareLink> ShareLinkMinting::MintLinkInto(const std::string& label,
                                                                  std::string_view password,
                                                                  base::Role asked,
                                                                  int64_t redeem_by,
                                                                  const vsync::ScopeID& scope) {
  // Repeated here for callers that name a scope themselves and do not come through MintLink.
  TAVRY_RETURN_IF_ERROR(MayMint(vault_));
  const std::string role = LinkRole(asked);
  // Settled before the grant is built, so the grant, the invitation and the returned link carry
  // the same time. The default adds 72 * 3600 * 1000 = 259,200,000 ms to now; a minted link
  // therefore always has an end.
  if (redeem_by <= 0) redeem_by = base::NowUnixMillis() + kLinkLifeMs;
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  // Key and generation are read in one call so that they belong together; the joiner files the key
  // under that generation.
  const membership::KeyNow now = registry.KeysFile().KeyAndGenNow(registry.Device(), scope);
  if (!now.found) {
    return base::Error::New(fmt::format("scope {} has no key here", vsync::ShortHex(scope)));
  }

  // The identity is the one this person has in this scope; its id is the admitter in the grant and
  // the inviter in the recorded invitation, and the two have to agree.
  const vident::User self = identity::PersonInVault::Of(vault_)->IdentityIn(scope);
  const std::string self_id = self.id.Hex();
  vsync::LinkGrant grant{.admitter = self.id.bytes,
                         .role = role,
                         .redeem_by = redeem_by,
                         .link = {},
                         .person = "",
                         .sig = {}};
  // The id is drawn before signing, so the signed grant already bears it. Do not change the
  // grant's fields after the next statement.
  base::RandomBytes(grant.link.bytes);
  TAVRY_ASSIGN_OR_RETURN(grant, vsync::SignLinkGrant(self.sign_priv.span(), scope, grant));

  vsync::LinkBody body;
  // One snapshot of the membership document serves the standing check, the scope's name and the
  // bucket admin below.
  base::Result<std::shared_ptr<const crdt::Doc>> doc = vault_.records().PeekScopeManifest(scope);
  if (doc.ok()) {
    // A link stands on its admitter's standing; minted by anybody less it would admit nobody.
    TAVRY_RETURN_IF_ERROR(sharing::MayNameIn(vault_, **doc, scope));
    body.name = notedoc::ScopeName(**doc);
  }
  // Still ahead of any write: if no founder can be handed on, the call ends with no invitation
  // recorded.
  TAVRY_ASSIGN_OR_RETURN(notedoc::ByteString founder,
                         identity::FounderToHandOn(vault_, self_id, scope));
  if (doc.ok()) {
    auto [admin, from] = syncround::PublishedBucketAdminIn(**doc, scope);
    body.bucket_admin = std::move(admin);
    body.bucket_admin_from = static_cast<uint16_t>(from);
  }
  // The joiner checks the vault's organisation claim against the chain the link's node keeps.
  if (const std::shared_ptr<reconcile::PersonContext>& person =
          identity::PersonInVault::Of(vault_)->person()) {
    orgs::CarryRealmChain(vault_, *person);
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  body.scope = scope;
  // The body carries the scope's key itself, which is why it leaves here only through
  // MintEnvelope, which seals it.
  body.key = now.key;
  body.grant = grant;
  body.limited = true;
  body.gen = now.gen;
  body.vault_id = vault_.VaultId();
  // The keyring may be absent; the claim is then left empty and the minting goes on.
  body.realm_claim = ring ? ring->RealmClaim() : std::vector<uint8_t>{};
  body.node = vault_.sync().cloud().CloudURL();
  body.ws_port = vault_.sync().cloud().CloudWSPort();
  body.founder.assign(founder.begin(), founder.end());

  // Id and scope are filled in now because a withdrawal further down needs them; the fragment and
  // URL follow once the envelope exists.
  envelopes::ShareLink link;
  link.id = grant.link.String();
  link.scope = membership::HexScope(scope);
  link.role = role;
  link.redeem_by = redeem_by;

  const int64_t at = base::NowUnixMillis();
  // Recorded before the envelope is made, so that a link which can be opened already has its
  // invitation in the scope. Role and time repeat those of the grant.
  base::Result<void> recorded = registry.EditScope(scope, [&](crdt::Doc& d) {
    return notedoc::PutInvite(d, link.id, role, self_id, at, redeem_by, "");
  });
  if (!recorded.ok()) {
    return base::Error::Wrap("the link could not be recorded: ", recorded.error());
  }
  // Comes after the record because the label is given to the link's id within the scope.
  Label(vault_, scope, link.id, label);

  envelopes::LinkEnvelopes* envelopes = envelopes::LinkEnvelopes::Of(vault_);
  // Missing link envelopes are turned into an ordinary failed result, so that case too passes
  // through the withdrawal below.
  base::Result<std::string> minted = envelopes == nullptr
                                         ? base::Result<std::string>(envelopes::ErrNoNode)
                                         : envelopes->MintEnvelope(password, body);
  if (!minted.ok()) {
    // A link that never reached the node opens nothing: its invitation is withdrawn rather than
    // left listed, with its rights, as if it were out.
    if (base::Result<void> withdrawn = CancelShareInvite(link.scope, link.id); !withdrawn.ok()) {
      // A failed withdrawal is only logged, so that the caller still gets the error that stopped
      // the minting.
      base::Logf("[links] an invitation that did not reach the node could not be withdrawn: {}",
                 withdrawn.error().Text());
    }
    return minted.error();
  }
  // Has to be set before PublishLink, which derives the rendezvous from the fragment; the move
  // also leaves `minted` unfit for further use.
  link.fragment = *std::move(minted);
  link.url = link.LinkURL(body.node);
  // Unlike a failed envelope, a failed push withdraws nothing: the invitation and the envelope
  // stay, and the caller gets the error in place of the link.
  if (base::Result<void> published = PublishLink(link); !published.ok()) {
    return base::Error::Wrap("the link was made but its contents could not be published: ",
                             published.error());
  }
  return link;
}

// Can be called again for a link that is already out, to bring its rendezvous up to the scope's
// present state, for instance after another invitation was withdrawn.
base::Result<void> ShareLinkMinting::PublishLink(const envelopes::ShareLink& link) {
  const std::string node = vault_.sync().cloud().CloudDial();
  if (node.empty()) return envelopes::ErrNoNode;
  // Link fields are text, so each is parsed before anything is dialled and a malformed one is
  // named in its error.
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(link.scope);
  if (!scope) return base::Error::New(fmt::format("not a scope id: {}", base::Quote(link.scope)));
  const std::optional<vsync::LinkID> id = vsync::ParseLinkID(link.id);
  if (!id) return base::Error::New(fmt::format("not a link id: {}", base::Quote(link.id)));
  // The secret exists only in the fragment; a link known by its id and scope alone cannot be
  // published.
  const std::optional<base::Key32> secret = vsync::LinkSecret(link.fragment);
  if (!secret) {
    return base::Error::New(fmt::format(
        "link {} carries no readable fragment, so there is nowhere to publish it", link.id));
  }
  // Secret and id together give the bucket, so the joiner, who has both, arrives at the same one.
  reconcile::BucketId bucket = envelopes::EnvelopeBucket(*secret, *id);
  // Has to stay ahead of the dial below, which moves `bucket` away.
  if (envelopes::LinkEnvelopes* envelopes = envelopes::LinkEnvelopes::Of(vault_)) {
    envelopes->Arm(bucket);
  }
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<reconcile::CloudBlobPeer> client,
                         reconcile::CloudBlobPeer::Dial(node, std::move(bucket)));
  // Declared after `client` and so destroyed before it: the connection is closed while the client
  // still exists, also when the push fails.
  ClosesClient closes{*client};
  // Set before the push so that its requests carry the time; a negative value is passed on as 0.
  client->ExpireAt(link.redeem_by > 0 ? link.redeem_by : 0);
  // The vault's own notes travel through its home bucket, never a link's rendezvous.
  base::Result<std::shared_ptr<const crdt::Doc>> doc = vault_.records().PeekScopeManifest(*scope);
  const bool carries = doc.ok() && *scope != vault_.VaultId();
  // BundleDocs gets a plain pointer into the document, which `doc` keeps alive. A null pointer,
  // for the vault's own scope or an unreadable document, leaves it no document to take carried
  // notes from.
  const std::vector<vsync::NoteID> docs = BundleDocs(*scope, carries ? doc->get() : nullptr);
  // Reads from this vault's own store, so a chunk that has not arrived here cannot be pushed.
  return vsync::BucketSync(reconcile::ScopeStore::Of(vault_)).PushNotes(*client, docs);
}

base::Result<void> ShareLinkMinting::CancelShareInvite(const std::string& scope_hex,
                                                       const std::string& link) {
  // Text that is no scope id is not refused here; it goes on unchanged to
  // sharing::CancelShareInvite at the end, which reports its own errors.
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(scope_hex);
  if (scope && *scope == vault_.VaultId()) {
    // Only the whole-vault branch checks the link id's form here; the other passes the text on as
    // given.
    if (!vsync::ParseLinkID(link)) {
      return base::Error::New(fmt::format("not a link id: {}", base::Quote(link)));
    }
    return joinlinks::VaultJoinLinks(vault_).CancelVaultInvite(link);
  }
  return sharing::CancelShareInvite(vault_, scope_hex, link);
}

}  // namespace tavry::sharelinks
