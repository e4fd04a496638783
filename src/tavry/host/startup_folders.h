// The vault folders named on the command line, checked before any window exists, and the one
// message a folder that cannot be used gets, in the interface language.
//
//   SetCommandLine({"notes", "--background"});
//   if (auto checked = CheckStartupFolders(); !checked.ok()) { ...print, exit 1... }
//   StartupVaultArg();   // "/home/u/notes": the words now hold absolute paths
//
// Thread safety: SetCommandLine and CheckStartupFolders run at start-up before any other thread;
// the other functions may then be called from any thread.
#ifndef TAVRY_TAVRY_HOST_STARTUP_FOLDERS_H_
#define TAVRY_TAVRY_HOST_STARTUP_FOLDERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry {

// A word after the program's path that is not empty, does not begin with "-" (an option) and
// does not begin with "tavry://" (a deep link).
bool IsFolderWord(std::string_view word);

// The process's command-line words after the program's path.
void SetCommandLine(std::vector<std::string> words);
const std::vector<std::string>& CommandLine();

// The first folder word, "" when there is none.
std::string StartupVaultArg();

// Checks every folder word in order and puts its absolute path in its place; the first error.
base::Result<void> CheckStartupFolders();
// The checks of one word: its absolute path, or the message for the folder.
base::Result<std::string> CheckStartupFolder(std::string_view word);

// The message for a folder that cannot be opened: the "already holds notes" text when `err` is or
// wraps the coded error "vault.holds-notes", else "<path> could not be opened: <err>".
base::Error StartupFolderError(const std::string& path, const base::Error& err);

// Reports a start-up vault that failed to open on standard error ("<program>: <message>"), sets
// the exit code to 1 and, when the quit hook is set, shuts down through it.
void StartupFolderFailed(const std::string& path, const base::Error& err);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_STARTUP_FOLDERS_H_
