/*
 * Keeps the full body of each minted link as a sealed envelope at the vault's node, while the link
 * text carries a stub with the key to it. MintEnvelope records the link's secret and envelope key
 * in the links file, and that record drives what follows: settling, re-sealing and dropping act
 * only on links found there with an envelope key. Arriving membership changes run SettleAll, which
 * checks the record against the membership documents and ends with DropEnvelope for spent or
 * revoked links. ResealEnvelopes puts new bodies under the recorded keys after a home key
 * rotation. The settling and re-sealing loops read the stop flag between links.
 */
#include "envelopes/link_envelopes.h"

#include <algorithm>
#include <filesystem>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "envelopes/vault_join_notices.h"
#include "envelopes/vault_link_body.h"
#include "identity/founder_trust.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/orphan_settle.h"
#include "syncround/vault_round.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::envelopes {

struct LinkEnvelopes::HomeNow {
  std::string node;  // dialling form
  vsync::ScopeID id{};
};

namespace {

// An unreadable device file gives an empty one rather than an error, so callers go on with blank
// device keys and the failure is not reported here.
vsync::DeviceFile DeviceOf(const std::string& hidden) {
  base::Result<vsync::DeviceFile> device = reconcile::ReadDeviceFile(hidden);
  return device.ok() ? std::move(*device) : vsync::DeviceFile{};
}

}  // namespace

LinkEnvelopes& LinkEnvelopes::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                       EnvelopeInputs in) {
  // The part is attached first because the handler below captures a reference to it.
  LinkEnvelopes& part = vault.Attach(std::make_unique<LinkEnvelopes>(vault, std::move(in)));
  // The seams and the part both last until the vault is gone.
  seams.membership_arrived = [arrived = std::move(seams.membership_arrived), &part] {
    // The earlier handlers were moved into this closure and may be empty. They run first, so that
    // settling sees what they have refreshed.
    if (arrived) arrived();
    part.SettleAll();
  };
  return part;
}

LinkEnvelopes* LinkEnvelopes::Of(reconcile::Coordinator& vault) {
  return vault.Find<LinkEnvelopes>();
}

LinkEnvelopes::LinkEnvelopes(reconcile::Coordinator& vault, EnvelopeInputs in)
    : vault_(vault), in_(std::move(in)), file_(vault.Root() + "/.tavry") {
  // With the default filled in here, the rest of the class uses the notices pointer without a null
  // check.
  if (!in_.notices) in_.notices = std::make_shared<VaultJoinNotices>(vault);
}

std::string LinkEnvelopes::Hidden() const { return vault_.Root() + "/.tavry"; }

LinkKeyMap LinkEnvelopes::Keys() const { return file_.Load(DeviceOf(Hidden())); }

// Lets a pass end before it reads any membership document when no recorded link has an envelope.
bool LinkEnvelopes::AnyEnvelope(const LinkKeyMap& keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [](const auto& entry) { return entry.second.envelope.has_value(); });
}

base::Result<std::string> LinkEnvelopes::MintEnvelope(std::string_view password,
                                                      const vsync::LinkBody& body) {
  // The node is checked before any key is made or recorded, so a vault without one is left
  // unchanged.
  const std::string node = vault_.sync().cloud().CloudDial();
  if (node.empty()) return ErrNoNode;
  base::Key32 envelope_key;
  base::RandomBytes(envelope_key.mutable_span());
  // The stub leaves out the vault key and the signed grant. Whoever opens the text gets those only
  // by fetching the envelope and opening it with envelope_key.
  vsync::LinkBody stub;
  stub.envelope = true;
  stub.envelope_key = envelope_key;
  stub.grant.link = body.grant.link;
  stub.grant.redeem_by = body.grant.redeem_by;
  stub.node = body.node;
  stub.ws_port = body.ws_port;
  stub.founder = body.founder;
  TAVRY_ASSIGN_OR_RETURN(std::string text, vsync::SealLink(password, stub));
  // The secret comes out of the finished text, so sealing has to come first. Since Reseal uses the
  // recorded secret and envelope key again, a text already handed out opens the newer envelope
  // too.
  std::optional<base::Key32> secret = vsync::LinkSecret(text);
  if (!secret) return vsync::ErrNotUsableLink;
  // Recording comes before putting. An envelope placed without a record could not be settled,
  // re-sealed or dropped by this device, because those passes start from the recorded keys.
  TAVRY_RETURN_IF_ERROR(
      file_.RememberEnvelope(DeviceOf(Hidden()), body.grant.link, *secret, envelope_key));
  if (base::Result<void> put = PutEnvelope(node, body, *secret, envelope_key); !put.ok()) {
    return base::Error::Wrap("the invitation could not be placed at the node: ", put.error());
  }
  return text;
}

base::Result<void> LinkEnvelopes::PutEnvelope(const std::string& node, const vsync::LinkBody& body,
                                              const base::Key32& secret,
                                              const base::Key32& envelope_key) {
  // The namespace is spelled out because the unqualified name would find this member and hide the
  // free function.
  return envelopes::PutEnvelope(node, body, secret, envelope_key,
                                [this](reconcile::BucketId& bucket) { Arm(bucket); });
}

void LinkEnvelopes::Arm(reconcile::BucketId& bucket) const {
  // Without a current keyring there are no admin keys to give, and the bucket is left as it came.
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring) reconcile::Administer(bucket, *ring, DeviceOf(Hidden()).SigningKey());
}

base::Result<vsync::LinkBody> LinkEnvelopes::OpenLinkFully(std::string_view text,
                                                           std::string_view password) {
  return envelopes::OpenLinkFully(text, password, vault_.sync().cloud().CloudDial());
}

void LinkEnvelopes::DropEnvelope(const vsync::LinkID& link) {
  const vsync::DeviceFile device = DeviceOf(Hidden());
  const LinkKeyMap keys = file_.Load(device);
  auto entry = keys.find(link.String());
  // A link recorded without an envelope key has no envelope to retire, and its entry stays in the
  // file.
  if (entry == keys.end() || !entry->second.envelope) return;
  if (const std::string node = vault_.sync().cloud().CloudDial(); !node.empty()) {
    // The bucket's key is derived from the recorded secret and the link id. Retiring therefore
    // comes before Forget: once the secret is gone, this device can no longer name the bucket.
    const vsync::RendezvousKey key = vsync::LinkRendezvousKey(entry->second.secret, link);
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    const std::optional<vsync::AdminKeyPair> admin = ring ? ring->AdminKey() : std::nullopt;
    syncround::OrphanRecord record;
    record.at = base::NowUnixMillis();
    record.seed = base::Hex(std::span(key.priv.span()).first(32));
    if (admin) record.admin_seed = base::Hex(std::span(admin->priv.span()).first(32));
    if (base::Result<void> retired = syncround::SupersedeCloudBucket(node, admin, key.ID(), record);
        !retired.ok()) {
      base::Logf(
          "[links] the spent invitation's envelope could not be retired at the node (it lapses "
          "at its deadline): {}",
          retired.error().Text());
    }
  }
  // Reached also when there is no node or the retiring failed, so a dropped link does not come
  // back in later passes.
  if (base::Result<void> forgot = file_.Forget(device, link); !forgot.ok()) {
    base::Logf("[links] forgetting a spent invitation's keys: {}", forgot.error().Text());
  }
}

void LinkEnvelopes::SettleEnvelopes(const crdt::Reader& doc, const vsync::ScopeID& scope) {
  const LinkKeyMap keys = Keys();
  if (!AnyEnvelope(keys)) return;
  // Both maps are copies taken before any edit. Closing an invitation below does not change what
  // the loop sees for the others.
  const std::map<std::string, notedoc::Invite> invites = notedoc::Invites(doc);
  const std::map<std::string, int64_t> redeemed = membership::RedeemedLinks(doc);
  for (const auto& [text, k] : keys) {
    if (stopped_) return;
    auto invite = invites.find(text);
    std::optional<vsync::LinkID> link = vsync::ParseLinkID(text);
    if (!k.envelope || invite == invites.end() || !link) continue;
    auto redemption = redeemed.find(text);
    const bool spent = redemption != redeemed.end();
    // Only a time above zero can close an invitation, since revoked_at counts as revoked only
    // above zero. With redemptions at 100 and 90 the map gives 90, and an invitation at revoked_at
    // 0 is closed at 90.
    if (spent && invite->second.revoked_at <= 0 && redemption->second > 0) {
      CloseSpentInvite(scope, text, redemption->second);
    }
    // The notice comes before the drop. Once DropEnvelope has forgotten the keys, the next pass
    // skips the link, which keeps the notice from being raised again.
    if (spent) in_.notices->NoticeJoined(doc, text, scope);
    if (invite->second.revoked_at > 0 || spent) DropEnvelope(*link);
  }
}

void LinkEnvelopes::SettleAll() {
  if (stopped_ || !AnyEnvelope(Keys())) return;
  reconcile::VaultRecords& records = vault_.records();
  // A home document that cannot be read is passed over, and the held scopes are still settled.
  if (auto home = records.PeekManifest(); home.ok()) SettleEnvelopes(**home, vault_.VaultId());
  for (const auto& [scope, doc] : records.PeekScopeManifests()) SettleEnvelopes(*doc, scope);
}

void LinkEnvelopes::CloseSpentInvite(const vsync::ScopeID& scope, const std::string& link,
                                     int64_t at) {
  // A claimed time of 90 stays 90, while one a year ahead becomes the present moment.
  const int64_t when = std::min(at, base::NowUnixMillis());
  const reconcile::VaultRecords::ManifestEdit revoke = [&](crdt::Doc& doc) {
    return notedoc::RevokeInvite(doc, link, when);
  };
  base::Result<void> closed = base::Ok();
  // The registry makes the edit when the vault has one; otherwise the records are edited directly.
  // Either way only the error is kept, not whether the document changed.
  if (membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_)) {
    closed = registry->EditScope(scope, revoke);
  } else if (base::Result<bool> edited = vault_.records().EditScopeManifest(scope, revoke);
             !edited.ok()) {
    closed = edited.error();
  }
  if (!closed.ok()) {
    base::Logf("[links] a spent invitation could not be closed in the manifest: {}",
               closed.error().Text());
  }
}

void LinkEnvelopes::ResealEnvelopes(const HomeAdmitterOf& admitter_of) {
  const LinkKeyMap keys = Keys();
  if (!AnyEnvelope(keys)) return;
  HomeNow home;
  home.node = vault_.sync().cloud().CloudDial();
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  if (home.node.empty() || rights == nullptr || rights->Identity() == nullptr) return;
  base::Result<std::shared_ptr<const crdt::Doc>> doc = vault_.records().PeekManifest();
  if (!doc.ok()) return;
  home.id = vault_.VaultId();
  const std::map<std::string, notedoc::Invite> invites = notedoc::Invites(**doc);
  const std::optional<vident::User> admitter = admitter_of(**doc);
  const int64_t now = base::NowUnixMillis();
  for (const auto& [text, k] : keys) {
    if (stopped_) return;
    auto invite = invites.find(text);
    std::optional<vsync::LinkID> link = vsync::ParseLinkID(text);
    // Only the home document's invitations were read, so a link recorded in another scope is not
    // found and is skipped, as are revoked and expired ones.
    if (!k.envelope || invite == invites.end() || !link || !invite->second.Open(now)) continue;
    if (admitter) {
      Reseal(text, k, invite->second, *admitter, home);
      continue;
    }
    // Whoever may no longer admit here must not hand the new key on through old links.
    CloseSpentInvite(home.id, text, now);
    DropEnvelope(*link);
  }
}

// The caller must have checked that the link id parses and that the envelope key is present, as
// both are dereferenced here unchecked. Every failure before PutEnvelope returns early and leaves
// the envelope at the node as it was.
void LinkEnvelopes::Reseal(const std::string& link, const LinkKeys& keys,
                           const notedoc::Invite& invite, const vident::User& admitter,
                           const HomeNow& home) {
  // Role, deadline and person come from the invitation in the document, not from the body first
  // minted. The signature starts empty, and SignLinkGrant returns the signed copy.
  vsync::LinkGrant grant{.admitter = admitter.id.bytes,
                         .role = invite.role,
                         .redeem_by = invite.redeem_by,
                         .link = *vsync::ParseLinkID(link),
                         .person = invite.person,
                         .sig = {}};
  base::Result<vsync::LinkGrant> signed_grant =
      vsync::SignLinkGrant(admitter.sign_priv.span(), home.id, grant);
  if (!signed_grant.ok()) {
    base::Logf("[links] re-sealing an invitation after a rotation: {}",
               signed_grant.error().Text());
    return;
  }
  base::Result<notedoc::ByteString> founder =
      identity::FounderToHandOn(vault_, admitter.id.Hex(), home.id);
  if (!founder.ok()) {
    base::Logf("[links] not re-sealing invitation {}: {}", link, founder.error().Text());
    return;
  }
  const vsync::LinkBody body = VaultLinkBody(
      vault_, std::move(*signed_grant), std::vector<uint8_t>(founder->begin(), founder->end()));
  if (base::Result<void> put = PutEnvelope(home.node, body, keys.secret, *keys.envelope);
      !put.ok()) {
    base::Logf("[links] re-sealing an invitation after a rotation: {}", put.error().Text());
  }
}

}  // namespace tavry::envelopes
