// Devices of one vault as a person has them: each with a configuration folder of its own (the
// person-level device file) and a vault folder of its own, the one keyring file written into both,
// and each meeting the others through the dev node over a multiplexed link, where it serves
// keyring fetches and sessions.
#ifndef TAVRY_VSYNC_SESSION_NODE_SESSION_TEST_UTIL_H_
#define TAVRY_VSYNC_SESSION_NODE_SESSION_TEST_UTIL_H_

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "cloudmux/session.h"
#include "cloudproto/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/pairing/device_stream_server.h"
#include "vsync/session/session.h"

namespace tavry::vsync::testing {

// One device's folders under a test's scratch folder.
struct DeviceFolders {
  std::string config;  // the settings folder: "device.json", this device's person-level keys
  std::string vault;   // the vault: ".tavry/keyring.json" and ".tavry/device.json"
};

// Writes the device's files into `folders` (the person-level device fresh), then opens its ring
// from what it reads back, as the program does at start.
base::Result<KeyringPtr> StoreDevice(const DeviceFolders& folders, const KeyringFile& file,
                                     const DeviceFile& device);
// Writes a new keyring file into the vault folder and opens the ring from the folder again.
base::Result<KeyringPtr> StoreKeyring(const DeviceFolders& folders, const KeyringFile& file);

// A vault of `count` devices owning it, device i under `root`/"device<i>".
struct FolderVault {
  static base::Result<FolderVault> Make(const std::string& root, size_t count);
  std::vector<DeviceFolders> folders;
  std::vector<KeyringPtr> rings;
};

// A device on a link of its own to the node at `address`, registered on `rendezvous`.
class NodeDevice {
 public:
  NodeDevice(const std::string& address, const cloudproto::Rendezvous& rendezvous, KeyringPtr ring,
             SessionOptions options = {});
  NodeDevice(const NodeDevice&) = delete;
  NodeDevice& operator=(const NodeDevice&) = delete;

  // Whether the link stands and the node has taken the registration.
  bool linked() const { return linked_; }
  DeviceID id() const { return id_; }
  // Serving takes `ring` for the connections that come from now on.
  void SetRing(KeyringPtr ring);
  // Opens a session stream to `peer` and dials `scope` over it naming this device `as` (its own
  // id when none).
  base::Result<std::shared_ptr<Session>> Dial(const DeviceID& peer, const ScopeID& scope,
                                              std::optional<DeviceID> as = std::nullopt);
  // The next session this device served; null when none came within 30 s.
  std::shared_ptr<Session> NextServed();
  // The outcome of serving the next connection that ended; an error when none did within `wait`.
  base::Result<void> NextServeResult(std::chrono::seconds wait = std::chrono::seconds(30));
  cloudmux::Session& link() { return *link_; }

 private:
  void Serve(std::shared_ptr<base::NetConn> stream);
  KeyringPtr Ring();

  const cloudproto::Rendezvous rendezvous_;
  const DeviceID id_;
  const SessionOptions options_;
  base::Mutex mu_;
  base::CondVar changed_;
  KeyringPtr ring_ ABSL_GUARDED_BY(mu_);
  std::deque<std::shared_ptr<Session>> served_ ABSL_GUARDED_BY(mu_);
  std::deque<base::Result<void>> serve_results_ ABSL_GUARDED_BY(mu_);
  // After what its tasks write into; before the link that calls its handler.
  DeviceStreamServer server_;
  std::unique_ptr<cloudmux::Session> link_;
  bool linked_ = false;
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_SESSION_NODE_SESSION_TEST_UTIL_H_
