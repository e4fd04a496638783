// Letting go of the pieces of attachments nobody used lately, or while the disk is short: each
// only once the vault's node holds every chunk of it, so that the manifest kept here can fetch
// it back. The user's "free up space" takes every candidate at once.
#include <fmt/format.h>

#include <map>
#include <set>

#include "base/crypto.h"
#include "base/log.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eviction_pick.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/vaultdir/disk_space.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr int64_t kDayMs = 24ll * 60 * 60 * 1000;
constexpr int64_t kHourMs = 60ll * 60 * 1000;
constexpr int64_t kDefaultDays = 90;
constexpr size_t kAutomaticLimit = 500;
constexpr int64_t kAlwaysLargest = 16ll << 20;

// What `Always` keeps out of automatic runs: pictures and page pictures of at most 16 MiB.
bool AlwaysKeeps(const vsync::HeldAsset& held) {
  return held.size <= kAlwaysLargest &&
         (held.media_type == kPageMediaType || held.media_type.starts_with("image/"));
}

}  // namespace

void DeviceSpace::SetDiskProbe(std::function<std::optional<DiskSpace>(const std::string&)> fn) {
  cx_.attach.disk_probe.Set(std::move(fn));
}

uint64_t DeviceSpace::DiskShortBy() const {
  auto probe = cx_.attach.disk_probe.Get();
  const std::optional<DiskSpace> space = probe ? (*probe)(cx_.root) : DiskSpaceOf(cx_.root);
  if (!space || space->total == 0) return 0;
  const uint64_t keep = space->total / 10;
  return space->free < keep ? keep - space->free : 0;
}

std::string DeviceSpace::EvictionOff() const {
  if (cx_.engine->PlainFiles()) return "plainfiles";
  if (rules_.AttachmentPolicy().days < 0) return "never";
  return "";
}

bool DeviceSpace::EvictDue(int64_t now_ms) const {
  if (!cx_.attach.use || !EvictionOff().empty() || cx_.cloud.CloudURL().empty()) return false;
  const int64_t since = now_ms - cx_.attach.use->LastEvict();
  return since >= kDayMs || (since >= kHourMs && DiskShortBy() > 0);
}

void DeviceSpace::EvictUnused() {
  if (auto run = Evict(false); !run.ok()) {
    base::Logf("[assets] letting unused attachments go: {}", run.error().Text());
  }
}

base::Result<int64_t> DeviceSpace::FreeUpSpace() { return Evict(true); }

bool DeviceSpace::NodeHoldsAsset(vsync::BlobPeer& bucket, const vsync::AssetRef& ref) {
  auto manifest = cx_.docs->assets().AssetManifestOf(ref);
  if (!manifest.ok()) return false;
  const vsync::NoteID id = vsync::AssetIDOf(ref);
  auto keys = bucket.Keys(id);
  if (!keys.ok()) return false;
  const std::set<vsync::ChunkKey> there(keys->begin(), keys->end());
  if (!there.contains(vsync::ManifestKeyOf(ref))) return false;
  for (const vsync::Hash32& piece : manifest->pieces) {
    if (!there.contains(vsync::ChunkKey{id, piece})) return false;
  }
  return true;
}

std::vector<EvictCandidate> DeviceSpace::EvictionCandidates(std::vector<vsync::HeldAsset> held,
                                                            bool force, int64_t now_ms) {
  // A released attachment's copy at the node may go for good: its pieces here are the last.
  const std::optional<std::map<std::string, int64_t>> released = releases_.ReleasedLog();
  if (!released) return {};
  const std::set<vsync::AssetRef> kept = KeptAssets();
  const bool always = rules_.AttachmentPolicy().always && !force;
  std::vector<EvictCandidate> out;
  out.reserve(held.size());
  for (vsync::HeldAsset& asset : held) {
    if (asset.media_type == kPageTextMediaType || asset.media_type == kThumbMediaType) continue;
    if (kept.contains(asset.ref) || cx_.docs->assets().AssetUnsent(asset.ref)) continue;
    if (released->contains(base::Hex(asset.ref))) continue;
    if (always && AlwaysKeeps(asset)) continue;
    int64_t used = cx_.attach.use->AssetUsedAt(asset.ref);
    if (used == 0) {
      cx_.attach.use->TouchAsset(now_ms, asset.ref);
      used = now_ms;
    }
    out.push_back({std::move(asset), used});
  }
  return out;
}

// The bucket that holds the attachment at the node: the home bucket, else the bucket of the
// shared scope it came from; null when neither can be asked.
vsync::BlobPeer* DeviceSpace::EvictionBucket(BucketLink& link, const vsync::AssetRef& ref) {
  if (NodeHoldsAsset(link.Home(), ref)) return &link.Home();
  const std::optional<vsync::ScopeID> scope = cx_.attach.use->ScopeOf(ref);
  if (!scope) return nullptr;
  vsync::BlobPeer* bucket = link.Scope(*scope);
  return bucket != nullptr && NodeHoldsAsset(*bucket, ref) ? bucket : nullptr;
}

base::Result<int64_t> DeviceSpace::Evict(bool force) {
  if (cx_.engine->PlainFiles()) return ErrEvictPlainFiles;
  if (!cx_.attach.use) return int64_t{0};
  const reconcile::AttachmentPolicy policy = rules_.AttachmentPolicy();
  if (policy.days < 0 && !force) return int64_t{0};
  if (cx_.cloud.CloudURL().empty()) return ErrNoCloudNode;
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::HeldAsset> held, cx_.docs->assets().HeldAssets());
  const int64_t now = rules_.UseNow();
  struct Stamp {
    DeviceSpace* space;
    int64_t at;
    ~Stamp() {
      space->cx_.attach.use->SetLastEvict(at);
      space->rules_.PersistAssetUse();
    }
  } stamp{this, now};
  PruneAssetUse(held);
  const int64_t days = policy.days == 0 ? kDefaultDays : policy.days;
  EvictRule rule;
  rule.force = force;
  rule.by_age = policy.days >= 0;
  rule.cutoff_ms = now - days * kDayMs;
  rule.shortfall = DiskShortBy();
  rule.limit = kAutomaticLimit;
  std::vector<EvictCandidate> candidates = EvictionCandidates(std::move(held), force, now);
  if (cx_.Closing()) return ErrVaultClosing;
  const std::vector<EvictCandidate> picked = PickForEviction(std::move(candidates), rule);
  if (picked.empty()) return int64_t{0};
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<BucketLink> link, links_.DialHomeBucket());
  int64_t freed = 0;
  for (const EvictCandidate& c : picked) {
    if (cx_.Closing()) break;
    if (EvictionBucket(*link, c.asset.ref) == nullptr) continue;
    if (auto dropped = cx_.docs->assets().EvictAssetPieces(c.asset.ref); !dropped.ok()) {
      base::Logf("[assets] letting {} go: {}", vsync::ShortHex(c.asset.ref),
                 dropped.error().Text());
      continue;
    }
    cx_.attach.use->ForgetAsset(c.asset.ref);
    freed += c.asset.size;
  }
  if (freed > 0) {
    base::Logf("[assets] let {} MB of unused attachments go; they come back when needed",
               freed / (1 << 20));
  }
  return freed;
}

// The use record forgets attachments no longer held whole here and notes no longer indexed, so
// that it does not grow with everything this device ever saw.
void DeviceSpace::PruneAssetUse(const std::vector<vsync::HeldAsset>& held) {
  std::set<vsync::AssetRef> whole;
  for (const vsync::HeldAsset& h : held) whole.insert(h.ref);
  cx_.attach.use->Prune(
      [&](const vsync::AssetRef& ref) { return whole.contains(ref); },
      [&](const vsync::NoteID& note) { return cx_.index.PathForID(note).has_value(); });
}

}  // namespace tavry::reconcile
