// Copies of attachments and of the whole vault saved wherever the user chooses: the save dialog
// over the current window ("Save a copy", or "Save a copy of my notes" for the vault, "_Save", in
// the interface language), then the copy written through the atomic write, so that a copy that
// fails part way never leaves a torn file where the user looks.
//
//   SetSaveCopyDialog([&app](const appshell::DialogOptions& o) { return ShowDialog(app, o); });
//   auto path = SaveFileCopy(fd, "photo.png");   // "" when the user cancelled
//   auto done = SaveExport("Notes 2026-12-31 0455.zip", write_zip);
//
// Thread safety: the dialog is one atomic cell, set with the windows; the saves REQUIRE a thread
// other than the main one (bound calls run on one), since the dialog waits for the user there.
#ifndef TAVRY_TAVRY_HOST_SAVE_COPY_H_
#define TAVRY_TAVRY_HOST_SAVE_COPY_H_

#include <functional>
#include <string>

#include "appshell/dialogs.h"
#include "atomicfile/atomicfile.h"
#include "base/result.h"
#include "reconcile/coordinator/export_result.h"

namespace tavry {

// Shows a dialog: the chosen path, "" when cancelled, or the shell's error.
using DialogRunner = std::function<base::Result<std::string>(const appshell::DialogOptions&)>;
// Without one (no windows), every save answers "saving a copy needs a window".
void SetSaveCopyDialog(DialogRunner run);

appshell::DialogOptions SaveCopyDialogOptions(const std::string& suggested_name);

// The installed dialog with these options: the chosen path, "" when cancelled; "saving a copy
// needs a window" without one.
base::Result<std::string> ChooseSavePath(const appshell::DialogOptions& options);

// The file open at `fd` copied from where it stands, `name` suggested; the chosen path, "" when
// cancelled, or the read's or write's error. The descriptor stays the caller's.
base::Result<std::string> SaveFileCopy(int fd, const std::string& name);
// The bytes of `next` saved under a path the user chooses, `name` suggested; as SaveFileCopy.
base::Result<std::string> SaveBytesCopy(const std::string& name, const atomicfile::Source& next);

// The vault's export written where the user chooses, `name` suggested: `write` runs with the
// chosen path and its report and error are answered unchanged; an empty report when cancelled.
using ExportWriter = std::function<base::Result<reconcile::ExportResult>(const std::string& path)>;
base::Result<reconcile::ExportResult> SaveExport(const std::string& name,
                                                 const ExportWriter& write);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SAVE_COPY_H_
