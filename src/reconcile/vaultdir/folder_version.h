// The layout version of a vault's hidden directory, "version.json", and the migration steps that
// bring an older layout up to date. The file only moves forward: each completed step writes its
// version before the next step runs.
//
//   TAVRY_RETURN_IF_ERROR(MigrateVaultFolder(root + "/.tavry", minted, &seal));
//
// The file is {"version": N} indented by two blanks, without a newline after the brace, mode 0644.
#ifndef TAVRY_RECONCILE_VAULTDIR_FOLDER_VERSION_H_
#define TAVRY_RECONCILE_VAULTDIR_FOLDER_VERSION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {

inline const base::Error ErrPreReleaseLayout = base::Error::New(
    "reconcile: this vault folder was written by a pre-release version of Tavry "
    "whose layout is no longer supported");
inline const base::Error ErrNewerLayout =
    base::Error::New("reconcile: this vault folder was written by a newer version of Tavry");

inline constexpr int64_t kOldestLayout = 2;

struct MigrationStep {
  int64_t version;
  std::string_view description;
  std::function<base::Result<void>(const std::string& hidden_dir, StateSeal* seal)> action;
};

// The steps in order; the last one's version is the current layout.
const std::vector<MigrationStep>& MigrationSteps();
int64_t CurrentLayout();

struct StoredVersion {
  int64_t version = 0;
  bool present = false;
};

// The stored version. A missing file is {0, false} without error; another read failure is that
// error; a file that is not JSON "version.json is unreadable: <cause>"; a negative version
// "version.json states version <n>".
base::Result<StoredVersion> ReadVaultVersion(const std::string& hidden_dir);

// Replaces version.json atomically (creating the hidden directory, 0755).
base::Result<void> WriteVaultVersion(const std::string& hidden_dir, int64_t version);

// Writes the current layout version: for a new vault folder whose key files were just written.
base::Result<void> StampNewVaultFolder(const std::string& hidden_dir);

// Brings the folder to the current layout. `founded`: this opening minted the vault's key, so a
// missing version.json is written rather than refused. `seal` may be null. Errors wrap
// ErrPreReleaseLayout or ErrNewerLayout for a folder this build cannot read; a failed step is
// "migrating this vault folder to version <n> (<description>): <cause>".
base::Result<void> MigrateVaultFolder(const std::string& hidden_dir, bool founded, StateSeal* seal);

// As MigrateVaultFolder over a given list of steps (for tests of the stepping itself).
base::Result<void> MigrateVaultFolderWith(const std::string& hidden_dir, bool founded,
                                          StateSeal* seal, const std::vector<MigrationStep>& steps);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_VAULTDIR_FOLDER_VERSION_H_
