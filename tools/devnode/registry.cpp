/*
 * Keeps two tables under one mutex: names with weak references to their links, and devices
 * announced per rendezvous. Readers lock the weak references, so a name whose link has died counts
 * as absent even before it is erased. LinksOn and Present walk one rendezvous's stretch of the
 * sorted names, and Known adds the announced devices to what Present finds.
 */
#include "devnode/registry.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tavry::devnode {

using cloudmux::DeviceID;
using cloudmux::Name;
using cloudmux::Rendezvous;

namespace {

// The names of one rendezvous: they sort together, as the rendezvous comes first.
template <typename Map>
auto RangeOf(Map& names, const Rendezvous& rendezvous) {
  // The bounds are the lowest and the highest device id, all bytes 00 and all ff, so names with
  // either still fall inside.
  Name first{rendezvous, DeviceID{}};
  Name last{rendezvous, DeviceID{}};
  last.device.fill(0xff);
  return std::make_pair(names.lower_bound(first), names.upper_bound(last));
}

}  // namespace

void Registry::Register(const Name& name, const std::shared_ptr<MuxLink>& link) {
  std::lock_guard lock(mu_);
  // A name registered again takes a new order number, so it moves to the end of what Present
  // lists.
  names_[name] = Entry{link, next_order_++};
}

void Registry::Unregister(const Name& name, const MuxLink* link) {
  std::lock_guard lock(mu_);
  auto it = names_.find(name);
  // A link that was replaced under this name must not remove its successor, so the held pointer
  // has to match.
  if (it != names_.end() && it->second.link.lock().get() == link) names_.erase(it);
}

void Registry::DropLink(const MuxLink* link) {
  std::lock_guard lock(mu_);
  std::erase_if(names_, [&](const auto& entry) {
    std::shared_ptr<MuxLink> held = entry.second.link.lock();
    // Also sweeps out names whose link has died, whichever link is being dropped.
    return held == nullptr || held.get() == link;
  });
}

std::shared_ptr<MuxLink> Registry::Find(const Name& name) {
  std::lock_guard lock(mu_);
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second.link.lock();
}

std::vector<std::shared_ptr<MuxLink>> Registry::LinksOn(const Rendezvous& rendezvous,
                                                        const DeviceID& except) {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<MuxLink>> links;
  auto [begin, end] = RangeOf(names_, rendezvous);
  for (auto it = begin; it != end; ++it) {
    if (it->first.device == except) continue;
    std::shared_ptr<MuxLink> link = it->second.link.lock();
    // One link can hold names of several devices on the rendezvous; the search keeps it from being
    // listed twice.
    if (link && std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
  }
  return links;
}

void Registry::Announce(const Rendezvous& rendezvous, const DeviceID& device) {
  std::lock_guard lock(mu_);
  // At the cap a new rendezvous is ignored without an error, while those already listed still take
  // devices.
  if (!announced_.contains(rendezvous) && announced_.size() >= kMaxRendezvous) return;
  std::vector<DeviceID>& devices = announced_[rendezvous];
  if (devices.size() < kMaxAnnounced &&
      std::find(devices.begin(), devices.end(), device) == devices.end()) {
    devices.push_back(device);
  }
}

std::vector<DeviceID> Registry::Present(const Rendezvous& rendezvous, const DeviceID& except) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<uint64_t, DeviceID>> found;
  auto [begin, end] = RangeOf(names_, rendezvous);
  for (auto it = begin; it != end; ++it) {
    if (it->first.device != except && it->second.link.lock() != nullptr) {
      found.emplace_back(it->second.order, it->first.device);
    }
  }
  // The walk goes by device id, so the order number leads each pair: device A with order 7 and B
  // with order 3 come out as B, A.
  std::sort(found.begin(), found.end());
  std::vector<DeviceID> devices;
  for (const auto& [order, device] : found) devices.push_back(device);
  return devices;
}

std::vector<DeviceID> Registry::Known(const Rendezvous& rendezvous, const DeviceID& except) {
  // Present takes mu_ itself and std::mutex is not recursive, so it has to return before the lock
  // below is taken.
  std::vector<DeviceID> devices = Present(rendezvous, except);
  std::lock_guard lock(mu_);
  auto announced = announced_.find(rendezvous);
  if (announced == announced_.end()) return devices;
  for (const DeviceID& device : announced->second) {
    if (device != except && std::find(devices.begin(), devices.end(), device) == devices.end()) {
      devices.push_back(device);
    }
  }
  return devices;
}

}  // namespace tavry::devnode
