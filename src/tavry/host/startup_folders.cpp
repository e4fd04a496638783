/*
 * Keeps the process's command-line words in one list and turns the folder words among them into
 * absolute paths, in place. SetCommandLine fills the list, CheckStartupFolders rewrites it and
 * StartupVaultArg reads from it, so StartupVaultArg gives a checked path only after the first two
 * have run. A folder refused here and one that fails to open later share the wording of
 * StartupFolderError.
 */
#include "tavry/host/startup_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/os_error.h"
#include "base/path.h"
#include "failure/failure.h"
#include "i18n/i18n.h"
#include "reconcile/plain_files_choice.h"
#include "tavry/config/identity.h"
#include "tavry/host/process.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

// Allocated on first use and never freed, so code that still reads the words while the process
// exits does not meet a destroyed vector.
std::vector<std::string>& Words() {
  static auto* words = new std::vector<std::string>;
  return *words;
}

base::Result<std::string> Absolute(std::string_view word) {
  if (!word.empty() && word[0] == '/') return base::CleanPath(word);
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return base::OsError("getwd", "", errno);
  // getcwd ends the path with a NUL inside the buffer; cutting there drops the padding, which
  // JoinPath would otherwise take as part of the path.
  cwd.resize(cwd.find('\0'));
  return base::JoinPath(cwd, word);
}

}  // namespace

bool IsFolderWord(std::string_view word) {
  return !word.empty() && word[0] != '-' && word.substr(0, 8) != "tavry://";
}

void SetCommandLine(std::vector<std::string> words) { Words() = std::move(words); }
const std::vector<std::string>& CommandLine() { return Words(); }

std::string StartupVaultArg() {
  for (const std::string& word : Words()) {
    if (IsFolderWord(word)) return word;
  }
  return "";
}

base::Result<void> CheckStartupFolders() {
  for (std::string& word : Words()) {
    if (!IsFolderWord(word)) continue;
    // On an error this word stays as typed, while the folder words before it are already absolute.
    TAVRY_ASSIGN_OR_RETURN(word, CheckStartupFolder(word));
  }
  return base::Ok();
}

base::Result<std::string> CheckStartupFolder(std::string_view word) {
  auto abs = Absolute(word);
  if (!abs.ok()) return StartupFolderError(std::string(word), abs.error());
  struct stat st;
  if (::stat(abs->c_str(), &st) != 0) {
    // Saved at once, because later calls may overwrite errno.
    int err = errno;
    if (err == ENOENT) {
      return base::Error::New(i18n::Tr("There is no folder at %s.", {*abs}));
    }
    return StartupFolderError(*abs, base::OsError("stat", *abs, err));
  }
  if (!S_ISDIR(st.st_mode)) return base::Error::New(i18n::Tr("%s is not a folder.", {*abs}));
  if (reconcile::NeedsPlainFilesChoice(*abs)) {
    return StartupFolderError(*abs, failure::New(kHoldsNotesCode, kHoldsNotesMessage));
  }
  return *abs;
}

base::Error StartupFolderError(const std::string& path, const base::Error& err) {
  if (failure::HasCode(err, kHoldsNotesCode)) {
    return base::Error::New(i18n::Tr(
        "%s already holds notes. Tavry can open them only by keeping them as Markdown files on "
        "this device, which are unencrypted copies of your notes; open the folder from within "
        "Tavry to choose: \"Open a folder of notes\" on the start page, or \"Open folder as "
        "vault…\" in the Vault menu. Nothing in the folder was changed.",
        {path}));
  }
  // The wrapped error stays findable with base::Is; only the text around it is translated.
  return base::Error::WrapText(i18n::Tr("%s could not be opened: %v", {path, err}), err);
}

void StartupFolderFailed(const std::string& path, const base::Error& err) {
  std::fprintf(stderr, "%s: %s\n", Identity().program_name.c_str(),
               StartupFolderError(path, err).Text().c_str());
  SetExitCode(1);
  QuitProcess();
}

}  // namespace tavry
