// The vault-level records held only at the node: records of the reserved documents (membership,
// folder registry, vault settings, the shared folders' membership and the rest) that the node
// lists but this device never took in, because it refuses them, cannot read them or would hold
// them for good. A device paired from the node receives them and judges them itself, so the
// doctor reports them, and on an owner's device rejects them for the whole vault or keeps them as
// this device's own.
//
//   vsync::BucketManifest manifest = ...;                   // ManifestHeaded of the home bucket
//   vault.sync().reserved().Audit(report, home, manifest);  // one "only-at-node" finding each
//   auto failures = vault.sync().reserved().RepairOnlyAtNode({doc});
//   TAVRY_RETURN_IF_ERROR(vault.sync().reserved().Keep(doc));
//
// Repair and keep act only on records the person saw: an audit remembers the keys it counted for
// each document for 10 minutes, and both work on those that a fresh look at the node still finds;
// records the node began to list since wait for the next check. Keeping takes in only records
// whose signature verified as their author's and that the rights rules refused; a record refused
// for its signature or signer, or one that does not open, is never sealed as this device's.
//
// Thread safety: any thread while the vault is open; each call dials a link of its own and
// closes it when done. `mu_` guards only the remembered findings and is a leaf.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_RESERVED_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_RESERVED_H_

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/vault_check.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;
class NodeBuckets;
class IncomingChanges;

// At most this many records are fetched from the node by one collection, over all documents.
inline constexpr size_t kNodeOnlyFetchLimit = 512;
// How long an audit's counted keys stay the ones a repair or keep may act on.
inline constexpr std::chrono::minutes kNodeOnlyMemory{10};

inline const base::Error ErrNoNode = base::Error::New("this vault syncs with no node");
inline const base::Error ErrNotOwnersDevice = base::Error::New("only an owner's device may");
inline const base::Error ErrMembershipNotKeepable =
    base::Error::New("a membership document's refused changes can be rejected, not kept");
inline const base::Error ErrNoneKept = base::Error::New("none of the records could be kept");
// The reason a repair's rejections give.
inline constexpr char kDoctorRejects[] = "refused by every device: the doctor's node audit";

// The records of one reserved document that only the node holds.
struct NodeOnly {
  vsync::NoteID id{};
  std::vector<vsync::ChunkKey> keys;  // every record counted below
  int refused = 0;
  int waiting = 0;  // held records that wait for what is refused here, or for what is nowhere
  int unread = 0;
  // Records per author text: "by user %x device %x (%s)" with the reason.
  std::map<std::string, int> by;
  // The refused records whose signature verified as their author's and that only the rights
  // rules refused: the ones keeping may take in.
  std::vector<vsync::ChunkKey> keepable;
};

// The reader's name of a reserved document: "the vault's membership", "the folder registry",
// "the vault settings", "a shared folder's membership", else "the vault-level record %s" with the
// id's first 8 hex digits; in the interface language.
std::string DescribeReserved(const vsync::NoteID& doc);

// The records in the order asked, one the node does not hold empty (the list may be shorter):
// GetMany of a bulk peer, else one Get each. The peer's error.
base::Result<std::vector<vsync::ChunkBytes>> FetchRecords(vsync::BlobPeer& home,
                                                          const std::vector<vsync::ChunkKey>& keys);

// The chunk keys the bucket holds per note: its manifest with heads, else its bulk manifest. The
// peer's error, or "the node gives no list of the bucket's records".
base::Result<vsync::BucketManifest> NodeManifest(vsync::BlobPeer& home);

class NodeReserved {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // All outlive the part; a null `clock` is the steady clock.
  NodeReserved(VaultContext& cx, NodeBuckets& links, IncomingChanges& incoming, Clock clock = {});
  NodeReserved(const NodeReserved&) = delete;
  NodeReserved& operator=(const NodeReserved&) = delete;

  // The record sets of the reserved documents (not the purge log) in the bucket's `manifest`, in
  // id order, each judged as the receive path would judge it; the records come from `home`, at
  // most kNodeOnlyFetchLimit of them. A document whose local chunks or node records cannot be
  // read is left out; never fails.
  std::vector<NodeOnly> Collect(vsync::BlobPeer& home, const vsync::BucketManifest& manifest);
  // One "only-at-node" finding per record set, repairable on an owner's device (one whose
  // `home` may ask the node to forget) and keepable there where refused records may be kept;
  // remembers each set's keys for the repair and keep.
  void Audit(VaultReport& report, vsync::BlobPeer& home, const vsync::BucketManifest& manifest);
  // Rejects for the whole vault the records of the listed documents that an audit counted and
  // the node still lists (here, then through the seams' reject_records with kDoctorRejects), and
  // asks the node to forget them for good. At most one failure
  // ("taking records off the node: %v"), after which it stops; what was done before stays done.
  // An empty list does nothing, even without a node.
  std::vector<RepairFailure> RepairOnlyAtNode(const std::vector<vsync::NoteID>& docs);
  // Takes the keepable records of `doc` that an audit counted in as this device's own, applies
  // the document and pushes its chunks to the node. ErrMembershipNotKeepable, ErrNoNode, the
  // dial's error, ErrNotOwnersDevice, the node's errors, ErrNoneKept (nothing pushed) and the
  // push's error; nothing to keep is no error.
  base::Result<void> Keep(const vsync::NoteID& doc);

 private:
  struct Remembered {
    std::set<vsync::ChunkKey> keys;
    std::chrono::steady_clock::time_point at;
  };
  // Of `keys`, those the last audit of `doc` counted less than kNodeOnlyMemory ago.
  std::vector<vsync::ChunkKey> Seen(const vsync::NoteID& doc,
                                    const std::vector<vsync::ChunkKey>& keys);
  void Remember(const std::vector<NodeOnly>& sets);

  VaultContext& cx_;
  NodeBuckets& links_;
  IncomingChanges& incoming_;
  const Clock clock_;
  base::Mutex mu_;
  std::map<vsync::NoteID, Remembered> seen_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_RESERVED_H_
