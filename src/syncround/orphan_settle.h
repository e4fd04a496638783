// Buckets left behind by a key rotation, drained at the start of each whole-vault round: the
// scope's manifest is left in the old bucket so that late devices learn where the scope went,
// what it still holds is taken in, every note is moved by the node into the bucket the scope
// moved to, and once that is done (or given up after kDrainAttempts) the node is asked to
// expire the old bucket at the record's time. Every orphan is drained and expired over
// connections of its own, never over the round's held link.
//
//   OrphanSettle orphans(vault, &node_links);
//   orphans.NoteRotatedAway(*old_ring);   // by the rotation, right after the new ring is in force
//   orphans.Settle(url);                  // at the start of a round
//
// The expire request goes only once the orphan is drained or spent: a failed drain leaves the
// bucket and its unmoved notes in place for the next attempt.
//
// Thread safety: any thread; one settle at a time (the round's). The list has its own lock.
#ifndef TAVRY_SYNCROUND_ORPHAN_SETTLE_H_
#define TAVRY_SYNCROUND_ORPHAN_SETTLE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "nodelinks/node_links.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/coordinator/coordinator.h"
#include "syncround/orphan_buckets.h"

namespace tavry::syncround {

inline constexpr char kCannotNameDest[] =
    "this device cannot name the bucket the scope has moved to";
inline constexpr char kNoProofBucket[] =
    "a bucket from before proofs cannot be opened with a proof";

// The node's nonce, or none with the node's reason (possibly empty).
struct ChallengeAnswer {
  std::vector<uint8_t> nonce;
  std::string why;
};
// Sends a "challenge" on `conn` and reads the answer (at most 8 MiB); a transport error as an
// error.
base::Result<ChallengeAnswer> BlobChallengeWhy(base::Conn& conn);

// Asks the node at `url` to expire the orphan under `rendezvous` at its `at`, with the proofs its
// keys and the node's challenge allow (`current_admin`: the vault's admin key now, or none). The
// dial's and the transport's errors, or the node's `Err` text.
base::Result<void> SupersedeCloudBucket(const std::string& url,
                                        const std::optional<vsync::AdminKeyPair>& current_admin,
                                        const vsync::Hash32& rendezvous,
                                        const OrphanRecord& orphan);

class OrphanSettle {
 public:
  // `vault` and `links` (may be null) outlive the settle.
  OrphanSettle(reconcile::Coordinator& vault, nodelinks::NodeLinks* links);

  OrphanBuckets& list() { return list_; }
  // Records the home bucket of the keyring just replaced.
  void NoteRotatedAway(const vsync::Keyring& old);
  // Records the home bucket of generation `gen`, named by `rendezvous`, which a home rotation
  // left behind, with the admin key of the vault master in force now.
  void NoteHomeLeft(const vsync::RendezvousKey& rendezvous, uint16_t gen);
  // Pushes the home membership document into the home bucket of generation `gen` at the node
  // `url`, over a link of its own, so that devices still syncing there learn of the rotation.
  // The dial's and the push's errors.
  base::Result<void> ForwardHome(const std::string& url, const vsync::RendezvousKey& rendezvous,
                                 uint16_t gen);
  // Pushes `scope`'s membership document (the home one for the vault id) into the bucket named
  // by `rendezvous` and `bucket_admin` (not 32 bytes: the bare rendezvous) at the node `url`,
  // over a link of its own. The dial's and the push's errors.
  base::Result<void> ForwardManifest(const std::string& url, const vsync::RendezvousKey& rendezvous,
                                     const vsync::ScopeID& scope, base::ByteSpan bucket_admin);
  // The bucket-admin public key in force for the home bucket of generation `gen`; empty: none.
  std::vector<uint8_t> HomeBucketAdminAt(uint16_t gen);
  // Drains, then retires, every pending orphan at the node `url` (its dialling form); nothing
  // for an empty url.
  void Settle(const std::string& url);
  // Opens the orphan's bucket on a link of its own, armed with what the record and this device
  // hold; kNoProofBucket without a valid seed, else the dial's error.
  base::Result<std::unique_ptr<reconcile::CloudBlobPeer>> DialOrphan(const std::string& url,
                                                                     const OrphanRecord& orphan);

 private:
  void Drain(const std::string& url, const vsync::Hash32& id, const OrphanRecord& orphan);
  // With the orphan's client: the manifest left (when `leave_manifest`), what it holds taken in,
  // every note moved.
  void DrainThrough(reconcile::CloudBlobPeer& old, const vsync::Hash32& id,
                    const vsync::ScopeID& scope, const reconcile::MoveDest& dest,
                    bool leave_manifest);
  std::optional<reconcile::MoveDest> MoveDestFor(const vsync::ScopeID& scope);
  void GaveUp(const std::string& why, const vsync::Hash32& id, const vsync::ScopeID* scope);

  reconcile::Coordinator& vault_;
  nodelinks::NodeLinks* const links_;
  OrphanBuckets list_;
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_ORPHAN_SETTLE_H_
