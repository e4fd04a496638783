/*
 * Keeps a vault folder's layout number in version.json and walks an older folder up to the layout
 * of the last migration step. An opening reads the stored number, refuses one outside the
 * supported range, then runs the steps above it in list order, stamping the file after each. The
 * current layout comes from the step list alone, so appending a step raises it. The stamped file
 * is how one opening tells the next which steps are done.
 */
#include "reconcile/vaultdir/folder_version.h"

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/os_error.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {
namespace {

std::string VersionPath(const std::string& hidden_dir) { return hidden_dir + "/version.json"; }

// Works on the text alone: "/v/.tavry" gives "/v", "/.tavry" gives "/" and a bare ".tavry" gives
// ".", so the result is never empty.
std::string ParentOf(const std::string& hidden_dir) {
  auto slash = hidden_dir.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hidden_dir.substr(0, slash);
}

// Looks at the last step only, so the list must be in ascending order. An empty list gives
// kOldestLayout, which is also the floor.
int64_t LayoutOf(const std::vector<MigrationStep>& steps) {
  return steps.empty() ? kOldestLayout : std::max(kOldestLayout, steps.back().version);
}

}  // namespace

const std::vector<MigrationStep>& MigrationSteps() {
  // Built on the first call and never freed, so the reference stays valid even while other statics
  // are destroyed at exit.
  static const auto* steps = new std::vector<MigrationStep>{
      {3, "this device's plaintext-files choice written down",
       [](const std::string& hidden_dir, StateSeal* seal) {
         return RecordUndecidedPlainFiles(ParentOf(hidden_dir), seal);
       }},
  };
  return *steps;
}

int64_t CurrentLayout() { return LayoutOf(MigrationSteps()); }

base::Result<StoredVersion> ReadVaultVersion(const std::string& hidden_dir) {
  auto bytes = base::ReadFile(VersionPath(hidden_dir));
  if (!bytes.ok()) {
    // Absence is an answer, not a failure: `present` stays false, which tells it apart from a file
    // that states 0.
    if (Is(bytes.error(), base::ErrNotExist)) return StoredVersion{};
    return bytes.error();
  }
  const auto unreadable = [](std::string_view why) {
    return base::Error::New(fmt::format("version.json is unreadable: {}", why));
  };
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(*bytes);
  } catch (const nlohmann::json::exception& e) {
    return unreadable(e.what());
  }
  if (!json.is_object()) return unreadable("not a JSON object");
  int64_t version = 0;
  // A missing or null "version" leaves 0 with `present` true, which migration then refuses as
  // below kOldestLayout. A value such as 3.0 or "3" does not count as an integer and is an error.
  if (auto it = json.find("version"); it != json.end() && !it->is_null()) {
    if (!it->is_number_integer()) return unreadable("\"version\" is not an integer");
    version = it->get<int64_t>();
  }
  if (version < 0) return base::Error::New(fmt::format("version.json states version {}", version));
  return StoredVersion{version, true};
}

base::Result<void> WriteVaultVersion(const std::string& hidden_dir, int64_t version) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", version).EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(hidden_dir, 0755));
  return atomicfile::WriteFile(VersionPath(hidden_dir), text, 0644);
}

base::Result<void> StampNewVaultFolder(const std::string& hidden_dir) {
  return WriteVaultVersion(hidden_dir, CurrentLayout());
}

base::Result<void> MigrateVaultFolder(const std::string& hidden_dir, bool founded,
                                      StateSeal* seal) {
  return MigrateVaultFolderWith(hidden_dir, founded, seal, MigrationSteps());
}

base::Result<void> MigrateVaultFolderWith(const std::string& hidden_dir, bool founded,
                                          StateSeal* seal,
                                          const std::vector<MigrationStep>& steps) {
  const int64_t current = LayoutOf(steps);
  auto stored = ReadVaultVersion(hidden_dir);
  if (!stored.ok()) {
    return base::Error::Wrap("reading this vault folder's version: ", stored.error());
  }
  if (!stored->present) {
    if (founded) return WriteVaultVersion(hidden_dir, current);
    return base::Error::WrapText(
        fmt::format("{}: it has no version.json (this build reads version {} and above)",
                    ErrPreReleaseLayout.Text(), kOldestLayout),
        ErrPreReleaseLayout);
  }
  const int64_t version = stored->version;
  if (version < kOldestLayout) {
    return base::Error::WrapText(
        fmt::format("{}: it is version {} and this build reads version {} and above",
                    ErrPreReleaseLayout.Text(), version, kOldestLayout),
        ErrPreReleaseLayout);
  }
  if (version > current) {
    return base::Error::WrapText(fmt::format("{}: it is version {} and this build understands {}",
                                             ErrNewerLayout.Text(), version, current),
                                 ErrNewerLayout);
  }
  if (version == current) return base::Ok();
  // Here the stored version is at least kOldestLayout and below `current`, so the last step at
  // least is due. With steps 3 and 4, a folder at 2 runs both and a folder at 3 runs only 4.
  for (const MigrationStep& step : steps) {
    if (step.version <= version) continue;
    auto done = step.action(hidden_dir, seal);
    if (!done.ok()) {
      return base::Error::WrapText(fmt::format("migrating this vault folder to version {} ({}): {}",
                                               step.version, step.description, done.error().Text()),
                                   done.error());
    }
    // Stamped only once the action has succeeded. A crash between the two makes the next opening
    // run this step again, so an action must tolerate being repeated.
    TAVRY_RETURN_IF_ERROR(WriteVaultVersion(hidden_dir, step.version));
    base::Logf("[vault] folder migrated to version {}: {}", step.version, step.description);
  }
  return WriteVaultVersion(hidden_dir, current);
}

}  // namespace tavry::reconcile
