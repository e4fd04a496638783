#include "reconcile/coordinator/sync/apart.h"

#include "base/crypto.h"
#include "notedoc/manifest/devices.h"

namespace tavry::reconcile {
namespace {

// A kind must stand this long before it is shown, so that a round that meets a rotation half
// taken up does not alarm anyone.
constexpr auto kShownAfter = std::chrono::seconds(600);
// A peer unseen this long may have caught up, gone, or been taken off the vault.
constexpr auto kHiddenAfter = std::chrono::seconds(1800);

int Rank(const Apart& a) { return a.revoked ? 2 : a.behind ? 1 : 0; }

}  // namespace

bool ApartBook::Note(const std::optional<Apart>& apart, Clock::time_point now,
                     const vsync::DeviceID& device) {
  const std::optional<Apart> before = Shown(now);
  if (!apart) {
    seen_.erase(device);
  } else {
    Clock::time_point since = apart->revoked ? now - kShownAfter : now;
    if (auto it = seen_.find(device); it != seen_.end() &&
                                      it->second.apart.behind == apart->behind &&
                                      it->second.apart.revoked == apart->revoked) {
      since = it->second.since;
    }
    seen_[device] = Seen{*apart, since, now};
  }
  return Shown(now) != before;
}

std::optional<Apart> ApartBook::Shown(Clock::time_point now) const {
  const Seen* shown = nullptr;
  for (const auto& [device, seen] : seen_) {
    if (now - seen.since < kShownAfter || now - seen.last > kHiddenAfter) continue;
    if (shown == nullptr || Rank(seen.apart) > Rank(shown->apart)) shown = &seen;
  }
  if (shown == nullptr) return std::nullopt;
  return shown->apart;
}

ManifestEntry ManifestDevice(const crdt::Doc* home, const vsync::DeviceID& device) {
  const std::string hex = base::Hex(device);
  ManifestEntry out{hex.substr(0, 8), false};
  if (home == nullptr) return out;
  const notedoc::DeviceMap devices = notedoc::Devices(*home);
  auto it = devices.find(hex);
  if (it == devices.end()) return out;
  if (!it->second.name.empty()) out.label = it->second.name;
  out.listed = it->second.revoked_at == 0;
  return out;
}

std::optional<Apart> JudgeApart(int64_t ours, int64_t theirs, const ManifestEntry& peer) {
  if (ours < theirs) return Apart{peer.label, theirs, ours, true, false};
  if (theirs < ours && peer.listed) return Apart{peer.label, theirs, ours, false, false};
  return std::nullopt;
}

}  // namespace tavry::reconcile
