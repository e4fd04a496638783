// "tavry-twodev make": the two vault folders of one vault, ready for two runs of the program.
#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/state_seal.h"
#include "twodev/device.h"
#include "twodev/home_manifest.h"
#include "twodev/person.h"
#include "twodev/twodev.h"

namespace tavry::twodev {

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
    reconcile::StateSeal seal(hidden);
    TAVRY_RETURN_IF_ERROR(reconcile::PersistPlainFiles(folder, &seal, true));
  }
  return FoundHomeManifest(folders, person, base::NowUnixMillis());
}

}  // namespace tavry::twodev
