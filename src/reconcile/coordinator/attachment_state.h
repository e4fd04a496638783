// What a vault keeps of attachments on this device: the attachment policy in force, whether the
// network is metered, the use record, the notes other devices changed since the last prefetch,
// the attachments the user asked to see first, and the hooks of the use clock, landed
// attachments, the power source and the disk probe.
//
// Thread safety: the policy and the hooks are swapped whole through atomics; `changed_mu` guards
// changed_by_others, `hurry_mu` guards hurry.
#ifndef TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_STATE_H_
#define TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_STATE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/asset_use.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/vaultdir/disk_space.h"
#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

struct AttachmentPolicy {
  bool always = false;               // every attachment wanted whole on this device
  bool prefetch_on_metered = false;  // prefetch may run on a metered network
  int64_t days = 0;                  // eviction age of unused attachments; -1 never, 0 default
  friend bool operator==(const AttachmentPolicy&, const AttachmentPolicy&) = default;
};

// What the interface is shown of one attachment; serialised with these names in UpperCamel.
struct AssetInfo {
  bool here = false;         // held whole on this device
  bool known = false;        // its manifest is held here
  int64_t size = 0;          // from the manifest
  std::string media_type;    // from the manifest
  bool tap_to_load = false;  // not here, and opening the note does not fetch it
  bool offline = false;      // not here, and the vault has no node to fetch it from
  std::string thumb;         // not here, and a thumbnail is held whole: its reference text
  friend bool operator==(const AssetInfo&, const AssetInfo&) = default;
};

// The bytes of attachments held whole here, by class; `kept` counts again those kept notes show.
struct AttachmentUsage {
  int64_t images = 0;     // "image/..." and thumbnails
  int64_t documents = 0;  // PDFs, page pictures and page text
  int64_t media = 0;      // "video/..." and "audio/..."
  int64_t other = 0;
  int64_t kept = 0;
  friend bool operator==(const AttachmentUsage&, const AttachmentUsage&) = default;
};

// The keep marks as the local settings hold them: note ids (32 hex digits) and folder ids.
struct KeptOnDevice {
  std::vector<std::string> notes;
  std::vector<std::string> folders;
};

struct AttachmentState {
  std::atomic<std::shared_ptr<const AttachmentPolicy>> policy;  // null until the vault opened
  std::atomic<bool> metered{false};
  std::unique_ptr<AssetUse> use;  // set at open, before any other task runs
  AtomicHook<int64_t()> use_clock;
  std::atomic<bool> prefetching{false};
  std::atomic<int64_t> last_prefetch_ms{0};
  std::atomic<int64_t> prefetch_budget{512ll << 20};  // bytes one prefetch run may bring
  AtomicHook<void(const std::string&)> landed;
  AtomicHook<bool()> power;
  AtomicHook<std::optional<DiskSpace>(const std::string&)> disk_probe;

  base::Mutex changed_mu;
  std::set<vsync::NoteID> changed_by_others ABSL_GUARDED_BY(changed_mu);
  base::Mutex hurry_mu;
  std::set<vsync::AssetRef> hurry ABSL_GUARDED_BY(hurry_mu);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_STATE_H_
