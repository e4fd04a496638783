// Copies of attachments saved wherever the user chooses: the save dialog over the current window
// ("Save a copy", "_Save", in the interface language), then the copy written through the atomic
// write, so that a copy that fails part way never leaves a torn file where the user looks.
//
//   SetSaveCopyDialog([&app](const appshell::DialogOptions& o) { return ShowDialog(app, o); });
//   auto path = SaveFileCopy(fd, "photo.png");   // "" when the user cancelled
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

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SAVE_COPY_H_
