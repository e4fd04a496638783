// What this device's disk keeps of the vault's attachments: the pieces of attachments nobody
// used lately (or all of them while the disk is short, or when the user frees up space) let go
// once the node holds them whole, and the user's marks that keep the attachments of chosen notes
// and folders here, fetched when a mark is set.
//
//   vault.space().SetKeptOnDevice("Trips/Rome.md", false, true);  // fetches what it misses
//   auto freed = vault.space().FreeUpSpace();                      // bytes let go
//
// Thread safety: any thread while the vault is open; the facet keeps no state of its own beyond
// the context's attachment state and the vault's local settings.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_DEVICE_SPACE_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_DEVICE_SPACE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/attachment_state.h"
#include "reconcile/coordinator/eviction_pick.h"
#include "reconcile/vaultdir/disk_space.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {
class BlobPeer;
}  // namespace tavry::vsync

namespace tavry::reconcile {

class AssetReleases;
class AssetStore;
class AttachmentRules;
class BucketLink;
class NodeBuckets;
class NoteReads;
struct VaultContext;

class DeviceSpace {
 public:
  // `links` dials the home bucket. All outlive the facet.
  DeviceSpace(VaultContext& cx, AttachmentRules& rules, NoteReads& notes, AssetStore& assets,
              AssetReleases& releases, NodeBuckets& links)
      : cx_(cx),
        rules_(rules),
        notes_(notes),
        assets_(assets),
        releases_(releases),
        links_(links) {}
  DeviceSpace(const DeviceSpace&) = delete;
  DeviceSpace& operator=(const DeviceSpace&) = delete;

  // ---- Eviction (eviction.cpp) ----
  // How far the free space of the vault's file system is below a tenth of its size; 0 when it is
  // not or the sizes cannot be read. Asks the disk probe when one is set.
  uint64_t DiskShortBy() const;
  void SetDiskProbe(std::function<std::optional<DiskSpace>(const std::string&)> fn);
  // Why attachments are never let go: "plainfiles", "never" (the policy's days are negative),
  // else "".
  std::string EvictionOff() const;
  // Whether the attachment tick starts an automatic run: a day after the last, an hour while
  // the disk is short; never without a use record, a node, or while EvictionOff says why.
  bool EvictDue(int64_t now_ms) const;
  // An automatic run, its error logged.
  void EvictUnused();
  // "Free up space": a forced run.
  base::Result<int64_t> FreeUpSpace();
  // One run: the pieces of the unused attachments the node holds whole let go, keeping their
  // manifests; never page text, thumbnails, what kept notes show, what waits to be sent or what
  // the released log names (nothing while it cannot be read). An automatic run takes at most
  // 500, by age or while the disk is short, and leaves pictures of at most 16 MiB alone under
  // `always`; a forced run takes every candidate. The run's time is recorded however it ends
  // after listing. The bytes freed; ErrEvictPlainFiles, ErrNoCloudNode, the listing's and the
  // dial's errors, ErrVaultClosing.
  base::Result<int64_t> Evict(bool force);
  // Whether the bucket lists the attachment's manifest and every piece the manifest held here
  // names; any failure answers false.
  bool NodeHoldsAsset(vsync::BlobPeer& bucket, const vsync::AssetRef& ref);

  // ---- Keep marks (keep_marks.cpp) ----
  reconcile::KeptOnDevice KeptOnDevice() const;
  // Whether the note (or the registered folder) at `rel` is marked to keep its attachments here.
  bool IsKeptOnDevice(const std::string& rel, bool folder) const;
  // Sets or clears the mark, leaving one entry at most; setting it fetches the missing attachments
  // of kept notes on a counted task. ErrNoDocument for a path that names no note or registered
  // folder; the settings' errors.
  base::Result<void> SetKeptOnDevice(const std::string& rel, bool folder, bool keep);
  // The marked notes and the live notes below marked folders; a note may appear twice.
  std::vector<vsync::NoteID> KeptNoteIDs() const;
  // The attachments kept notes name.
  std::set<vsync::AssetRef> KeptAssets();
  // Fetches what kept notes name and this device misses, each failure logged.
  void FetchKept();
  // The bytes held whole, by class; the listing's error.
  base::Result<reconcile::AttachmentUsage> AttachmentUsage();

 private:
  std::vector<EvictCandidate> EvictionCandidates(std::vector<vsync::HeldAsset> held, bool force,
                                                 int64_t now_ms);
  vsync::BlobPeer* EvictionBucket(BucketLink& link, const vsync::AssetRef& ref);
  void PruneAssetUse(const std::vector<vsync::HeldAsset>& held);
  std::string KeepIDOf(const std::string& rel, bool folder) const;

  VaultContext& cx_;
  AttachmentRules& rules_;
  NoteReads& notes_;
  AssetStore& assets_;
  AssetReleases& releases_;
  NodeBuckets& links_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_DEVICE_SPACE_H_
