/*
 * Makes the key files of a vault's devices and opens a device from them. Making first authorises
 * every device in one growing keyring, then writes the finished keyring into each folder beside
 * that device's own file. Opening reads both files back, publishes the signing keys to be
 * believed, and builds the signer, the blob store and the document store in that order, because
 * the last one uses the others.
 */
#include "twodev/device.h"

#include <algorithm>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/path.h"

namespace tavry::twodev {

namespace {

std::string Hidden(const std::string& folder, const char* name) {
  return base::JoinPath({folder, ".tavry", name});
}

base::Result<vsync::DeviceFile::SigningPair> SigningPair(const vsync::DeviceFile& device,
                                                         const std::string& folder) {
  std::optional<vsync::DeviceFile::SigningPair> pair = device.SigningKey();
  if (!pair) return base::Error::New("twodev: " + folder + " holds no signing key");
  return *std::move(pair);
}

base::Result<void> WriteDevice(const std::string& folder, const vsync::KeyringFile& ring,
                               const vsync::DeviceFile& device) {
  // The folder and both files are open to their owner alone, since the device file holds private
  // keys. The folder has to exist before the files are written into it.
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::JoinPath(folder, ".tavry"), 0700));
  TAVRY_ASSIGN_OR_RETURN(std::string device_bytes, vsync::MarshalDevice(device));
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(Hidden(folder, "device.json"), device_bytes, 0600));
  return atomicfile::WriteFile(Hidden(folder, "keyring.json"), vsync::MarshalKeyring(ring), 0600);
}

}  // namespace

base::Result<vsync::DeviceFile> ReadDeviceFile(const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, base::ReadFile(Hidden(folder, "device.json")));
  return vsync::ParseDevice(bytes);
}

base::Result<std::unique_ptr<Device>> Device::Open(const std::string& folder,
                                                   const std::vector<std::string>& others) {
  TAVRY_ASSIGN_OR_RETURN(std::string ring_bytes, base::ReadFile(Hidden(folder, "keyring.json")));
  TAVRY_ASSIGN_OR_RETURN(vsync::KeyringFile ring_file, vsync::ParseKeyring(ring_bytes));
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile device, ReadDeviceFile(folder));
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile::SigningPair own, SigningPair(device, folder));
  std::unique_ptr<Device> out(new Device());
  // The keyring file is the same in every folder; it is opened here with this folder's own device
  // file.
  TAVRY_ASSIGN_OR_RETURN(out->ring_, vsync::Open(ring_file, device));
  out->keys_.Publish(device.device_id, own.pub);
  out->own_ = own;
  for (const std::string& other : others) {
    // One peer file that is missing, malformed or without a signing key fails the whole opening.
    // With no peers, the device's own key is the only one published.
    TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile peer, ReadDeviceFile(other));
    TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile::SigningPair pair, SigningPair(peer, other));
    out->keys_.Publish(peer.device_id, pair.pub);
  }
  // Until person identities exist a device signs as itself, as the program does.
  vsync::UserID16 user{};
  // The copy relies on a device id being no longer than a user id; any bytes it does not reach
  // stay zero.
  std::copy(device.device_id.begin(), device.device_id.end(), user.begin());
  out->signer_ = std::make_unique<vsync::DeviceSigner>(device.device_id, user,
                                                       vident::DeviceKey{own.pub, own.priv});
  out->blobs_ = std::make_unique<vsync::FSBlobStore>(base::JoinPath({folder, ".tavry", "sync"}));
  // The store is given the address of keys_, a member of the Device, so the object must stay where
  // it was allocated; callers receive a pointer to it, never a moved copy.
  out->store_ = std::make_unique<vsync::DocStore>(*out->blobs_, vsync::OsFs(), *out->ring_,
                                                  out->signer_.get(), &out->keys_);
  (void)out->blobs_->OpenStore();
  return out;
}

reconcile::ArmingKeys Device::Arming() const {
  reconcile::ArmingKeys keys;
  keys.ring = ring_;
  keys.device = own_;
  return keys;
}

Device::~Device() {
  // The document store goes first because it works on the blob store closed next. When Open fails
  // early, blobs_ is still null and there is nothing to close.
  store_.reset();
  if (blobs_) (void)blobs_->CloseStore();
}

base::Result<void> MakeDevices(const std::vector<std::string>& folders) {
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, vsync::NewVaultIn(nullptr));
  std::vector<vsync::DeviceFile> devices = {made.device};
  vsync::KeyringPtr ring = made.ring;
  vsync::KeyringFile file = ring->File();
  // The first folder's device came with the new vault, so only the later ones are created and
  // authorised here.
  for (size_t i = 1; i < folders.size(); ++i) {
    TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile next, vsync::NewDeviceFile());
    TAVRY_ASSIGN_OR_RETURN(file, ring->AuthorizeDevice(next.device_id, next.pub));
    // The ring is reopened from the file just produced so that the next authorisation builds on
    // it. For three folders the file covers two devices after the first pass and three after the
    // second.
    TAVRY_ASSIGN_OR_RETURN(ring, vsync::Open(file, made.device));
    devices.push_back(std::move(next));
  }
  // Writing waits until the keyring names every device; written inside the loop above, the earlier
  // folders would hold a keyring without the later devices.
  for (size_t i = 0; i < folders.size(); ++i) {
    TAVRY_RETURN_IF_ERROR(WriteDevice(folders[i], file, devices[i]));
  }
  return base::Ok();
}

base::Result<void> MakeTwoDevices(const std::string& a, const std::string& b) {
  return MakeDevices({a, b});
}

}  // namespace tavry::twodev
