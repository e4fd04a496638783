/*
 * Turns the identity file and a vault's device file into an Identity, and merges roots from other
 * devices into the identity file. LoadIdentityAt finds the path, loads or creates the file, reads
 * it again for the complete root list, then derives the user for the requested space from the
 * primary root. AdoptRootsAt changes the file alone, so an Identity loaded earlier keeps its old
 * roots until it is loaded again. Roots are secret, which is why AdoptRootsAt wipes its buffers.
 */
#include "identity/identity.h"

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"

namespace tavry::identity {
namespace {

base::Error DeviceUnsigned() {
  return base::Error::New("this device's key file could not be read, so it has no signing key");
}

// The identity file's path: `path`, or "user.json" of the identity folder.
base::Result<std::string> FilePath(const reconcile::PersonContext& person,
                                   const std::string& path) {
  if (!path.empty()) return path;
  // The folder is asked for first so that its error gets this prefix; the path itself comes from
  // RootPath, whose own error is passed on unprefixed.
  auto dir = person.IdentityDir();
  if (!dir.ok()) {
    return base::Error::Wrap("this device has no configuration folder to keep an identity in: ",
                             dir.error());
  }
  return person.RootPath();
}

// LoadOrCreate's failures in the words a person acts on.
base::Error LoadFailure(const std::string& path, const base::Error& err) {
  if (base::Is(err, vident::ErrProtected)) {
    return base::Error::WrapText(
        fmt::format("this device's identity is protected and has not been unlocked ({})", path),
        err);
  }
  if (base::Is(err, vident::ErrUnreadable)) {
    return base::Error::WrapText(
        fmt::format("this device's identity file is damaged ({}) — pair this device again from "
                    "one of your others to restore it, or delete the file to start a new "
                    "identity: {}",
                    path, err.Text()),
        err);
  }
  return base::Error::WrapText(
      fmt::format("this device's identity could not be read or written ({}) — check that the "
                  "folder exists and is writable: {}",
                  path, err.Text()),
      err);
}

// The file's roots, or nullopt when it cannot be read or parsed or holds no root, so a caller with
// a value may take Primary() without checking for an empty set.
std::optional<vident::ParsedRoots> ReadRoots(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes.ok()) return std::nullopt;
  auto parsed = vident::ParseRoots(*bytes);
  if (!parsed.ok() || parsed->roots.empty()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::vector<vident::UserID> Identity::OtherIDs() const {
  std::vector<vident::UserID> ids;
  for (const vident::User& u : InVaultOthers(vault)) ids.push_back(u.id);
  return ids;
}

// Covers the device id, both of its public keys and the time; VerifyCertificate must be given the
// same time, since a certificate made for 42 fails for 43.
std::array<uint8_t, 64> Identity::Certificate(int64_t time) const {
  return user.CertifyDevice(device_id, device.pub, box_pub, time);
}

bool Identity::VerifyCertificate(int64_t time, base::ByteSpan cert) const {
  return vident::VerifyDeviceCert(user.sign_pub, device.pub, time, device_id, box_pub, cert);
}

vident::User Identity::InVault(const vsync::VaultID& space) const {
  return vident::DeriveUser(root, space, 0);
}

std::vector<vident::User> Identity::InVaultOthers(const vsync::VaultID& space) const {
  std::vector<vident::User> users;
  users.reserve(others.size());
  for (const vident::Root& r : others) users.push_back(vident::DeriveUser(r, space, 0));
  return users;
}

base::Result<Identity> LoadIdentityAt(const reconcile::PersonContext& person,
                                      const std::string& path, const vsync::VaultID& space,
                                      const vsync::DeviceFile& device) {
  // Checked before the identity file is touched, so a device file without a signing pair cannot
  // lead to a new identity being created.
  std::optional<vsync::DeviceFile::SigningPair> signing = device.SigningKey();
  if (!signing) return DeviceUnsigned();
  TAVRY_ASSIGN_OR_RETURN(std::string file, FilePath(person, path));
  auto loaded = vident::LoadOrCreate(file);
  if (!loaded.ok()) return LoadFailure(file, loaded.error());
  Identity id;
  id.root = loaded->root;
  // LoadOrCreate's result supplies one root here; the second read brings the others and their
  // times. If it fails, the loaded root stays and `others` and `entries` are empty.
  if (std::optional<vident::ParsedRoots> read = ReadRoots(file)) {
    id.root = read->roots.Primary();
    id.others = read->roots.Others();
    id.entries = read->roots.Entries();
  }
  if (loaded->created) {
    base::Logf(
        "[identity] new identity created at {} — it is NOT stored in any vault, so a vault "
        "backup does not include it",
        file);
  }
  id.vault = space;
  // Must follow the second read, which may have replaced `id.root`.
  id.user = vident::DeriveUser(id.root, space, 0);
  id.device = {signing->pub, signing->priv};
  id.device_id = device.device_id;
  id.box_pub = device.pub;
  id.path = std::move(file);
  return id;
}

std::vector<vident::RootEntry> LocalRootsAt(const std::string& path) {
  std::optional<vident::ParsedRoots> read = ReadRoots(path);
  if (!read) return {};
  return read->roots.Entries();
}

std::vector<vident::RootEntry> LocalRoots(const reconcile::PersonContext& person) {
  auto path = person.RootPath();
  return path.ok() ? LocalRootsAt(*path) : std::vector<vident::RootEntry>{};
}

base::Result<bool> AdoptRootsAt(const std::string& path,
                                const std::vector<vident::RootEntry>& entries) {
  if (entries.empty()) return false;
  vident::Roots held;
  auto bytes = base::ReadFile(path);
  if (bytes.ok()) {
    auto parsed = vident::ParseRoots(*bytes);
    // Wiped before the parse result is looked at, so the failing path clears this buffer too.
    base::Wipe(bytes->data(), bytes->size());
    if (!parsed.ok()) {
      return base::Error::Wrap(fmt::format("reading {} (not overwriting it): ", path),
                               parsed.error());
    }
    held = parsed->roots;
  } else if (!base::Is(bytes.error(), base::ErrNotExist)) {
    return base::Error::Wrap(fmt::format("reading {} (not overwriting it): ", path), bytes.error());
  }
  // A missing file leaves `held` empty, so the merge starts from nothing and the write below
  // creates the file; any other read error has returned by now.
  vident::Roots::Merged merged = held.Merge(entries);
  if (!merged.changed || merged.roots.empty()) return false;
  TAVRY_ASSIGN_OR_RETURN(std::string encoded, vident::Marshal(vident::FileFor(merged.roots)));
  auto written = atomicfile::WriteFile(path, encoded, 0600);
  base::Wipe(encoded.data(), encoded.size());
  TAVRY_RETURN_IF_ERROR(written);
  return true;
}

std::pair<std::array<uint8_t, 32>, base::Key32> ScopeDeviceBox(const vsync::DeviceFile& device,
                                                               const vsync::ScopeID& scope) {
  // Keyed by the device's box private key over a fixed label and the scope: the same scope gives
  // the same pair again without storing it, and another scope gives a different one.
  base::Key32 priv = base::HmacSha256(device.priv, {base::Bytes("tavry/scope-device-box"), scope});
  std::optional<std::array<uint8_t, 32>> pub = base::X25519Base(priv.span());
  if (!pub) return {{}, base::Key32()};
  return {*pub, std::move(priv)};
}

}  // namespace tavry::identity
