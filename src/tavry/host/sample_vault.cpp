/*
 * Writes the generated sample into an empty folder, records the plain files choice, then opens the
 * folder through a short-lived service so that the vault settles once. Files and choice are on
 * disk before that service exists. Once it does, every path shuts it down before returning.
 */
#include "tavry/host/sample_vault.h"

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/plain_files_choice.h"
#include "samplevault/sample_files.h"
#include "tavry/host/vault_service.h"

namespace tavry::samplevault {
namespace {

base::Result<void> EmptyFolder(const std::string& folder) {
  auto names = base::ReadDirNames(folder);
  // Only a missing folder counts as empty; any other read error is returned, so nothing is written
  // where the contents are unknown.
  if (!names.ok() && !base::Is(names.error(), base::ErrNotExist)) return names.error();
  if (names.ok() && !names->empty()) {
    return base::Error::New(folder +
                            " is not empty; a sample vault is made only in an empty folder");
  }
  return base::MakeDirs(folder, 0755);
}

}  // namespace

base::Result<MadeVault> MakeSampleVault(const std::string& folder, int notes) {
  const std::string root = AbsolutePath(folder);
  TAVRY_RETURN_IF_ERROR(EmptyFolder(root));
  const std::vector<SampleFile> files = SampleFiles(root, notes);
  MadeVault made;
  // The first file is taken as the welcome note, so the list must not be empty, whatever `notes`
  // is.
  made.welcome = files.front().path;
  for (const SampleFile& f : files) {
    const std::string path = base::JoinPath(root, f.path);
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0755));
    TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(path, f.bytes, 0644));
    // Counts files by suffix, not from `notes`: a.md, b.md and c.png give 2.
    if (f.path.ends_with(".md")) ++made.notes;
  }
  if (auto chosen = reconcile::ChoosePlainFilesForFolder(root); !chosen.ok()) {
    return base::Error::New("choosing plain files: " + chosen.error().Text());
  }
  VaultService svc;
  auto opened = svc.opening().OpenVault({}, root);
  if (!opened.ok()) {
    svc.Shutdown();
    return base::Error::New("opening the sample vault: " + opened.error().Text());
  }
  RuntimePtr rt = svc.RuntimeByRoot(opened->path);
  // A failure is kept in `set` and reported only after the shutdown below.
  auto set = rt->v->settings().UpdateSettings([&](vault::Settings& s) {
    s.templates_folder = "Templates";
    s.last_open_note = made.welcome;
  });
  // The notes become documents, and their files get their ids, while the vault settles; the
  // program's first opening then has nothing left to do.
  CoordinatorOrReason coord = svc.CoordinatorWait({}, kCoordinatorWait);
  const bool settled = coord.coord != nullptr && coord.coord->WaitSettled();
  const bool closed = svc.Shutdown();
  if (!set.ok()) return base::Error::New("naming the templates folder: " + set.error().Text());
  // Tested before `settled`, which is also false without a coordinator; the other order would lose
  // the reason.
  if (coord.coord == nullptr) return base::Error::New("opening the sample vault: " + coord.reason);
  if (!settled) return base::Error::New("the sample vault closed before it settled");
  if (!closed) return base::Error::New("the sample vault did not close in time");
  return made;
}

}  // namespace tavry::samplevault
