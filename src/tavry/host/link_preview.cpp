/*
 * A take compares the held fragment with the requested one while the slot's mutex is held, moves
 * the link out on a match, and otherwise leaves the slot as it was.
 */
#include "tavry/host/link_preview.h"

#include <utility>

namespace tavry {

void PreviewSlot::Put(PreviewedLink link) {
  base::MutexLock lock(mu_);
  link_ = std::move(link);
}

namespace {

std::optional<PreviewedLink> TakeIfFor(std::optional<PreviewedLink>& held,
                                       std::string_view fragment) {
  if (!held || held->fragment != fragment) return std::nullopt;
  // The exchange leaves the optional empty. A plain move would leave it engaged with a moved-from
  // link, which a second take could still be compared against.
  return std::exchange(held, std::nullopt);
}

}  // namespace

base::Result<PreviewedLink> PreviewSlot::TakeDevice(PreviewSlot& device,
                                                    std::string_view fragment) {
  base::MutexLock lock(device.mu_);
  if (auto taken = TakeIfFor(device.link_, fragment)) return std::move(*taken);
  return base::Error::New(kNotThePreview);
}

base::Result<PreviewedLink> TakePreview(PreviewSlot* vault, PreviewSlot& device,
                                        std::string_view fragment) {
  if (vault == nullptr) return PreviewSlot::TakeDevice(device, fragment);
  // The vault's lock stays held while the device's slot is looked at.
  base::MutexLock lock(vault->mu_);
  if (auto taken = TakeIfFor(vault->link_, fragment)) return std::move(*taken);
  return PreviewSlot::TakeDevice(device, fragment);
}

}  // namespace tavry
