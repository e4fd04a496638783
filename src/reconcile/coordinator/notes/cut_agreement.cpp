/*
 * Lists the devices that still hold up a history cut, each with a label and a reason. This device,
 * inactive devices and those unseen for too long are passed over.
 */
#include "reconcile/coordinator/notes/cut_agreement.h"

#include <algorithm>

#include "i18n/i18n.h"

namespace tavry::reconcile {
namespace {

// Without a name, platform "linux" and id "0123456789ab" give "linux 01234567".
std::string Label(const std::string& id, const notedoc::Device& d) {
  if (!d.name.empty()) return d.name;
  const std::string lead = id.substr(0, 8);
  if (!d.platform.empty()) return d.platform + " " + lead;
  return "device " + lead;
}

}  // namespace

std::string CutWaiting::Text() const { return device + " (" + i18n::Tr(why) + ")"; }

std::vector<CutWaiting> CutWaitingFor(const notedoc::DeviceMap& records, const std::string& own_hex,
                                      int64_t since, int64_t now) {
  std::vector<CutWaiting> waiting;
  for (const auto& [id, d] : records) {
    if (id == own_hex || !d.Active()) continue;
    const int64_t seen = d.seen_at != 0 ? d.seen_at : d.added_at;
    // A device with neither time recorded has `seen` 0 and is still waited for, as is one seen
    // exactly kCutUnseenMs ago.
    if (seen > 0 && seen < now - kCutUnseenMs) continue;
    if (d.held_at == 0) {
      waiting.push_back({Label(id, d), kWaitsNoHeld});
    } else if (d.held_at < since) {
      // With `since` 500, a `held_at` of 499 waits and 500 does not.
      waiting.push_back({Label(id, d), kWaitsBehind});
    }
  }
  std::sort(waiting.begin(), waiting.end(),
            [](const CutWaiting& a, const CutWaiting& b) { return a.device < b.device; });
  return waiting;
}

}  // namespace tavry::reconcile
