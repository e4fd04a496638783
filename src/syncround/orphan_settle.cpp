/*
 * Empties the buckets that key changes left behind into the ones their scopes use now, then has
 * the node expire them. For each pending orphan `Settle` runs a drain and then the expire request,
 * and the two are joined by the list's state rather than by return values: a drain ends by marking
 * the orphan drained or by counting an attempt, and `Settle` goes on to the expire only if the
 * list then calls it spent. The forwarding methods serve a rotation directly and share the drain's
 * way of opening an old bucket.
 */
#include "syncround/orphan_settle.h"

#include <fmt/format.h>

#include <chrono>

#include "base/clock.h"
#include "base/log.h"
#include "cloudproto/message.h"
#include "cloudproto/service_codes.h"
#include "membership/scopes/scope_ids.h"
#include "reconcile/bucketpeer/bucket_admin_at.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"
#include "wsconn/dial.h"

namespace tavry::syncround {
namespace {

namespace cp = tavry::cloudproto;
using reconcile::CloudBlobPeer;

// Set once the connection stands, so it bounds the challenge and the expire together but not the
// dialling.
constexpr auto kExpireWait = std::chrono::seconds(90);

// The first 4 bytes as 8 hex digits, enough to tell scopes apart in a log line.
std::string Short(const vsync::ScopeID& scope) { return base::Hex(std::span(scope).first(4)); }

// Admin and rendezvous keys are both Ed25519 pairs written as a seed, so one parser serves both.
// An empty or malformed text, as in a record made without an admin key, gives none.
std::optional<vsync::AdminKeyPair> AdminFromSeedHex(const std::string& text) {
  std::optional<vsync::RendezvousKey> key = KeyFromSeedHex(text);
  if (!key) return std::nullopt;
  return vsync::AdminKeyPair{key->pub, key->priv};
}

// Signing is a method of the rendezvous key, so any pair, an admin's too, is wrapped in one for
// the signature.
std::vector<uint8_t> ProofOf(const vsync::PubKey& pub, const base::SecretArray<64>& priv,
                             std::string_view purpose, base::ByteSpan nonce) {
  std::array<uint8_t, 64> sig = vsync::RendezvousKey{pub, priv}.Prove(purpose, nonce);
  return {sig.begin(), sig.end()};
}

// The admin proofs of an expire: the recorded admin key is presented instead of the current one
// when the old bucket is known under it and the two differ.
void SignAdmin(cp::BlobReq& req, const std::optional<vsync::AdminKeyPair>& current,
               const OrphanRecord& orphan, base::ByteSpan nonce) {
  // With current key B and recorded key A, a bucket known under A gets A as its admin and B as the
  // previous one; a bucket known under B, or under none, gets B first and A second. The pointers
  // refer into `current` and `recorded`, so swapping them copies no key.
  std::optional<vsync::AdminKeyPair> recorded = AdminFromSeedHex(orphan.admin_seed);
  const vsync::AdminKeyPair* chosen = current ? &*current : nullptr;
  const vsync::AdminKeyPair* other = recorded ? &*recorded : nullptr;
  if (current && recorded && orphan.BucketAdmin() == recorded->pub &&
      recorded->pub != current->pub) {
    std::swap(chosen, other);
  }
  // Without a current key the recorded one takes its place; without either, the request carries no
  // admin fields.
  if (chosen == nullptr) std::swap(chosen, other);
  if (chosen == nullptr) return;
  const std::string purpose = "admin:expire";
  req.admin_pub.assign(chosen->pub.begin(), chosen->pub.end());
  req.admin_proof = ProofOf(chosen->pub, chosen->priv, purpose, nonce);
  // When both are the same key, a second proof would add nothing and is left out.
  if (other != nullptr && other->pub != chosen->pub) {
    req.prev_admin_proof = ProofOf(other->pub, other->priv, purpose, nonce);
  }
}

// Whether `orphan` was left under a master other than the one `ring` holds now. The store has
// been sealed again under the new master since, so its copies of what the bucket holds would
// replace the ones the devices still syncing there open.
bool LeftUnderAnotherMaster(const vsync::Keyring* ring, const OrphanRecord& orphan) {
  std::optional<vsync::AdminKeyPair> then = AdminFromSeedHex(orphan.admin_seed);
  std::optional<vsync::AdminKeyPair> now = ring != nullptr ? ring->AdminKey() : std::nullopt;
  // Both keys must be known to tell the masters apart. If either is missing the answer is false,
  // and the drain then leaves the manifest as usual.
  return then && now && then->pub != now->pub;
}

}  // namespace

base::Result<ChallengeAnswer> BlobChallengeWhy(base::Conn& conn) {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp,
                         (cp::Ask<cp::BlobResp>(conn, cp::BlobReq{.kind = "challenge"})));
  // A refusal is not an error here: the caller gets an empty nonce with the node's reason and may
  // go on without proofs. Only a failed exchange comes back as an error.
  if (resp.err.empty() && !resp.nonce.empty()) return ChallengeAnswer{resp.nonce, ""};
  return ChallengeAnswer{{}, resp.err};
}

base::Result<void> SupersedeCloudBucket(const std::string& url,
                                        const std::optional<vsync::AdminKeyPair>& current_admin,
                                        const vsync::Hash32& rendezvous,
                                        const OrphanRecord& orphan) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn,
                         wsconn::DialCloudMode(url, static_cast<char>(cp::Service::kBucket)));
  conn->SetDeadline(std::chrono::steady_clock::now() + kExpireWait);
  // Closes the connection on each way out, including the early returns inside the macros. Being
  // declared after `conn`, it is destroyed first, while the connection still exists.
  struct Closer {
    base::NetConn& conn;
    ~Closer() { (void)conn.Close(); }
  } closer{*conn};

  cp::BlobReq req;
  req.kind = "expire";
  req.rendezvous = cp::Rendezvous{rendezvous};
  // The request names the bucket in two parts, the rendezvous id and the admin key, whereas
  // `DialOrphan` folds the two into one bucket id.
  if (std::optional<vsync::PubKey> admin = orphan.BucketAdmin()) {
    req.bucket_admin.assign(admin->begin(), admin->end());
  }
  req.expires_at = orphan.at;
  // A record without a valid seed, or a node that gives no nonce, leads to a request with no
  // proofs at all, the admin's included; the request is still sent and the node decides. The nonce
  // is asked for on the same connection that carries the expire.
  if (std::optional<vsync::RendezvousKey> key = KeyFromSeedHex(orphan.seed)) {
    TAVRY_ASSIGN_OR_RETURN(ChallengeAnswer challenge, BlobChallengeWhy(*conn));
    if (!challenge.nonce.empty()) {
      std::array<uint8_t, 64> proof = key->Prove("expire", challenge.nonce);
      req.proof.assign(proof.begin(), proof.end());
      SignAdmin(req, current_admin, orphan, challenge.nonce);
    }
  }
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, cp::Ask<cp::BlobResp>(*conn, req));
  if (!resp.err.empty()) return base::Error::New(resp.err);
  return base::Ok();
}

OrphanSettle::OrphanSettle(reconcile::Coordinator& vault, nodelinks::NodeLinks* links)
    : vault_(vault),
      links_(links),
      list_(vault.Root() + "/.tavry/state/orphans.json",
            std::make_shared<reconcile::StateSeal>(vault.Root() + "/.tavry")) {}

// Works from what is known now: the keyring may be null and the manifest may fail to load, and
// both are then passed on as null. `stands` holds references to locals of this call, so it must
// not be kept beyond it.
std::vector<uint8_t> OrphanSettle::HomeBucketAdminAt(uint16_t gen) {
  const vsync::KeyringPtr now = vault_.sync().CurrentKeyring();
  const vsync::ScopeID home = vault_.VaultId();
  reconcile::VaultRecords& records = vault_.records();
  auto manifest = records.PeekScopeManifest(home);
  const reconcile::OwnerCheck stands = [&records, &home](const std::string& by,
                                                         std::span<const uint8_t> sign_pub) {
    return records.OwnerStands(home, by, sign_pub);
  };
  return reconcile::BucketAdminAt(now.get(), manifest.ok() ? manifest->get() : nullptr, gen, home,
                                  stands);
}

// The admin key comes from the replaced keyring. After a change of master it therefore differs
// from the current one, and that difference is what later tells `LeftUnderAnotherMaster` not to
// push the manifest again.
void OrphanSettle::NoteRotatedAway(const vsync::Keyring& old) {
  list_.Record(old.HomeRendezvousKey(), old.AdminKey(), old.HomeScope(),
               HomeBucketAdminAt(old.HomeKey().gen), base::NowUnixMillis());
}

// Here the master has not changed, so the admin key recorded is the current one and the drain will
// leave the manifest in the old bucket, unless a new master follows before then.
void OrphanSettle::NoteHomeLeft(const vsync::RendezvousKey& rendezvous, uint16_t gen) {
  const vsync::KeyringPtr now = vault_.sync().CurrentKeyring();
  list_.Record(rendezvous, now ? now->AdminKey() : std::nullopt, vault_.VaultId(),
               HomeBucketAdminAt(gen), base::NowUnixMillis());
}

base::Result<void> OrphanSettle::ForwardHome(const std::string& url,
                                             const vsync::RendezvousKey& rendezvous, uint16_t gen) {
  // Looked up once, so that the bucket named in the log is the one the manifest is pushed to.
  const std::vector<uint8_t> admin = HomeBucketAdminAt(gen);
  vlog::Debugf("[identity] leaving the rotation at generation {}'s bucket {}", gen,
               base::Hex(vsync::BucketID(admin, rendezvous.ID())));
  return ForwardManifest(url, rendezvous, vault_.VaultId(), admin);
}

base::Result<void> OrphanSettle::ForwardManifest(const std::string& url,
                                                 const vsync::RendezvousKey& rendezvous,
                                                 const vsync::ScopeID& scope,
                                                 base::ByteSpan bucket_admin) {
  // A record made up just for dialling; it never enters the list. It has no admin seed, so the
  // bucket is opened with the vault's current admin key or with none.
  OrphanRecord old;
  // The 64-byte private key begins with the seed, which is what a record stores.
  old.seed = base::Hex(std::span(rendezvous.priv.span()).first(32));
  if (bucket_admin.size() == 32) old.bucket_admin = base::Hex(bucket_admin);
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<CloudBlobPeer> peer, DialOrphan(url, old));
  // The result is held back so that the peer is closed whether or not the push worked.
  base::Result<void> pushed =
      vsync::BucketSync(reconcile::ScopeStore::Of(vault_))
          .PushNotes(*peer, {membership::ManifestOf(vault_.VaultId(), scope)});
  (void)peer->Close();
  return pushed;
}

void OrphanSettle::Settle(const std::string& url) {
  if (url.empty()) return;
  // `Pending` returns a copy, so the list may change inside the loop and its lock is not held
  // during network calls.
  for (const auto& [id, orphan] : list_.Pending(base::NowUnixMillis())) {
    Drain(url, id, orphan);
    // True after a finished drain as well as after the last failed attempt. Otherwise the orphan
    // waits for the next round, since expiring it now would give up notes that can still be moved.
    if (!list_.Spent(id)) continue;
    // Read after the drain and anew for each orphan, so a keyring replaced meanwhile is the one
    // that signs.
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    std::optional<vsync::AdminKeyPair> admin = ring ? ring->AdminKey() : std::nullopt;
    if (base::Result<void> expired = SupersedeCloudBucket(url, admin, id, orphan); expired.ok()) {
      // The record goes only after the node has agreed. On an error it stays, and later rounds of
      // this opening skip the drain, already spent, and repeat just the expire.
      list_.Done(id);
    } else {
      vlog::Debugf("[scopes] retiring a previous bucket: {}", expired.error().Text());
    }
  }
}

void OrphanSettle::Drain(const std::string& url, const vsync::Hash32& id,
                         const OrphanRecord& orphan) {
  if (list_.Spent(id)) return;
  std::optional<vsync::ScopeID> scope = membership::ParseScope(orphan.scope);
  // A scope that does not parse can never name a destination, so no attempts are wasted on it and
  // the orphan goes straight to being retired.
  if (!scope) return list_.Drained(id);
  std::optional<reconcile::MoveDest> dest = MoveDestFor(*scope);
  // This may change once the device holds the scope's key, so it counts as one attempt instead of
  // ending the drain for good.
  if (!dest) return GaveUp(kCannotNameDest, id, &*scope);
  if (dest->key.ID() == id || !KeyFromSeedHex(orphan.seed)) return list_.Drained(id);
  base::Result<std::unique_ptr<CloudBlobPeer>> old = DialOrphan(url, orphan);
  if (!old.ok()) {
    return GaveUp(fmt::format("the previous bucket could not be reached: {}", old.error().Text()),
                  id, &*scope);
  }
  // A home bucket a master rotation left keeps the membership as forwarded before the store was
  // sealed again: that copy, which carries the rotation's wraps, is the one its devices open.
  const bool leave_manifest = *scope != vault_.VaultId() ||
                              !LeftUnderAnotherMaster(vault_.sync().CurrentKeyring().get(), orphan);
  DrainThrough(**old, id, *scope, *dest, leave_manifest);
  (void)(*old)->Close();
}

// The order matters: the manifest is left first, so that devices still syncing there can learn of
// the move even if a later step fails; then the old contents are taken in, and only then are the
// notes moved out. A failed listing or move counts one attempt and leaves the orphan for another
// round.
void OrphanSettle::DrainThrough(CloudBlobPeer& old, const vsync::Hash32& id,
                                const vsync::ScopeID& scope, const reconcile::MoveDest& dest,
                                bool leave_manifest) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  vsync::BucketSync sync(docs);
  const vsync::ScopeID home = vault_.VaultId();
  const vsync::NoteID manifest = membership::ManifestOf(home, scope);
  if (leave_manifest) {
    // A failed push is only logged; it neither stops the drain nor counts as an attempt.
    if (auto pushed = sync.PushNotes(old, {manifest}); !pushed.ok()) {
      vlog::Debugf("[scopes] leaving scope {}'s rotation at its previous bucket: {}", Short(scope),
                   pushed.error().Text());
    }
  }
  vault_.Checkpoint();
  vsync::RoundResult pulled = sync.PullBlobs(old);
  std::vector<vsync::NoteID> landed = docs.landed().ReportLanded(std::move(pulled.landed));
  // What landed is reported even after a failed pull but applied only after a good one. Neither
  // failure ends the drain, because the moves below are the node's work and do not use the pulled
  // copies.
  if (pulled.ok() && !landed.empty()) {
    if (auto applied = vault_.incoming().ApplyChanged(std::move(landed)); !applied.ok()) {
      base::Logf("[scopes] applying what scope {}'s previous bucket still held: {}", Short(scope),
                 applied.error().Text());
    }
  }
  base::Result<std::vector<vsync::NoteID>> notes = old.Notes();
  if (!notes.ok()) {
    return GaveUp(
        fmt::format("the previous bucket would not list what it holds: {}", notes.error().Text()),
        id, &scope);
  }
  int moved = 0, failed = 0;
  for (const vsync::NoteID& note : *notes) {
    // The manifests stay behind on purpose: they are what tells a late device where the scope
    // went.
    if (note == vsync::kHomeManifestID || note == manifest) continue;
    // One refused note does not hold back the others; the loop goes on and counts.
    if (old.MoveNote(note, dest).ok()) {
      ++moved;
    } else {
      ++failed;
    }
  }
  if (failed > 0) {
    // One attempt per drain, however many notes failed: 8 moved and 2 failed add 1 to the count,
    // not 2. Returning without marking the orphan drained keeps the bucket for another try, unless
    // this was the fifth, after which `Settle` retires it.
    if (list_.Tried(id)) {
      base::Logf(
          "[scopes] {} note(s) could not be moved out of scope {}'s previous bucket; it is "
          "retired with them in it",
          failed, Short(scope));
    }
    return;
  }
  if (moved > 0)
    base::Logf("[scopes] {} note(s) moved out of scope {}'s previous bucket", moved, Short(scope));
  // Also reached when there was nothing to move; an empty bucket counts as drained without a log
  // line.
  list_.Drained(id);
}

// Worked out anew at each drain, so if the scope rotates again before the orphan is emptied, the
// notes go to its newest bucket. None when the vault has no keyring or the keyring has no key for
// the scope.
std::optional<reconcile::MoveDest> OrphanSettle::MoveDestFor(const vsync::ScopeID& scope) {
  reconcile::ArmingKeys keys = reconcile::VaultArmingKeys(vault_, links_);
  if (keys.ring == nullptr) return std::nullopt;
  std::optional<vsync::RendezvousKey> key = keys.ring->RendezvousKeyFor(scope);
  if (!key) return std::nullopt;
  return reconcile::MoveDest{*std::move(key), keys.admin_now(scope)};
}

void OrphanSettle::GaveUp(const std::string& why, const vsync::Hash32& id,
                          const vsync::ScopeID* scope) {
  const std::string named = scope != nullptr ? Short(*scope) : std::string("?");
  // Despite its name, this counts an attempt and gives up only at the fifth. The first four
  // reasons go to the debug log. As a spent orphan is not drained again, the final message appears
  // once per opening.
  if (list_.Tried(id)) {
    base::Logf(
        "[scopes] giving up moving scope {}'s previous bucket into the one it has moved to: {}",
        named, why);
  } else {
    vlog::Debugf("[scopes] could not move scope {}'s previous bucket yet: {}", named, why);
  }
}

base::Result<std::unique_ptr<CloudBlobPeer>> OrphanSettle::DialOrphan(const std::string& url,
                                                                      const OrphanRecord& orphan) {
  std::optional<vsync::RendezvousKey> key = KeyFromSeedHex(orphan.seed);
  if (!key) return base::Error::New(kNoProofBucket);
  reconcile::BucketId bucket;
  const std::optional<vsync::PubKey> admin_pub = orphan.BucketAdmin();
  if (admin_pub) bucket.admin_pub.assign(admin_pub->begin(), admin_pub->end());
  // Computed while `key` still holds its value, since the next line moves it away. With an empty
  // admin key the bucket is the bare rendezvous.
  bucket.rendezvous = cp::Rendezvous{vsync::BucketID(bucket.admin_pub, key->ID())};
  bucket.key = std::move(key);
  reconcile::ArmingKeys keys = reconcile::VaultArmingKeys(vault_, links_);
  std::optional<vsync::AdminKeyPair> now =
      keys.ring != nullptr ? keys.ring->AdminKey() : std::nullopt;
  std::optional<vsync::AdminKeyPair> recorded = AdminFromSeedHex(orphan.admin_seed);
  // The current admin key leads and the recorded one follows as the previous. Unlike in
  // `SignAdmin`, the order does not depend on which key the bucket is known under.
  if (now) {
    bucket.admin = std::move(now);
    bucket.prev_admin = std::move(recorded);
  } else {
    bucket.admin = std::move(recorded);
  }
  // The device's id and key are added only alongside an admin key, so this check has to follow the
  // choice above.
  if (bucket.admin && keys.device) {
    bucket.device = vault_.DeviceId();
    bucket.device_priv = keys.device->priv;
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::BlobLink> link, reconcile::BlobLink::Dial(url));
  auto peer = std::make_unique<CloudBlobPeer>(std::move(link), std::move(bucket));
  peer->ShareNoPiecesFlag(links_);
  return peer;
}

}  // namespace tavry::syncround
