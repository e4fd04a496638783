// This device's identity inside one open vault, and the identity file it comes from. A person is
// known by one or more identity roots kept in "user.json" of the identity folder, never in a
// vault; every vault derives from the primary root (the oldest, ties by the lower bytes) the
// person's user there, and signs with the vault's own device keys.
//
//   TAVRY_ASSIGN_OR_RETURN(Identity id, LoadIdentityAt(person, "", space, device_file));
//   auto cert = id.Certificate(now_ms);
//   AdoptRootsAt(id.path, entries_from_another_device);   // then reload every open vault
//
// An Identity is made whole and never changed; a reload makes a new one.
//
// Thread safety: the functions read and write the identity file only; any thread.
#ifndef TAVRY_IDENTITY_IDENTITY_H_
#define TAVRY_IDENTITY_IDENTITY_H_

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vident/identity.h"
#include "vident/roots.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::identity {

struct Identity {
  vsync::VaultID vault{};    // the identity space `user` was derived for
  vident::User user;         // the primary root's user there, epoch 0
  vident::DeviceKey device;  // this device's signing pair in the vault ("device.json")
  vsync::DeviceID device_id{};
  std::array<uint8_t, 32> box_pub{};       // this device's X25519 public key in the vault
  vident::Root root;                       // the primary root
  std::vector<vident::Root> others;        // the other roots, in root order
  std::vector<vident::RootEntry> entries;  // every root with its time, in root order
  std::string path;                        // the identity file the roots were read from

  // The user ids the other roots give in this identity's space, in root order.
  std::vector<vident::UserID> OtherIDs() const;
  vident::Public Public() const { return user.PublicPart(); }
  // The 64-byte certificate of this device's keys at `time` (Unix ms), by the user's key.
  std::array<uint8_t, 64> Certificate(int64_t time) const;
  bool VerifyCertificate(int64_t time, base::ByteSpan cert) const;
  // The user the primary root gives in `space`; the users of the other roots there.
  vident::User InVault(const vsync::VaultID& space) const;
  std::vector<vident::User> InVaultOthers(const vsync::VaultID& space) const;
};

// The identity of `space` from the identity file at `path` ("": the person's "user.json"),
// signing with `device`'s keys. A missing file is made with one new root, and that is logged
// once. Errors, each with its own text: the device file has no signing pair; no identity folder;
// the file is protected and locked here, damaged, or cannot be read or written.
base::Result<Identity> LoadIdentityAt(const reconcile::PersonContext& person,
                                      const std::string& path, const vsync::VaultID& space,
                                      const vsync::DeviceFile& device);

// The roots of the identity file at `path`, in root order; empty when it cannot be read.
std::vector<vident::RootEntry> LocalRootsAt(const std::string& path);
// LocalRootsAt of the person's "user.json"; empty on any error.
std::vector<vident::RootEntry> LocalRoots(const reconcile::PersonContext& person);

// Adds the 32-byte roots of `entries` that the file at `path` lacks, rewriting it (0600) under
// the process's protection; whether it changed. A file that cannot be read or parsed is never
// rewritten: "reading %s (not overwriting it): %w".
base::Result<bool> AdoptRootsAt(const std::string& path,
                                const std::vector<vident::RootEntry>& entries);

// The X25519 pair this device uses in `scope`: derived from the device file's box private key.
std::pair<std::array<uint8_t, 32>, base::Key32> ScopeDeviceBox(const vsync::DeviceFile& device,
                                                               const vsync::ScopeID& scope);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_IDENTITY_H_
