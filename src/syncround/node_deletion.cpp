/*
 * Sends signed "delete" requests for the vault's buckets and turns a node's "deleted" answer into
 * a held notice once it verifies. DeleteVaultAtNode goes through DeleteOwnBuckets when this device
 * has the admin key, and otherwise through the realm. CheckDeletedAtNode is the receiving side,
 * run by the sync rounds through hooks set in the constructor. Both sides end in Hold, whose
 * atomic gone_ the rounds consult through another of those hooks. Requests travel on short-lived
 * links, so no connection is shared between calls.
 */
#include "syncround/node_deletion.h"

#include <algorithm>

#include "base/clock.h"
#include "base/error_list.h"
#include "base/log.h"
#include "base/path.h"
#include "membership/manifest_read.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"

namespace tavry::syncround {
namespace {

namespace cp = tavry::cloudproto;
using reconcile::BucketId;
using reconcile::CloudBlobPeer;

// One request on a link of its own, closed after it; the node's refusal as an error.
base::Result<cp::BlobResp> AskOnce(CloudBlobPeer& peer, cp::BlobReq req) {
  // Copied first because `req` is moved from in the very call that also needs its kind.
  const std::string kind = req.kind;
  base::Result<cp::BlobResp> resp = peer.RoundtripAs(kind, std::move(req));
  (void)peer.Close();
  if (!resp.ok()) return resp.error();
  // A round trip can succeed and still carry the node's refusal. Turning it into an error here
  // lets callers test ok() alone.
  if (!resp->err.empty()) return base::Error::New(resp->err);
  return resp;
}

base::Result<cp::BlobResp> AskBucket(const std::string& url, BucketId bucket,
                                     nodelinks::NodeLinks* links, cp::BlobReq req) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::BlobLink> link, reconcile::BlobLink::Dial(url));
  CloudBlobPeer peer(std::move(link), std::move(bucket));
  peer.ShareNoPiecesFlag(links);
  return AskOnce(peer, std::move(req));
}

// Makes a deletion repeatable: a bucket that went in an earlier, partly failed attempt counts as
// done in the next one.
base::Result<void> GoneIsDone(const base::Result<cp::BlobResp>& resp) {
  if (resp.ok() || IsBucketDeleted(resp.error())) return base::Ok();
  return resp.error();
}

bool SameKey(const vsync::PubKey& pub, base::ByteSpan other) {
  // The four-iterator form compares lengths as well, so a key of another size is unequal and is
  // not read past its end.
  return std::equal(pub.begin(), pub.end(), other.begin(), other.end());
}

// The one of `pairs` whose public half is `admin_pub`; none for an empty key.
std::optional<vsync::AdminKeyPair> PairFor(
    std::initializer_list<std::optional<vsync::AdminKeyPair>> pairs, base::ByteSpan admin_pub) {
  if (admin_pub.empty()) return std::nullopt;
  for (const std::optional<vsync::AdminKeyPair>& pair : pairs) {
    if (pair && SameKey(pair->pub, admin_pub)) return pair;
  }
  return std::nullopt;
}

int HomeMembers(reconcile::Coordinator& vault) {
  auto doc = vault.records().PeekScopeManifest(vault.VaultId());
  // The count falls back to 1 when the manifest cannot be read. The max below does the same for a
  // membership without records: 0 gives 1, 2 stays 2.
  if (!doc.ok()) return 1;
  return std::max<int>(1, static_cast<int>(membership::ReadMembership(**doc).members.size()));
}

vsync::DeletionNotice NoticeOf(int64_t at, bool files) {
  vsync::DeletionNotice notice;
  notice.at = at;
  notice.files = files;
  return notice;
}

}  // namespace

bool IsBucketDeleted(const base::Error& err) {
  // Matched by text anywhere in the message, so a prefix such as "bucket ab: " does not hide it.
  // The constant must stay word for word what the node answers.
  return err.Text().find(kBucketDeleted) != std::string::npos;
}

DeleteVaultStatus DeleteStatusOf(reconcile::Coordinator& vault, VaultRealm* realm) {
  DeleteVaultStatus s;
  s.name = base::BasePath(vault.Root());
  s.synced = !vault.sync().cloud().CloudDial().empty();
  s.members = HomeMembers(vault);
  // The admin key is tested first, so its holder is "owner" whatever the realm says. With neither
  // key nor realm the defaults stand: may and pending false, `as` empty.
  if (vault.HoldsAdminKey()) {
    s.may = true;
    s.as = "owner";
  } else if (realm != nullptr) {
    s.as = realm->Owner() ? "realmOwner" : "realmAdmin";
    s.may = realm->CanDelete(base::Hex(vault.VaultId()));
    s.pending = !s.may;
  }
  return s;
}

std::optional<vsync::AdminKeyPair> AdminKeyFor(const vsync::Keyring& ring,
                                               base::ByteSpan admin_pub) {
  return PairFor({ring.AdminKey(), ring.RetiringAdminKey()}, admin_pub);
}

NodeDeletion::NodeDeletion(reconcile::Coordinator& vault, nodelinks::NodeLinks* links,
                           OrphanSettle& orphans)
    : vault_(vault), links_(links), orphans_(orphans) {
  // The rounds belong to the vault and reach this object only through these hooks. Two of them
  // capture `this`, which is why the destructor has to unset them.
  reconcile::RoundSeams& seams = vault_.sync().rounds().seams();
  seams.gone_notice.Set([this] { return gone_.load() != nullptr; });
  seams.bucket_gone.Set([](const base::Error& err) { return IsBucketDeleted(err); });
  seams.check_deleted_at_node.Set([this] { CheckDeletedAtNode(); });
}

NodeDeletion::~NodeDeletion() {
  // The vault outlives this object, so a hook left in place would be called on a destroyed
  // NodeDeletion.
  reconcile::RoundSeams& seams = vault_.sync().rounds().seams();
  seams.gone_notice.Set(nullptr);
  seams.bucket_gone.Set(nullptr);
  seams.check_deleted_at_node.Set(nullptr);
}

std::string NodeDeletion::Name() const { return base::BasePath(vault_.Root()); }

void NodeDeletion::SetRealmFinder(VaultRealmFinder finder) {
  // An empty function is stored as a null pointer, so Realm() needs to test only the pointer.
  realm_finder_.store(finder ? std::make_shared<const VaultRealmFinder>(std::move(finder))
                             : nullptr);
}

std::unique_ptr<VaultRealm> NodeDeletion::Realm() const {
  // The local copy keeps the finder alive through the call even if SetRealmFinder replaces it
  // meanwhile.
  std::shared_ptr<const VaultRealmFinder> finder = realm_finder_.load();
  return finder ? (*finder)(vault_) : nullptr;
}

DeleteVaultStatus NodeDeletion::DeleteStatus() const {
  // The organisation is looked for only when the vault master does not settle it.
  if (vault_.HoldsAdminKey()) return DeleteStatusOf(vault_, nullptr);
  return DeleteStatusOf(vault_, Realm().get());
}

std::vector<OwnedBucket> NodeDeletion::OurBucketKeys() const {
  reconcile::ArmingKeys keys = reconcile::VaultArmingKeys(vault_, links_);
  if (keys.ring == nullptr) return {};
  const vsync::Keyring& ring = *keys.ring;
  const vsync::ScopeID home = ring.HomeScope();
  // Derived once: a vault may hold many scopes.
  const std::optional<vsync::AdminKeyPair> now = ring.AdminKey();
  const std::optional<vsync::AdminKeyPair> prev = ring.RetiringAdminKey();
  std::vector<OwnedBucket> out;
  for (const vsync::ScopeID& scope : ring.JoinedScopes()) {
    // Left out here and appended after the loop, because DeleteOwnBuckets relies on the home
    // bucket being last.
    if (scope == home) continue;
    std::optional<BucketId> bucket = reconcile::ScopeBucketOf(ring, scope, keys.admin_now(scope));
    // Drops scopes without a bucket and those whose admin key is neither the current nor the
    // retiring one.
    if (!bucket || !PairFor({now, prev}, bucket->admin_pub)) continue;
    reconcile::Administer(*bucket, ring, now, prev, keys.device);
    out.push_back({*std::move(bucket), false});
  }
  // Added without the admin key test above, so the list can hold a home bucket whose admin_pub is
  // empty. DeleteBucket then sends no notice for it.
  BucketId bucket = reconcile::HomeBucketOf(ring, keys.admin_now(home));
  reconcile::Administer(bucket, ring, now, prev, keys.device);
  out.push_back({std::move(bucket), true});
  return out;
}

base::Result<void> NodeDeletion::DeleteBucket(const std::string& url, bool files, int64_t at,
                                              const OwnedBucket& owned) const {
  cp::BlobReq req;
  req.kind = "delete";
  // The bucket is armed with the ring's pairs: the one of its admin key signs the notice.
  if (auto pair = PairFor({owned.bucket.admin, owned.bucket.prev_admin}, owned.bucket.admin_pub)) {
    // The signature covers the time, the files flag and this bucket's rendezvous, so a notice
    // cannot serve for another bucket. The last argument, a delegate's certificate, is empty
    // because the admin pair itself signs.
    const std::string notice = vsync::SignDeletion(vsync::RendezvousKey{pair->pub, pair->priv}, at,
                                                   files, owned.bucket.rendezvous, {});
    req.notice.assign(notice.begin(), notice.end());
  }
  return GoneIsDone(AskBucket(url, owned.bucket, links_, std::move(req)));
}

base::Result<void> NodeDeletion::GrantBucketKey(const std::string& url, base::ByteSpan pub,
                                                uint8_t caps, const OwnedBucket& owned) const {
  cp::BlobReq req{.kind = "grant"};
  req.key_grant = cp::BucketGrant{.pub = {pub.begin(), pub.end()}, .caps = caps, .fixed = true};
  base::Result<cp::BlobResp> resp = AskBucket(url, owned.bucket, links_, std::move(req));
  // Unlike in DeleteBucket, "this bucket was deleted" is an error here: no key can be granted on a
  // bucket that is gone.
  if (!resp.ok()) return resp.error();
  return base::Ok();
}

void NodeDeletion::DeleteOrphans(const std::string& url) {
  for (const auto& [id, orphan] : orphans_.list().Pending(base::NowUnixMillis())) {
    // Both seeds must parse before a link is dialled; an entry that fails this stays on the list.
    if (!KeyFromSeedHex(orphan.seed) || !KeyFromSeedHex(orphan.admin_seed)) continue;
    base::Result<std::unique_ptr<CloudBlobPeer>> peer = orphans_.DialOrphan(url, orphan);
    if (!peer.ok()) continue;
    // Taken off the list only once the node confirms or says it was already gone. After other
    // failures the entry remains for a later call.
    if (GoneIsDone(AskOnce(**peer, cp::BlobReq{.kind = "delete"})).ok()) orphans_.list().Done(id);
  }
}

base::Result<void> NodeDeletion::DeleteOwnBuckets(bool files, int64_t at) {
  const std::string url = vault_.sync().cloud().CloudDial();
  // Without a node address there is nothing to ask, and the caller goes on to hold the deletion.
  if (url.empty()) return base::Ok();
  base::ErrorList failed;
  for (const OwnedBucket& owned : OurBucketKeys()) {
    // Other failures do not stop the loop. If scope A is refused and scope B goes, the home bucket
    // is skipped and the error names A; a second call then finds B already gone and can finish.
    if (owned.home && !failed.empty()) break;
    if (base::Result<void> gone = DeleteBucket(url, files, at, owned); !gone.ok()) {
      failed.Add("bucket " + base::Hex(owned.bucket.rendezvous), gone.error());
    }
  }
  if (base::Result<void> joined = failed.Joined(); !joined.ok()) {
    return base::Error::Wrap(kDeletingAtNode, joined.error());
  }
  // Reached only when the vault's own buckets went. What fails for an orphan does not fail the
  // deletion.
  DeleteOrphans(url);
  return base::Ok();
}

base::Result<int64_t> NodeDeletion::DeleteVaultAtNode(bool files) {
  // Read once, so the signed notices, the held notice, the register and the returned value carry
  // the same time.
  const int64_t at = base::NowUnixMillis();
  const std::string vault_hex = base::Hex(vault_.VaultId());
  if (vault_.HoldsAdminKey()) {
    TAVRY_RETURN_IF_ERROR(DeleteOwnBuckets(files, at));
    // Held only after the buckets went: an error above returns first, and the vault is not treated
    // as deleted.
    Hold(NoticeOf(at, files));
    if (std::unique_ptr<VaultRealm> realm = Realm()) {
      // The buckets can no longer be brought back at this point, so a register that refuses is
      // logged and the deletion still succeeds.
      if (base::Result<void> marked = realm->MarkDeleted(vault_hex, at); !marked.ok()) {
        base::Logf("[sync] realm: marking {} deleted in the register: {}", Name(),
                   marked.error().Text());
      }
    }
    base::Logf("[sync] {}: deleted at its node", Name());
    return at;
  }
  std::unique_ptr<VaultRealm> realm = Realm();
  if (realm == nullptr) return base::Error::New(kNotOwner);
  TAVRY_RETURN_IF_ERROR(realm->DeleteVault(vault_hex, files, at));
  Hold(NoticeOf(at, files));
  return at;
}

void NodeDeletion::Hold(const vsync::DeletionNotice& notice) {
  gone_.store(std::make_shared<const vsync::DeletionNotice>(notice));
}

std::optional<vsync::DeletionNotice> NodeDeletion::DeletedNotice() const {
  if (std::shared_ptr<const vsync::DeletionNotice> held = gone_.load()) return *held;
  return std::nullopt;
}

void NodeDeletion::SetOnDeleted(OnDeleted hook) {
  on_deleted_.store(hook ? std::make_shared<const OnDeleted>(std::move(hook)) : nullptr);
}

void NodeDeletion::CheckDeletedAtNode() {
  // TakeTombstone stands first, so the mark is taken even when a deletion is already held.
  if (!vault_.sync().rounds().TakeTombstone() || gone_.load() != nullptr) return;
  const std::string url = vault_.sync().cloud().CloudDial();
  if (url.empty()) return;
  std::optional<vsync::DeletionNotice> notice = DeletionAtNode(url);
  if (!notice) return;
  // Held before the hook runs, so that whatever the hook starts already finds it through
  // DeletedNotice.
  Hold(*notice);
  base::Logf("[sync] {}: deleted by its owners at the node; taking it off this device", Name());
  if (std::shared_ptr<const OnDeleted> hook = on_deleted_.load()) (*hook)(*notice);
}

std::vector<BucketId> NodeDeletion::BucketsToAsk() const {
  const vsync::KeyringPtr held = vault_.sync().CurrentKeyring();
  if (held == nullptr) return {};
  const vsync::Keyring& ring = *held;
  // The buckets are only named for "status", never armed: the device file is not read.
  const auto admin_now = reconcile::AdminNowOf(vault_, held);
  const vsync::ScopeID home = ring.HomeScope();
  // The home bucket alone is enough for a full replica, because DeleteOwnBuckets removes it last.
  if (!ring.LimitedTo()) return {reconcile::HomeBucketOf(ring, admin_now(home))};
  std::vector<BucketId> out;
  for (const vsync::ScopeID& scope : ring.JoinedScopes()) {
    if (scope == home) continue;
    if (auto bucket = reconcile::ScopeBucketOf(ring, scope, admin_now(scope))) {
      out.push_back(*std::move(bucket));
    }
  }
  return out;
}

std::optional<vsync::DeletionNotice> NodeDeletion::DeletedBucket(const std::string& url,
                                                                 const BucketId& bucket) const {
  base::Result<cp::BlobResp> resp = AskBucket(url, bucket, links_, cp::BlobReq{.kind = "status"});
  // An unreachable node or a refused request reads the same as "not deleted", so a failure to ask
  // never removes a vault.
  if (!resp.ok() || !resp->deleted) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(resp->notice.data()),
                              resp->notice.size());
  // Checked against the admin key and rendezvous from this device's own ring; nothing in the
  // answer chooses the key.
  base::Result<vsync::DeletionNotice> notice =
      vsync::VerifyDeletion(text, bucket.admin_pub, bucket.rendezvous);
  if (!notice.ok()) {
    base::Logf(
        "[sync] {}: the node says it was deleted, with no notice from its owners that verifies; "
        "it stops syncing and stays here",
        Name());
    return std::nullopt;
  }
  return *std::move(notice);
}

std::optional<vsync::DeletionNotice> NodeDeletion::DeletionAtNode(const std::string& url) const {
  std::optional<vsync::DeletionNotice> first;
  for (const BucketId& bucket : BucketsToAsk()) {
    std::optional<vsync::DeletionNotice> notice = DeletedBucket(url, bucket);
    // One bucket without a verified notice settles the answer as none. With no bucket to ask, the
    // loop does not run and `first` is still unset.
    if (!notice) return std::nullopt;
    if (!first) first = std::move(notice);
  }
  return first;
}

}  // namespace tavry::syncround
