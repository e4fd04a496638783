// "tavry-twodev make": the two vault folders of one vault, ready for two runs of the program.
#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "twodev/device.h"
#include "twodev/home_manifest.h"
#include "twodev/person.h"
#include "twodev/twodev.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::twodev {
namespace {

// The folder's keyring names its buckets by the vault master's admin key from the first
// generation on, as the founder's device records it after its first open; so the vault's
// deletion at the node carries a notice its other devices can verify.
base::Result<void> BindBuckets(const std::string& hidden) {
  const std::string path = base::JoinPath(hidden, std::string(reconcile::kKeyringFile));
  TAVRY_ASSIGN_OR_RETURN(std::string text, base::ReadFile(path));
  TAVRY_ASSIGN_OR_RETURN(vsync::KeyringFile file, vsync::ParseKeyring(text));
  file.buckets_bound = true;
  file.bucket_admin_from = 0;
  return atomicfile::WriteFile(path, vsync::MarshalKeyring(file), 0600);
}

}  // namespace

base::Result<void> MakeForProgram(const std::string& dir,
                                  const std::vector<std::string>& identity_dirs) {
  const std::vector<std::string> folders = {base::JoinPath(dir, "a"), base::JoinPath(dir, "b")};
  for (const std::string& folder : folders) {
    if (reconcile::IsVaultFolder(folder)) {
      return base::Error::New("twodev: " + folder + " already holds a vault");
    }
  }
  TAVRY_ASSIGN_OR_RETURN(vident::Root person, SharePerson(identity_dirs));
  TAVRY_RETURN_IF_ERROR(MakeDevices(folders));
  for (const std::string& folder : folders) {
    const std::string hidden = base::JoinPath(folder, ".tavry");
    TAVRY_RETURN_IF_ERROR(reconcile::StampNewVaultFolder(hidden));
    TAVRY_RETURN_IF_ERROR(BindBuckets(hidden));
    reconcile::StateSeal seal(hidden);
    TAVRY_RETURN_IF_ERROR(reconcile::PersistPlainFiles(folder, &seal, true));
  }
  return FoundHomeManifest(folders, person, base::NowUnixMillis());
}

}  // namespace tavry::twodev
