// Deleting the vault at its relay node, and learning there that its owners deleted it.
//
// Deleting asks the node to delete each of the vault's own buckets, each with a notice signed by
// the bucket's admin key, the home bucket last and only once every other one went; then the
// buckets earlier key rotations left behind. A vault's own buckets are those whose admin key this
// device derives from the vault master (current or previous): a scope another vault founded and
// shares here is never asked to go.
//
// When this person owns or administers the organisation that claims the vault (VaultRealm), a
// device without the vault master deletes it through the organisation, and an owner's deletion
// also marks it deleted in the organisation's register.
//
// Learning: after a round that met "this bucket was deleted", the node is asked for the state of
// the vault's buckets, and the deletion is taken only with a notice that verifies under the
// bucket's own admin key. A deletion taken is held, which ends every later round with "this vault
// was deleted", and handed to the hook (the vault host) on the round's thread. The hook must hand
// its work off: the host closes the vault in answer, and a close waits for the round.
//
//   NodeDeletion& del = VaultRound::Of(vault)->deletion();
//   del.SetOnDeleted([](const vsync::DeletionNotice& n) { ... });
//   TAVRY_ASSIGN_OR_RETURN(int64_t at, del.DeleteVaultAtNode(files));
//
// Thread safety: any thread while the vault is open; the held notice and the hook are atomics.
#ifndef TAVRY_SYNCROUND_NODE_DELETION_H_
#define TAVRY_SYNCROUND_NODE_DELETION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/coordinator/coordinator.h"
#include "syncround/orphan_settle.h"
#include "syncround/vault_realm.h"
#include "vsync/keys/key_deletion.h"

namespace tavry::syncround {

inline constexpr char kBucketDeleted[] = "this bucket was deleted";
// Heads the joined "bucket <id>: <error>" lines of a deletion that left buckets standing.
inline constexpr char kDeletingAtNode[] = "deleting the vault at its node: ";
inline constexpr char kNotOwner[] =
    "only an owner of this vault, or an owner or admin of its organization, can delete it";

// Whether the error is the node's answer for a bucket that no longer exists.
bool IsBucketDeleted(const base::Error& err);

// The bucket-admin pair of the ring's vault master, or of the master a rotation replaced, whose
// public half is `admin_pub`; none for an empty key or one neither derives.
std::optional<vsync::AdminKeyPair> AdminKeyFor(const vsync::Keyring& ring,
                                               base::ByteSpan admin_pub);

// Whether and as whom this person may delete the vault, as the page offers the deletion.
struct DeleteVaultStatus {
  bool may = false;
  std::string as;        // "owner", "realmOwner", "realmAdmin" or "" when neither
  bool pending = false;  // a manager of the vault's organisation, its destroy keys not at hand
  std::string name;      // the vault folder's base name
  bool synced = false;   // a node address is set
  int members = 1;       // member records of the home membership; 1 when unreadable or none
};

// The status of a vault whose organisation, when this person manages it, is `realm` (may be null).
DeleteVaultStatus DeleteStatusOf(reconcile::Coordinator& vault, VaultRealm* realm);

// One of the vault's buckets at the node, armed with the vault's admin keys.
struct OwnedBucket {
  reconcile::BucketId bucket;
  bool home = false;
};

class NodeDeletion {
 public:
  using OnDeleted = std::function<void(const vsync::DeletionNotice&)>;

  // `vault` and `orphans` outlive the deletion; `links` may be null.
  NodeDeletion(reconcile::Coordinator& vault, nodelinks::NodeLinks* links, OrphanSettle& orphans);
  ~NodeDeletion();
  NodeDeletion(const NodeDeletion&) = delete;
  NodeDeletion& operator=(const NodeDeletion&) = delete;

  // Finds the organisation this person manages that claims the vault; unset: none is found.
  void SetRealmFinder(VaultRealmFinder finder);

  DeleteVaultStatus DeleteStatus() const;
  // The vault's own buckets, the home bucket last; none without a keyring.
  std::vector<OwnedBucket> OurBucketKeys() const;
  // Deletes the vault's buckets at its node (when it has one) and holds the deletion; the
  // deletion time. With the vault master: "deleting the vault at its node: ..." over one
  // "bucket <id>: <error>" line per bucket that did not go, the home bucket kept then; the
  // organisation's register marked, its failure only logged. Without it, through the vault's
  // organisation; kNotOwner when this person manages none.
  base::Result<int64_t> DeleteVaultAtNode(bool files);
  // One bucket's "delete" (as OurBucketKeys armed it), with a notice when this device derives
  // its admin pair; a bucket already deleted counts as deleted.
  base::Result<void> DeleteBucket(const std::string& url, bool files, int64_t at,
                                  const OwnedBucket& owned) const;
  // Grants `pub` on the bucket (as OurBucketKeys armed it) with capability byte `caps`, fixed,
  // so that the key may later delete it; the node's refusal.
  base::Result<void> GrantBucketKey(const std::string& url, base::ByteSpan pub, uint8_t caps,
                                    const OwnedBucket& owned) const;
  // Deletes the buckets earlier rotations left, taking each one gone off the list.
  void DeleteOrphans(const std::string& url);

  // The held deletion, when there is one.
  std::optional<vsync::DeletionNotice> DeletedNotice() const;
  void SetOnDeleted(OnDeleted hook);
  // After a round: asks the node once when the round met a deleted bucket and nothing is held.
  void CheckDeletedAtNode();
  // The node's deletion with the first bucket's notice, when every bucket asked (the home
  // bucket, or each held scope's of a limited replica) is deleted with a notice that verifies.
  std::optional<vsync::DeletionNotice> DeletionAtNode(const std::string& url) const;

 private:
  void Hold(const vsync::DeletionNotice& notice);
  // The buckets whose state tells of a deletion here.
  std::vector<reconcile::BucketId> BucketsToAsk() const;
  // The bucket's notice when the node says it was deleted and the notice verifies.
  std::optional<vsync::DeletionNotice> DeletedBucket(const std::string& url,
                                                     const reconcile::BucketId& bucket) const;
  std::string Name() const;
  std::unique_ptr<VaultRealm> Realm() const;
  // The owner's deletion: each bucket, the home bucket last, then the rotations' leftovers.
  base::Result<void> DeleteOwnBuckets(bool files, int64_t at);

  reconcile::Coordinator& vault_;
  nodelinks::NodeLinks* const links_;
  OrphanSettle& orphans_;
  std::atomic<std::shared_ptr<const vsync::DeletionNotice>> gone_;
  std::atomic<std::shared_ptr<const OnDeleted>> on_deleted_;
  std::atomic<std::shared_ptr<const VaultRealmFinder>> realm_finder_;
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_NODE_DELETION_H_
