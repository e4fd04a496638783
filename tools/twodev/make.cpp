// "tavry-twodev make": the two vault folders of one vault, ready for two runs of the program.
#include "base/clock.h"
#include "base/path.h"
#include "twodev/device.h"
#include "twodev/home_manifest.h"
#include "twodev/person.h"
#include "twodev/program_folder.h"
#include "twodev/twodev.h"

namespace tavry::twodev {

base::Result<void> MakeForProgram(const std::string& dir,
                                  const std::vector<std::string>& identity_dirs) {
  const std::vector<std::string> folders = {base::JoinPath(dir, "a"), base::JoinPath(dir, "b")};
  TAVRY_RETURN_IF_ERROR(NoVaultIn(folders));
  TAVRY_ASSIGN_OR_RETURN(vident::Root person, SharePerson(identity_dirs));
  TAVRY_RETURN_IF_ERROR(MakeDevices(folders));
  for (const std::string& folder : folders) TAVRY_RETURN_IF_ERROR(ReadyForProgram(folder));
  return FoundHomeManifest(folders, person, base::NowUnixMillis());
}

}  // namespace tavry::twodev
