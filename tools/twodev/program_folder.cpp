/*
 * Finishes a freshly made vault folder by stamping it, rewriting its keyring file and storing the
 * plain-files choice, and offers the check that keeps callers from building over an existing
 * vault.
 */
#include "twodev/program_folder.h"

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/path.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::twodev {
namespace {

// Changes two fields and writes the whole keyring back. A failed read or parse returns before the
// write, so the file is then left as it was.
base::Result<void> BindBuckets(const std::string& hidden) {
  const std::string path = base::JoinPath(hidden, std::string(reconcile::kKeyringFile));
  TAVRY_ASSIGN_OR_RETURN(std::string text, base::ReadFile(path));
  TAVRY_ASSIGN_OR_RETURN(vsync::KeyringFile file, vsync::ParseKeyring(text));
  file.buckets_bound = true;
  file.bucket_admin_from = 0;
  return atomicfile::WriteFile(path, vsync::MarshalKeyring(file), 0600);
}

}  // namespace

base::Result<void> ReadyForProgram(const std::string& folder) {
  const std::string hidden = base::JoinPath(folder, ".tavry");
  TAVRY_RETURN_IF_ERROR(reconcile::StampNewVaultFolder(hidden));
  TAVRY_RETURN_IF_ERROR(BindBuckets(hidden));
  reconcile::StateSeal seal(hidden);
  return reconcile::PersistPlainFiles(folder, &seal, true);
}

// Stops at the first match and writes nothing, so callers run it before making any folder.
base::Result<void> NoVaultIn(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (reconcile::IsVaultFolder(folder)) {
      return base::Error::New("twodev: " + folder + " already holds a vault");
    }
  }
  return base::Ok();
}

}  // namespace tavry::twodev
