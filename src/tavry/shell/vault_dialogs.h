// The native dialogs of vault folders and documents, over the current window.
//
//   auto folder = OpenVaultDialog(app);                  // "" when cancelled
//   auto target = MoveVaultDialog(app, "/home/ana/Notes");
//
// Thread safety: the Show functions REQUIRE a thread other than the main thread (bound calls run
// on one); the option builders are pure.
#ifndef TAVRY_TAVRY_SHELL_VAULT_DIALOGS_H_
#define TAVRY_TAVRY_SHELL_VAULT_DIALOGS_H_

#include <string>

#include "appshell/application.h"
#include "appshell/dialogs.h"

namespace tavry {

appshell::DialogOptions OpenVaultDialogOptions();
appshell::DialogOptions CreateVaultDialogOptions();
// Starts in the folder's parent with the folder's name suggested.
appshell::DialogOptions MoveVaultDialogOptions(const std::string& folder);
appshell::DialogOptions PickDocumentDialogOptions();

// The chosen path, "" when cancelled, or the shell's error.
base::Result<std::string> OpenVaultDialog(appshell::Application& app);
base::Result<std::string> CreateVaultDialog(appshell::Application& app);
base::Result<std::string> MoveVaultDialog(appshell::Application& app, const std::string& folder);
base::Result<std::string> PickDocumentDialog(appshell::Application& app);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_VAULT_DIALOGS_H_
