/*
 * Opens the sealed files by trying candidate keys in turn, writes them back under whatever key the
 * process holds, and tests whether a single key fits. The parsers and marshallers take no key
 * argument: they work with the one set through atrest::Set, so setting it comes before a parse or
 * a write. ReadProtected gathers the identity file first and then the device files, and skips a
 * file that does not exist. Its result is what WriteProtected takes, once the caller has set the
 * key to seal under.
 */
#include "tavry/host/identity/protected_files.h"

#include <absl/cleanup/cleanup.h>

#include <algorithm>
#include <functional>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry {
namespace {

using Keys = std::vector<std::optional<base::Key32>>;

// Errors after which another candidate may still open the file; any other error ends the search at
// once.
bool KeyDidNotFit(const base::Error& err) {
  return base::Is(err, atrest::ErrWrongKey) || base::Is(err, atrest::ErrNoKey);
}

bool Unprotected(const vident::Protection& p) {
  return p.mode.empty() || p.mode == atrest::kModeNone;
}

// The file's bytes; nothing when it does not exist.
base::Result<std::optional<std::string>> ReadIfThere(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (bytes.ok()) return std::optional<std::string>(std::move(*bytes));
  if (base::Is(bytes.error(), base::ErrNotExist)) return std::optional<std::string>();
  return bytes.error();
}

// The device file opened under the first key that opens it; a file still sealed after every key
// comes back Locked.
base::Result<vsync::DeviceFile> OpenDevice(const std::string& bytes, const Keys& keys) {
  std::optional<base::Error> last;
  for (const auto& key : keys) {
    atrest::Set(key);
    auto file = vsync::ParseDevice(bytes);
    // A parse can succeed and still leave the private part sealed, so success alone does not end
    // the search.
    if (file.ok() && !file->Locked()) return file;
    if (!file.ok() && !KeyDidNotFit(file.error())) return file.error();
    if (!file.ok()) last = file.error();
  }
  if (last) return *last;
  // Reached when no candidate gave an error: each parsed the file but left it locked, or the list
  // was empty. The parse without a key hands back that locked file for the caller to judge.
  atrest::Set(std::nullopt);
  return vsync::ParseDevice(bytes);
}

base::Result<std::optional<ProtectedFile>> ReadIdentity(const std::string& path, const Keys& keys) {
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadIfThere(path));
  if (!bytes) return std::optional<ProtectedFile>();
  std::optional<base::Error> last;
  for (const auto& key : keys) {
    atrest::Set(key);
    auto parsed = vident::ParseRoots(*bytes);
    if (parsed.ok()) {
      // The file is built anew from the opened roots, so created_at is carried over by hand;
      // without that a rewrite would lose the recorded time.
      vident::UserFile file = vident::FileFor(parsed->roots);
      file.created_at = parsed->file.created_at;
      return std::optional<ProtectedFile>(ProtectedFile{path, std::move(file), std::nullopt});
    }
    // Stored before the test below, so that the error which ends the loop is also the one
    // reported.
    last = parsed.error();
    if (!KeyDidNotFit(parsed.error())) break;
  }
  return base::Error::Wrap("the identity could not be read: ",
                           last.value_or(base::Error::New("no key to try")));
}

base::Result<std::optional<ProtectedFile>> ReadDevice(
    const std::string& path, const Keys& keys,
    const std::function<base::Error(const base::Error&)>& failed, const std::string& sealed_away) {
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadIfThere(path));
  if (!bytes) return std::optional<ProtectedFile>();
  auto file = OpenDevice(*bytes, keys);
  if (!file.ok()) return failed(file.error());
  // Locked counts as a failure only where the file names a protection; a file without one is
  // returned as parsed.
  if (!Unprotected(file->protection) && file->Locked()) return base::Error::New(sealed_away);
  return std::optional<ProtectedFile>(ProtectedFile{path, std::nullopt, std::move(*file)});
}

}  // namespace

base::Result<std::vector<ProtectedFile>> ReadProtected(const std::string& identity_dir,
                                                       const std::vector<std::string>& vault_roots,
                                                       const Keys& keys) {
  std::vector<ProtectedFile> files;
  // The first error ends the whole read. A partial list would let a caller rewrite some files and
  // leave the others under the old key.
  auto add = [&](base::Result<std::optional<ProtectedFile>> got) -> base::Result<void> {
    if (!got.ok()) return got.error();
    if (*got) files.push_back(std::move(**got));
    return {};
  };
  TAVRY_RETURN_IF_ERROR(add(ReadIdentity(base::JoinPath(identity_dir, "user.json"), keys)));
  TAVRY_RETURN_IF_ERROR(add(ReadDevice(
      base::JoinPath(identity_dir, "device.json"), keys,
      [](const base::Error& e) {
        return base::Error::Wrap("this device's person-level keys: ", e);
      },
      "this device's person-level keys are sealed under a key this device does not have")));
  // A vault can be named twice, as both recent and open. std::unique drops only equal neighbours,
  // hence the sort: b, a, b becomes a, b.
  std::vector<std::string> roots = vault_roots;
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  for (const std::string& root : roots) {
    TAVRY_RETURN_IF_ERROR(add(ReadDevice(
        base::JoinPath({root, ".tavry", "device.json"}), keys,
        [&](const base::Error& e) { return base::Error::Wrap(root + ": ", e); },
        root + ": its keys are sealed under a key this device does not have")));
  }
  return files;
}

base::Result<void> WriteProtected(const std::vector<ProtectedFile>& files, const std::string& mode,
                                  const std::vector<uint8_t>& salt) {
  vident::Protection protection{mode,
                                atrest::NeedsPassphrase(mode) ? salt : std::vector<uint8_t>{}};
  for (const ProtectedFile& f : files) {
    base::Result<std::string> bytes = base::Error::New("nothing to write");
    // Without an identity the device is dereferenced unchecked, so one of the two must be set.
    if (f.identity) {
      // The protection record is set on a copy, so the caller's files stay as read and can be
      // written again under another mode, as a rollback does.
      vident::UserFile file = *f.identity;
      file.protection = protection;
      bytes = vident::Marshal(file);
    } else {
      vsync::DeviceFile file = *f.device;
      file.protection = protection;
      bytes = vsync::MarshalDevice(file);
    }
    if (!bytes.ok()) return base::Error::Wrap(f.path + ": ", bytes.error());
    auto replaced = atomicfile::WriteFile(f.path, *bytes, 0600);
    if (!replaced.ok()) return base::Error::Wrap(f.path + ": ", replaced.error());
  }
  return {};
}

base::Result<std::optional<bool>> KeyOpensAFile(const std::string& identity_dir,
                                                const std::vector<std::string>& recent,
                                                const base::Key32& key) {
  const std::optional<base::Key32> before = atrest::Key();
  // Runs on every return below, so the trial key does not outlive the call.
  absl::Cleanup restore = [&before] { atrest::Set(before); };
  atrest::Set(key);
  if (!identity_dir.empty()) {
    // An identity file that cannot be read decides nothing and the vaults are tried; one that can
    // be read settles the answer here, with true, false or an error.
    if (auto bytes = base::ReadFile(base::JoinPath(identity_dir, "user.json")); bytes.ok()) {
      auto parsed = vident::ParseRoots(*bytes);
      if (parsed.ok()) return std::optional<bool>(true);
      if (base::Is(parsed.error(), atrest::ErrWrongKey)) return std::optional<bool>(false);
      return parsed.error();
    }
  }
  for (const std::string& root : recent) {
    auto bytes = base::ReadFile(base::JoinPath({root, ".tavry", "device.json"}));
    if (!bytes.ok()) continue;
    auto file = vsync::ParseDevice(*bytes);
    if (!file.ok()) {
      if (base::Is(file.error(), atrest::ErrWrongKey)) return std::optional<bool>(false);
      return file.error();
    }
    // An unprotected file says nothing about the key, and a file still locked was not opened by
    // it, so the search goes on to the next vault.
    if (!Unprotected(file->protection) && !file->Locked()) return std::optional<bool>(true);
  }
  return std::optional<bool>();
}

}  // namespace tavry
