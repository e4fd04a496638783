/*
 * Turns an opened share link into scope state held by the vault. AdoptOpenedLink records the
 * scope's vault, founder pin and key and then remembers the link; FetchLink looks up the
 * remembered secret to reach the rendezvous, and PullLinkBundle passes what it finds through the
 * store and the intake; RedeemAdopted writes this person and device into the scope's membership
 * document. The steps build on each other: a fetch needs the remembered secret, and a revocation
 * is seen only once the membership document can be read here. Each change to the scope key file is
 * followed by a registry refresh.
 */
#include "sharelinks/link_takeup.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/scopes/scope_set.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "orgs/claim_admission.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/bundle_pull.h"
#include "sharelinks/link_bundle.h"
#include "sharing/device_boxes.h"
#include "sharing/limited_replica.h"
#include "vsync/ids/note_ids.h"

namespace tavry::sharelinks {
namespace {

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// Closes the client's connection however the call ends.
struct ClosesClient {
  reconcile::CloudBlobPeer& client;
  ~ClosesClient() { (void)client.Close(); }
};

// A vault without a person uses an empty context, and an identity folder that cannot be had
// becomes an empty path, so ChainNodes is asked in either case. `nobody` is declared here because
// `who` may refer to it until the call returns.
std::vector<vsync::NodeRef> ClaimNodes(reconcile::Coordinator& vault, const vsync::LinkBody& body) {
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
  reconcile::PersonContext nobody;
  reconcile::PersonContext& who = person.person() ? *person.person() : nobody;
  base::Result<std::string> dir = who.IdentityDir();
  return orgs::ChainNodes(who, dir.ok() ? *dir : std::string(), body);
}

// Whether the scope's membership document records the invitation as revoked.
bool Withdrawn(reconcile::Coordinator& vault, const vsync::ScopeID& scope,
               const vsync::LinkID& link) {
  base::Result<std::shared_ptr<const crdt::Doc>> doc = vault.records().PeekScopeManifest(scope);
  // A document that cannot be read answers no, which is why the fetch belongs before the
  // redeeming. In one that can, a revoked_at of 0 means the invitation stands.
  if (!doc.ok()) return false;
  const std::map<std::string, notedoc::Invite> invites = notedoc::Invites(**doc);
  auto it = invites.find(link.String());
  return it != invites.end() && it->second.revoked_at > 0;
}

// The member record the grant admits this person with, its own certificate set last.
notedoc::Member MemberOf(const vident::User& user, const vsync::ScopeID& scope,
                         const vsync::LinkGrant& grant, int64_t now) {
  notedoc::Member m{.id = user.id.Hex(),
                    .sign_pub = Bytes(user.sign_pub),
                    .box_pub = Bytes(user.box_pub),
                    .role = grant.role,
                    .added_by = base::Hex(grant.admitter),
                    .cert = Bytes(grant.sig),
                    .via_link = grant.link.String(),
                    .redeem_by = grant.redeem_by,
                    .added_at = now};
  // The binding is computed from `m` as filled so far, so a field set after this line could not be
  // covered by the signature. `cert` carries the grant's signature, while this one is made with
  // the person's own key.
  m.self_cert = Bytes(base::Ed25519Sign(user.sign_priv.span(),
                                        notedoc::MemberBinding(membership::HexScope(scope), m)));
  return m;
}

notedoc::Device DeviceOf(reconcile::Coordinator& vault, const vident::User& user,
                         const vsync::ScopeID& scope, int64_t now) {
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
  // The id and key are those the person uses for this device within the scope, not the vault's
  // plain device id.
  const vsync::DeviceID device = person.DeviceIDIn(scope, vault.DeviceId());
  const vident::DeviceKey key = person.DeviceKeyIn(scope, vault.DeviceId());
  notedoc::Device d{.id = base::Hex(device),
                    .user = user.id.Hex(),
                    .sign_pub = Bytes(key.pub),
                    .cert_at = now,
                    .platform = "linux",
                    .added_at = now};
  // The certificate is made over the box key too, so the box is looked up before CertifyDevice.
  // Without a box the array keeps its zeros and the record's box_pub and box_sig stay empty.
  std::array<uint8_t, 32> box_pub{};
  if (std::optional<sharing::DeviceBox> box = sharing::DeviceBoxes(vault).BoxFor(d.id, scope)) {
    box_pub = box->pub;
    d.box_pub = Bytes(box->pub);
    d.box_sig = Bytes(box->sig);
  }
  // Takes the same `now` as cert_at, so the record names the time its certificate was made with.
  d.cert = Bytes(user.CertifyDevice(device, key.pub, box_pub, now));
  return d;
}

}  // namespace

base::Result<void> LinkTakeUp::FetchLink(const vsync::ScopeID& scope, const vsync::LinkID& link) {
  const std::string node = vault_.sync().cloud().CloudDial();
  if (node.empty()) return envelopes::ErrNoNode;
  envelopes::LinkEnvelopes& envelopes = *envelopes::LinkEnvelopes::Of(vault_);
  const membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  // AdoptOpenedLink stores the link under this same device and link id, so a link that was never
  // adopted stops here.
  const std::optional<base::Key32> secret = envelopes.KeysFile().Secret(registry.Device(), link);
  if (!secret) {
    return base::Error::New(
        fmt::format("no remembered secret for link {}", vsync::ShortHex(link.bytes)));
  }
  TAVRY_ASSIGN_OR_RETURN(bool landed, PullLinkBundle(node, *secret, link, scope));
  if (landed) return base::Ok();
  // Landing nothing is no failure in itself: a repeated fetch finds every chunk already held. It
  // becomes an error only when the membership document cannot be read or lists no live notes.
  base::Result<std::shared_ptr<const crdt::Doc>> doc = vault_.records().PeekScopeManifest(scope);
  if (!doc.ok() || membership::LiveScopeEntries(**doc, false).empty()) {
    return envelopes::ErrNothingHeld;
  }
  return base::Ok();
}

base::Result<bool> LinkTakeUp::PullLinkBundle(const std::string& node, const base::Key32& secret,
                                              const vsync::LinkID& link,
                                              const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(
      std::unique_ptr<reconcile::CloudBlobPeer> client,
      reconcile::CloudBlobPeer::Dial(node, envelopes::EnvelopeBucket(secret, link)));
  // Declared after `client` and so destroyed before it: the connection is closed while the client
  // still exists, on the macros' early returns too.
  ClosesClient closes{*client};
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  vsync::DocStore& store = reconcile::ScopeStore::Of(vault_);
  bool any = false;
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass brings the scope's own documents, which say what the second may take.
    std::shared_ptr<const crdt::Doc> manifest;
    // If the document still cannot be read, `manifest` stays null and the second pass asks for the
    // scope's own documents alone.
    if (pass > 0) {
      if (auto doc = vault_.records().PeekScopeManifest(scope); doc.ok()) manifest = *doc;
    }
    // The second list names the own documents again, but PullWanted skips chunks the store already
    // has, so only new ones are fetched.
    const std::vector<vsync::NoteID> wanted = BundleDocs(scope, manifest.get());
    TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> landed, PullWanted(*client, store, wanted));
    registry.RefreshScopes();
    // Must come before the next line, which moves `landed` away.
    any = any || !landed.empty();
    TAVRY_RETURN_IF_ERROR(vault_.incoming().ApplyChanged(std::move(landed)));
  }
  return any;
}

base::Result<void> LinkTakeUp::AdoptOpenedLink(std::string_view fragment,
                                               const vsync::LinkBody& body) {
  if (body.vault) return sharing::ErrLinkIsVault;
  if (body.envelope) return ErrStubOnly;
  // A refused claim ends the call before the scope's vault, pin or key is recorded; a link without
  // a claim needs no admission.
  if (!body.realm_claim.empty()) {
    TAVRY_RETURN_IF_ERROR(
        orgs::AdmitRealmClaim(body.realm_claim, ClaimNodes(vault_, body), body.vault_id));
  }
  // Has to come before AdoptLinkScope, which asks the person for this scope's vault and claim and
  // copies them into the key entry.
  identity::PersonInVault::Of(vault_)->NoteScopeVault(body.realm_claim, body.scope, body.vault_id);
  membership::HomeRights::Of(vault_)->Pins().Pin(body.founder, body.scope);
  TAVRY_RETURN_IF_ERROR(
      AdoptLinkScope(body.gen, body.bucket_admin, body.bucket_admin_from, body.scope, body.key));
  const membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  // Comes last, so a link whose key was refused is not remembered.
  return envelopes::LinkEnvelopes::Of(vault_)->KeysFile().RememberLink(registry.Device(), fragment,
                                                                       body.grant.link);
}

base::Result<void> LinkTakeUp::AdoptLinkScope(uint16_t gen,
                                              const std::vector<uint8_t>& bucket_admin,
                                              uint16_t bucket_admin_from,
                                              const vsync::ScopeID& scope, const base::Key32& key) {
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  registry.Adopted().Mark(scope);
  // Read before the key file's lock is taken: noting a scope's vault writes that file.
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault_);
  const vsync::VaultID belongs = person.VaultFor(scope);
  const std::vector<uint8_t> claim = person.ClaimOf(belongs).value_or(std::vector<uint8_t>{});
  TAVRY_RETURN_IF_ERROR(registry.KeysFile().Update(
      registry.Device(), [&](membership::HeldKeys& held) -> base::Result<bool> {
        auto entry = held.find(scope);
        const bool known = entry != held.end();
        // For a scope held at generation 3, a given 0 stores the key under 3, a given 2 stores it
        // under 2 and leaves 3 current, and a given 5 stores it under 5 and makes 5 current. For a
        // scope not held, 0 is used as it stands.
        const uint16_t use = gen == 0 && known ? entry->second.gen : gen;
        if (known) {
          auto kept = entry->second.keys.find(use);
          // The same key at the same generation passes, so a link can be adopted twice. A
          // different key returns before `held` is changed.
          if (kept != entry->second.keys.end() && kept->second != key) {
            return base::Error::New(
                fmt::format("this link's key for scope {} does not match the one held here",
                            vsync::ShortHex(scope)));
          }
        }
        // Adds the entry when the scope is new, which is why `known` is settled beforehand.
        vsync::ScopeKeys& keys = held[scope];
        if (!known) keys.gen = use;
        // The key and its starting generation are taken together or not at all, so a held key
        // never gets another link's generation. A key of any other length is ignored.
        if (keys.bucket_admin.size() != 32 && bucket_admin.size() == 32) {
          keys.bucket_admin = bucket_admin;
          keys.bucket_admin_from = bucket_admin_from;
        }
        keys.gen = std::max(keys.gen, use);
        keys.keys.insert_or_assign(use, key);
        if (vsync::IsZero(keys.vault)) keys.vault = belongs;
        // The claim is kept only beside the vault it belongs to: an entry already tied to another
        // vault does not receive it, nor does a scope of this very vault.
        if (keys.realm_claim.empty() && keys.vault == belongs && belongs != vault_.VaultId()) {
          keys.realm_claim = claim;
        }
        return true;
      }));
  registry.RefreshScopes();
  return base::Ok();
}

base::Result<LinkTakeUp::Redeemed> LinkTakeUp::RedeemAdopted(const std::string& name,
                                                             const vsync::ScopeID& scope,
                                                             const vsync::LinkGrant& grant) {
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault_);
  // Checked first because both records below are signed with the person's private key.
  if (person.Current() == nullptr) {
    return base::Error::New(std::string(membership::kNoSigningKey));
  }
  const int64_t now = base::NowUnixMillis();
  // A redeem_by of 0 sets no limit, and a time equal to `now` is still accepted.
  if (grant.redeem_by > 0 && grant.redeem_by < now) return vsync::ErrLinkExpired;
  if (Withdrawn(vault_, scope, grant.link)) return base::Error::New(kWithdrawn);
  const vident::User user = person.IdentityIn(scope);
  const notedoc::Member member = MemberOf(user, scope, grant, now);
  const notedoc::Device device = DeviceOf(vault_, user, scope, now);
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  // Member and device go into one edit, so a join is not written as a member first and a device
  // later. The edit reports a change when either call does.
  TAVRY_RETURN_IF_ERROR(registry.EditScope(scope, [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(bool put_member, notedoc::PutMember(doc, member));
    TAVRY_ASSIGN_OR_RETURN(bool put_device, notedoc::PutDevice(doc, device));
    return put_member || put_device;
  }));
  if (!name.empty()) {
    membership::HomeRights& rights = *membership::HomeRights::Of(vault_);
    // The membership is already written at this point, so returning this error would report a
    // completed join as failed.
    base::Result<void> named = membership::ScopeNaming(vault_, rights.Names(), rights.Identity())
                                   .SetScopeSelfName(name, scope);
    if (!named.ok()) {
      base::Logf("[scopes] joined scope {} but could not say what you are called: {}",
                 vsync::ShortHex(scope), named.error().Text());
    }
  }
  return Redeemed{.scope = scope, .link = grant.link};
}

base::Result<void> LinkTakeUp::ForgetLink(const vsync::ScopeID& scope, const vsync::LinkID& link) {
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  bool held = false;
  TAVRY_RETURN_IF_ERROR(registry.KeysFile().Update(
      registry.Device(), [&](membership::HeldKeys& keys) -> base::Result<bool> {
        // Drops the scope's keys of every generation at once. `held` carries the answer out of the
        // callback, and returning false tells the update that nothing changed.
        held = keys.erase(scope) > 0;
        return held;
      }));
  // For a scope not held, the link's own keys are left untouched as well.
  if (!held) return base::Ok();
  TAVRY_RETURN_IF_ERROR(
      envelopes::LinkEnvelopes::Of(vault_)->KeysFile().Forget(registry.Device(), link));
  // Runs once both key files are changed, so the registry and later name lookups start from the
  // state without this scope.
  registry.RefreshScopes();
  membership::HomeRights::Of(vault_)->Names().ForgetResolvedNames();
  return base::Ok();
}

}  // namespace tavry::sharelinks
