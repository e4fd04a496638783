// What a vault keeps of attachments on this device: the attachment policy in force, whether the
// network is metered, the use record, the notes other devices changed since the last prefetch,
// the attachments the user asked to see first, and the hooks of the use clock, landed
// attachments and the power source.
//
// Thread safety: the policy and the hooks are swapped whole through atomics; `changed_mu` guards
// changed_by_others, `hurry_mu` guards hurry.
#ifndef TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_STATE_H_
#define TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_STATE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/asset_use.h"
#include "reconcile/coordinator/atomic_hook.h"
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

struct AttachmentState {
  std::atomic<std::shared_ptr<const AttachmentPolicy>> policy;  // null until the vault opened
  std::atomic<bool> metered{false};
  std::unique_ptr<AssetUse> use;  // set at open, before any other task runs
  AtomicHook<int64_t()> use_clock;
  std::atomic<bool> prefetching{false};
  std::atomic<int64_t> last_prefetch_ms{0};
  AtomicHook<void(const std::string&)> landed;
  AtomicHook<bool()> power;

  std::mutex changed_mu;
  std::set<vsync::NoteID> changed_by_others;  // guarded by changed_mu
  std::mutex hurry_mu;
  std::set<vsync::AssetRef> hurry;  // guarded by hurry_mu
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_STATE_H_
