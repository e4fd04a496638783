// One device of the vault under its own folder, as the program opens it: its keyring and
// device files from "<folder>/.tavry", its store under "<folder>/.tavry/sync", signing its
// changes with the device file's key and checking arrivals against its own key and those of
// the other devices' files (the tool holds every device of the vault).
#ifndef TAVRY_TWODEV_DEVICE_H_
#define TAVRY_TWODEV_DEVICE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::twodev {

class Device {
 public:
  // Opens the device in `folder`, trusting the signing keys of the devices in `others`; the read
  // or parse error of a file, or "twodev: ... holds no signing key".
  static base::Result<std::unique_ptr<Device>> Open(const std::string& folder,
                                                    const std::vector<std::string>& others);
  ~Device();

  vsync::DocStore& store() { return *store_; }
  const vsync::Keyring& ring() const { return *ring_; }
  // What its bucket clients are armed with: its ring and its own signing key.
  reconcile::ArmingKeys Arming() const;

 private:
  Device() = default;

  vsync::KeyringPtr ring_;
  vsync::DeviceFile::SigningPair own_;
  vsync::DeviceKeys keys_;
  std::unique_ptr<vsync::DeviceSigner> signer_;
  std::unique_ptr<vsync::FSBlobStore> blobs_;
  std::unique_ptr<vsync::DocStore> store_;  // last: it uses everything above
};

// The device file "<folder>/.tavry/device.json"; its read or parse error.
base::Result<vsync::DeviceFile> ReadDeviceFile(const std::string& folder);

// Makes a new vault with one device in each of `folders`, the first the one that made it: one
// keyring file authorising them all, written into every folder, and a device file each. Fails
// when a folder cannot be made or written.
base::Result<void> MakeDevices(const std::vector<std::string>& folders);
// MakeDevices({a, b}): A in `a` and B in `b`.
base::Result<void> MakeTwoDevices(const std::string& a, const std::string& b);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_DEVICE_H_
