#include "localsettings/localsettings.h"

#include <mutex>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/resolve_links.h"

namespace tavry::localsettings {
namespace {

using base::Result;

// Serialises every read and update of every vault's file in the process.
std::mutex& PackageMutex() {
  static std::mutex mu;
  return mu;
}

// The file's bytes, or std::nullopt when it does not exist.
Result<std::optional<std::string>> ReadBytes(const std::string& path, Sealer* sealer) {
  Result<std::string> bytes = std::string();
  if (sealer != nullptr) {
    (void)sealer->Reseal(path, kFileName, 0600);  // a plain file becomes sealed when it can
    bytes = sealer->Read(path, kFileName);
  } else {
    bytes = base::ReadFile(path);
  }
  if (!bytes.ok()) {
    if (base::Is(bytes.error(), base::ErrNotExist)) return std::optional<std::string>();
    return bytes.error();
  }
  return std::optional<std::string>(std::move(bytes).value());
}

// The file's path, refused when links along '.tavry/localsettings.json' lead anywhere else: a
// vault folder from an archive or a shared drive may carry such links.
Result<std::string> ConfinedPath(const std::string& root) {
  std::string path = SettingsPath(root);
  if (!base::NoLinksAlong(root, base::JoinPath(".tavry", kFileName))) {
    return base::Error::New("localsettings: " + path + " leads outside the vault");
  }
  return path;
}

Result<Settings> ReadLocked(const std::string& root, Sealer* sealer) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, ConfinedPath(root));
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadBytes(path, sealer));
  if (!bytes) return Settings{};
  return Decode(*bytes);
}

}  // namespace

std::string SettingsPath(const std::string& root) {
  return base::JoinPath({root, ".tavry", kFileName});
}

Settings Load(const std::string& root, Sealer* sealer) {
  std::lock_guard<std::mutex> lock(PackageMutex());
  auto settings = ReadLocked(root, sealer);
  return settings.ok() ? std::move(settings).value() : Settings{};
}

Result<Settings> Read(const std::string& root, Sealer* sealer) {
  std::lock_guard<std::mutex> lock(PackageMutex());
  return ReadLocked(root, sealer);
}

Result<Settings> Update(const std::string& root, Sealer* sealer,
                        const std::function<void(Settings&)>& change) {
  std::lock_guard<std::mutex> lock(PackageMutex());
  // A file that cannot be read or parsed (sealed without the key here, damaged) would lose every
  // other field if empty settings plus the change replaced it, so the update stops instead.
  TAVRY_ASSIGN_OR_RETURN(Settings settings, ReadLocked(root, sealer));
  change(settings);
  std::string bytes = Encode(settings);
  TAVRY_ASSIGN_OR_RETURN(std::string path, ConfinedPath(root));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0755));
  if (sealer != nullptr) {
    TAVRY_RETURN_IF_ERROR(sealer->Write(path, kFileName, bytes, 0600));
  } else {
    TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(path, bytes, 0600));
  }
  return settings;
}

}  // namespace tavry::localsettings
