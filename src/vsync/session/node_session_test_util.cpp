/*
 * Writes devices' key files to disk, opens their rings from those files and runs devices that
 * serve and dial sessions over a link. FolderVault prepares the folders and rings, and a
 * NodeDevice takes one ring. Connections arriving at its server pass through Serve, which queues
 * sessions and final results for a test to collect with NextServed and NextServeResult. The ring
 * and both queues are shared between threads under mu_.
 */
#include "vsync/session/node_session_test_util.h"

#include <fmt/format.h>

#include <utility>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "base/path.h"
#include "cloudproto/device_streams.h"
#include "devnode/devnode_process_test_util.h"

namespace tavry::vsync::testing {

namespace {

// Both files come from the vault's .tavry folder; the config folder plays no part in opening the
// ring.
base::Result<KeyringPtr> OpenFromFolder(const DeviceFolders& folders) {
  std::string dir = base::JoinPath(folders.vault, ".tavry");
  TAVRY_ASSIGN_OR_RETURN(std::string ring_bytes,
                         base::ReadFile(base::JoinPath(dir, "keyring.json")));
  TAVRY_ASSIGN_OR_RETURN(std::string device_bytes,
                         base::ReadFile(base::JoinPath(dir, "device.json")));
  TAVRY_ASSIGN_OR_RETURN(KeyringFile file, ParseKeyring(ring_bytes));
  TAVRY_ASSIGN_OR_RETURN(DeviceFile device, ParseDevice(device_bytes));
  return Open(file, device);
}

}  // namespace

// Needs .tavry and its device.json to exist already, since the ring is opened from both files
// right after the write.
base::Result<KeyringPtr> StoreKeyring(const DeviceFolders& folders, const KeyringFile& file) {
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(
      base::JoinPath({folders.vault, ".tavry", "keyring.json"}), MarshalKeyring(file), 0600));
  return OpenFromFolder(folders);
}

// The order matters: folders come before files, and the keyring goes last because StoreKeyring
// reads device.json back at once.
base::Result<KeyringPtr> StoreDevice(const DeviceFolders& folders, const KeyringFile& file,
                                     const DeviceFile& device) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(folders.config, 0700));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::JoinPath(folders.vault, ".tavry"), 0700));
  TAVRY_ASSIGN_OR_RETURN(DeviceFile person_level, NewDeviceFile());
  TAVRY_ASSIGN_OR_RETURN(std::string person_bytes, MarshalDevice(person_level));
  TAVRY_RETURN_IF_ERROR(
      atomicfile::WriteFile(base::JoinPath(folders.config, "device.json"), person_bytes, 0600));
  TAVRY_ASSIGN_OR_RETURN(std::string device_bytes, MarshalDevice(device));
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(
      base::JoinPath({folders.vault, ".tavry", "device.json"}), device_bytes, 0600));
  return StoreKeyring(folders, file);
}

// NewVaultIn supplies the first device, so a count of 3 authorizes two more and a count of 0 still
// gives one.
base::Result<FolderVault> FolderVault::Make(const std::string& root, size_t count) {
  TAVRY_ASSIGN_OR_RETURN(MadeRing made, NewVaultIn(nullptr));
  std::vector<DeviceFile> devices = {made.device};
  KeyringFile file = made.file;
  while (devices.size() < count) {
    TAVRY_ASSIGN_OR_RETURN(DeviceFile device, NewDeviceFile());
    // Replaces `file` at each step; folders are written after the loop, so they all get the final
    // one.
    TAVRY_ASSIGN_OR_RETURN(file, made.ring->AuthorizeDevice(device.device_id, device.pub));
    devices.push_back(std::move(device));
  }
  FolderVault vault;
  for (size_t i = 0; i < devices.size(); ++i) {
    std::string dir = base::JoinPath(root, fmt::format("device{}", i));
    DeviceFolders folders{base::JoinPath({dir, "config", "tavry"}), base::JoinPath(dir, "vault")};
    // Stored before `folders` is moved away; folders[i] and rings[i] belong to the same device.
    TAVRY_ASSIGN_OR_RETURN(KeyringPtr ring, StoreDevice(folders, file, devices[i]));
    vault.folders.push_back(std::move(folders));
    vault.rings.push_back(std::move(ring));
  }
  return vault;
}

// `ring` must not be null. id_ is declared before ring_, so the id is read before the pointer is
// moved, and it stays the same after SetRing.
NodeDevice::NodeDevice(const std::string& address, const cloudproto::Rendezvous& rendezvous,
                       KeyringPtr ring, SessionOptions options)
    : rendezvous_(rendezvous),
      id_(ring->device_id()),
      options_(options),
      ring_(std::move(ring)),
      server_([this] { return Ring(); },
              [this](std::shared_ptr<base::NetConn> stream) { Serve(std::move(stream)); }),
      link_(devnode::testing::Link(address)) {
  // Stops at the first failure: a null link is never dereferenced, and Settle runs only once
  // Register has succeeded.
  linked_ = link_ &&
            link_->Register(rendezvous_, cloudproto::DeviceID{id_}, server_.Handler()).ok() &&
            devnode::testing::Settle(*link_, rendezvous_);
}

KeyringPtr NodeDevice::Ring() {
  base::MutexLock lock(mu_);
  return ring_;
}

void NodeDevice::SetRing(KeyringPtr ring) {
  base::MutexLock lock(mu_);
  ring_ = std::move(ring);
}

void NodeDevice::Serve(std::shared_ptr<base::NetConn> stream) {
  // Taken once for the whole connection, so a SetRing during it affects later ones only. mu_ is
  // not held while serving, because the session callback locks it.
  KeyringPtr ring = Ring();
  base::Result<void> result = ServeSessions(
      std::move(stream), *ring,
      [this](std::shared_ptr<Session> session) {
        base::MutexLock lock(mu_);
        served_.push_back(std::move(session));
        changed_.NotifyAll();
      },
      id_, options_);
  // One connection may queue several sessions but adds one result, after ServeSessions returns.
  // Both queues share changed_, so all waiters are woken: a single wake-up could reach one waiting
  // on the other queue.
  base::MutexLock lock(mu_);
  serve_results_.push_back(std::move(result));
  changed_.NotifyAll();
}

// Requires a link, so check linked() first.
base::Result<std::shared_ptr<Session>> NodeDevice::Dial(const DeviceID& peer, const ScopeID& scope,
                                                        std::optional<DeviceID> as) {
  TAVRY_ASSIGN_OR_RETURN(
      std::shared_ptr<cloudmux::Stream> stream,
      cloudproto::OpenDeviceStream(*link_, rendezvous_, cloudproto::DeviceID{id_},
                                   cloudproto::DeviceID{peer}, cloudproto::StreamCode::kSession,
                                   server_.Handler()));
  base::Result<std::shared_ptr<Session>> session =
      DialSessionScope(stream, *Ring(), as.value_or(id_), scope, options_);
  // A failed dial closes the stream here; the close's own result is dropped so that the caller
  // gets the dial's error.
  if (!session.ok()) (void)stream->Close();
  return session;
}

std::shared_ptr<Session> NodeDevice::NextServed() {
  base::MutexLock lock(mu_);
  // The condition covers sessions queued before the call, which are returned without waiting,
  // oldest first.
  if (!changed_.WaitFor(lock, std::chrono::seconds(30),
                        [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !served_.empty(); })) {
    return nullptr;
  }
  std::shared_ptr<Session> session = std::move(served_.front());
  served_.pop_front();
  return session;
}

base::Result<void> NodeDevice::NextServeResult(std::chrono::seconds wait) {
  base::MutexLock lock(mu_);
  if (!changed_.WaitFor(lock, wait, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
        return !serve_results_.empty();
      })) {
    return base::Error::New("no connection was served to its end");
  }
  // An error from here is how serving ended, unlike the timeout above; only its text tells the two
  // apart.
  base::Result<void> result = std::move(serve_results_.front());
  serve_results_.pop_front();
  return result;
}

}  // namespace tavry::vsync::testing
