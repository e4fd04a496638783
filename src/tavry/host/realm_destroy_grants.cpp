/*
 * Grants the organisation's keys on the vault's buckets at its node, certifies them, and records
 * the outcome in the register. One helper object holds this device's buckets and keyring for the
 * call and goes over the destroy keys and then the managers' keys. A key has to match one derived
 * here before it is granted or certified. Only newly granted or certified keys are recorded, so a
 * run that finds nothing to do leaves the register unwritten.
 */
#include "tavry/host/realm_destroy_grants.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "orgs/destroy_listings.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/node_deletion.h"
#include "syncround/vault_round.h"
#include "tavry/host/realm_vault_people.h"
#include "vsync/keys/key_deletion.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry {
namespace {

// Whether this device derives `k`'s key itself; none when it cannot tell (a destroy key on a
// device of no owner, a managers' key of a document generation it lacks).
std::optional<bool> OwnKey(const orgs::RealmManager& manager, const vsync::RealmDestroyKey& k,
                           bool managers) {
  // Destroy keys derive from the organisation's secret, managers' keys from the document key of
  // the element's generation. The bucket goes into both derivations, so a key made for another
  // bucket does not match.
  if (!managers) {
    if (!manager.realm()) return std::nullopt;
    return vsync::SamePub(k.pub, vsync::DestroyPub(*manager.realm(), k.bucket));
  }
  const std::optional<base::Key32> doc_key = manager.DocKey(k.gen);
  if (!doc_key) return std::nullopt;
  return vsync::SamePub(k.pub, vsync::ManagersPub(*doc_key, k.bucket));
}

// Keeps references to the vault, the manager and the deletion, so it must not outlive the call
// that made it. The buckets and the keyring are read once, in the constructor.
class Granting {
 public:
  Granting(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
           syncround::NodeDeletion& deletion, std::string url)
      : vault_(vault), manager_(manager), deletion_(deletion), url_(std::move(url)) {
    for (syncround::OwnedBucket& b : deletion_.OurBucketKeys()) {
      // The id is copied first because the next line moves the bucket away, and the order in which
      // arguments are evaluated is not fixed.
      const vsync::Hash32 id = b.bucket.rendezvous;
      ours_.emplace(id, std::move(b));
    }
    ring_ = vault_.sync().CurrentKeyring();
  }

  // The listings of `keys`' elements this device granted or certified now.
  std::vector<vsync::DestroyListing> List(const std::vector<vsync::RealmDestroyKey>& keys,
                                          bool managers) {
    std::vector<vsync::DestroyListing> out;
    for (const vsync::RealmDestroyKey& k : keys) {
      auto owned = ours_.find(k.bucket);
      // A key for a bucket this device does not own, or one that is not 32 bytes long, is passed
      // over without a log line.
      if (owned == ours_.end() || k.pub.size() != 32) continue;
      const std::optional<bool> own = OwnKey(manager_, k, managers);
      if (!own) continue;
      if (!*own) {
        // A key marked granted that does not match is left as it is, silently; only one still
        // waiting for its grant is logged.
        if (!k.granted) {
          base::Logf(
              "[sync] realm: leaving a key at {}'s bucket {} ungranted: it is none of the "
              "plan's keys this device derives",
              VaultLabel(vault_), base::Hex(k.bucket));
        }
        continue;
      }
      if (std::optional<vsync::DestroyListing> l = ListOne(k, owned->second)) {
        out.push_back(*std::move(l));
      }
    }
    return out;
  }

 private:
  // Gives a listing only when there is something new to record. A granted key with a valid
  // certificate gives none, and a granted key without one gets a certificate if the keyring holds
  // the bucket's admin key. An ungranted key is granted at the node first, and a failed grant
  // gives no listing.
  std::optional<vsync::DestroyListing> ListOne(const vsync::RealmDestroyKey& k,
                                               const syncround::OwnedBucket& owned) {
    std::optional<vsync::AdminKeyPair> admin;
    if (ring_ != nullptr) admin = syncround::AdminKeyFor(*ring_, owned.bucket.admin_pub);
    if (k.granted) {
      if (!admin || vsync::VerifyDestroyCert(owned.bucket.admin_pub, k.pub, k.cert, k.bucket)) {
        return std::nullopt;
      }
    } else if (base::Result<void> granted =
                   deletion_.GrantBucketKey(url_, k.pub, kDestroyCaps, owned);
               !granted.ok()) {
      base::Logf("[sync] realm: listing the plan's key at {}'s bucket {}: {}", VaultLabel(vault_),
                 base::Hex(k.bucket), granted.error().Text());
      return std::nullopt;
    }
    vsync::DestroyListing l{.bucket = k.bucket, .pub = k.pub, .cert = {}};
    // Without the admin key the new grant is still listed, with an empty certificate. A later run
    // that finds the key granted and holds the admin key adds it.
    if (admin) l.cert = vsync::CertifyDestroy({admin->pub, admin->priv}, k.pub, k.bucket);
    return l;
  }

  reconcile::Coordinator& vault_;
  const orgs::RealmManager& manager_;
  syncround::NodeDeletion& deletion_;
  const std::string url_;
  std::map<vsync::Hash32, syncround::OwnedBucket> ours_;
  vsync::KeyringPtr ring_;
};

}  // namespace

void GrantRealmDestroy(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
                       const orgs::RealmDocument& doc) {
  syncround::VaultRound* round = syncround::VaultRound::Of(vault);
  const std::string url = vault.sync().cloud().CloudDial();
  // Checked before any work, since granting needs the round's deletion, the admin key and a node
  // to dial.
  if (round == nullptr || !vault.HoldsAdminKey() || url.empty()) return;
  const std::string id = base::Hex(vault.VaultId());
  auto it = doc.doc.vaults.find(id);
  if (it == doc.doc.vaults.end() || it->second.deleted != 0) return;
  Granting granting(vault, manager, round->deletion(), url);
  const std::vector<vsync::DestroyListing> destroy = granting.List(it->second.destroy, false);
  const std::vector<vsync::DestroyListing> managers = granting.List(it->second.managers, true);
  if (destroy.empty() && managers.empty()) return;
  // The grants are already made at the node by now. If recording fails, the register still shows
  // those keys as ungranted, and the next run goes through them again.
  if (base::Result<void> recorded =
          orgs::RecordListedDestroyKeys(manager, id, destroy, managers, base::NowUnixMillis());
      !recorded.ok()) {
    base::Logf("[sync] realm: recording {}'s listed keys: {}", VaultLabel(vault),
               recorded.error().Text());
  }
}

}  // namespace tavry
