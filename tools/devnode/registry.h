// What the dev node knows across connections: the names registered on multiplexed links and the
// devices announced at each rendezvous.
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_REGISTRY_H_
#define TAVRY_DEVNODE_REGISTRY_H_

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cloudmux/name.h"

namespace tavry::devnode {

class MuxLink;

// Announcements beyond these are not kept, so that no client can fill the node's memory.
inline constexpr size_t kMaxRendezvous = 65536;
inline constexpr size_t kMaxAnnounced = 4096;

class Registry {
 public:
  // The name reaches `link` from now on, in place of any link before.
  void Register(const cloudmux::Name& name, const std::shared_ptr<MuxLink>& link);
  // Forgets the name when `link` holds it.
  void Unregister(const cloudmux::Name& name, const MuxLink* link);
  // Forgets every name `link` holds.
  void DropLink(const MuxLink* link);
  std::shared_ptr<MuxLink> Find(const cloudmux::Name& name);
  // The live links with a name on the rendezvous of a device other than `except`, each once.
  std::vector<std::shared_ptr<MuxLink>> LinksOn(const cloudmux::Rendezvous& rendezvous,
                                                const cloudmux::DeviceID& except);

  void Announce(const cloudmux::Rendezvous& rendezvous, const cloudmux::DeviceID& device);
  // Devices with a live name on the rendezvous, in the order they registered, but `except`.
  std::vector<cloudmux::DeviceID> Present(const cloudmux::Rendezvous& rendezvous,
                                          const cloudmux::DeviceID& except);
  // Those and the devices that announced themselves there, but `except`.
  std::vector<cloudmux::DeviceID> Known(const cloudmux::Rendezvous& rendezvous,
                                        const cloudmux::DeviceID& except);

 private:
  struct Entry {
    std::weak_ptr<MuxLink> link;
    uint64_t order;
  };

  std::mutex mu_;
  std::map<cloudmux::Name, Entry> names_;                                      // guarded by mu_
  uint64_t next_order_ = 0;                                                    // guarded by mu_
  std::map<cloudmux::Rendezvous, std::vector<cloudmux::DeviceID>> announced_;  // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_REGISTRY_H_
