// Creating and reattaching vaults, and the vault folders of the default vaults folder.
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "failure/failure.h"
#include "orgs/founding.h"
#include "reconcile/plain_files_choice.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/vault_folders.h"
#include "tavry/host/vault_service.h"

namespace tavry {

appshell::Json ToJson(const VaultHere& v) {
  return {{"name", v.name}, {"path", v.path}, {"open", v.open}, {"keyed", v.keyed}};
}

// The name is trimmed before it is checked, so "  Work " becomes "Work" and " .. " is refused just
// like "..". Both kinds of slash are refused, so that CreateVaultNamed, which joins the result to
// the vaults folder, gets a direct child of it.
base::Result<std::string> UsableVaultName(std::string_view name) {
  std::string trimmed(base::TrimSpace(name));
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      trimmed.find_first_of("/\\") != std::string::npos) {
    return base::Error::New(base::Quote(trimmed) + " is not a usable vault name");
  }
  return trimmed;
}

// Refusals come first, then the vault is made, founded, named, claimed and opened. Founding in the
// organisation's realm and naming the templates folder are best effort: their failures are only
// logged and the vault still opens.
base::Result<VaultInfo> VaultFolders::CreateVault(const HostCall& call, const std::string& folder) {
  // Asked before Vault::Create, so a refusal leaves the folder as it was. The code travels with
  // the failure, so a caller can tell this case from other errors.
  if (reconcile::NeedsPlainFilesChoice(folder)) {
    return failure::New(kHoldsNotesCode, kHoldsNotesMessage);
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v,
                         vault::Vault::Create(folder, VaultOpening::VaultOptions(folder)));
  // Taken only after Create succeeded: a creation that fails earlier leaves the choice in place
  // for the next attempt. From here it is spent, even if the founding fails.
  FoundingChoice founding = TakeFoundingChoice();
  if (auto found = orgs::FoundIn(*host_.person(), v->Root(), founding.hub, founding.org);
      !found.ok()) {
    base::Logf("[identity] founding the vault in the organization's realm: {}",
               found.error().Text());
  }
  // A prefix test: "de" and "de-AT" give "Vorlagen", while "en" or an empty code gives
  // "Templates".
  const std::string templates = host_.LanguageCode().rfind("de", 0) == 0 ? "Vorlagen" : "Templates";
  if (auto named =
          v->settings().UpdateSettings([&](vault::Settings& s) { s.templates_folder = templates; });
      !named.ok()) {
    base::Logf("[templates] naming the new vault's templates folder: {}", named.error().Text());
  }
  // The hold on the folder is claimed before the runtime exists and moves into it together with
  // the vault. When the claim fails, nothing is opened or remembered.
  TAVRY_ASSIGN_OR_RETURN(reconcile::Hold hold, VaultOpening::ClaimVault(v->Root()));
  RuntimePtr rt = host_.OpenAt(call, std::move(v), std::move(hold));
  // `v` was moved from, so the root is read from the runtime. The list of recent vaults and the
  // returned info then use the same path.
  RememberVault(rt->root);
  return Info(rt->root);
}

// The choice waits under `mu_` for the next CreateVault. A second call before then replaces the
// first.
void VaultFolders::FoundNextVaultIn(std::string_view hub, std::string_view org) {
  base::MutexLock lock(mu_);
  next_ = {std::string(hub), std::string(org)};
}

VaultFolders::FoundingChoice VaultFolders::TakeFoundingChoice() {
  base::MutexLock lock(mu_);
  // The exchange empties the slot in the same locked step, so one choice founds one vault; a
  // creation without a new choice gets an empty hub and organisation.
  return std::exchange(next_, FoundingChoice{});
}

base::Result<VaultInfo> VaultFolders::CreateVaultNamed(const HostCall& call,
                                                       const std::string& name) {
  TAVRY_ASSIGN_OR_RETURN(std::string trimmed, UsableVaultName(name));
  TAVRY_ASSIGN_OR_RETURN(std::string dir, VaultsDir());
  const std::string path = base::JoinPath(dir, trimmed);
  // Lstat does not follow links, so a dangling link of this name counts as taken, as a plain file
  // does.
  if (base::Lstat(path).ok()) {
    return base::Error::New("there is already a vault called " + base::Quote(trimmed) + " here");
  }
  return CreateVault(call, path);
}

base::Result<std::string> VaultFolders::PickCreateVaultFolder() {
  // Loaded once, so the check and the call below use the same set of dialogs. Without a folder
  // dialog the result is an empty path, not an error.
  auto dialogs = host_.dialogs_.load();
  if (dialogs == nullptr || !dialogs->create_folder) return std::string();
  return dialogs->create_folder();
}

base::Result<VaultInfo> VaultFolders::CreateVaultDialog(const HostCall& call) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PickCreateVaultFolder());
  // An empty path means that no folder was chosen. The caller gets a success with a default
  // VaultInfo and nothing is created.
  if (folder.empty()) return VaultInfo{};
  return CreateVault(call, folder);
}

base::Result<void> VaultFolders::ChoosePlainFilesForFolder(const std::string& folder) {
  return reconcile::ChoosePlainFilesForFolder(folder);
}

int64_t VaultFolders::NotesWithoutID(const std::string& folder) const {
  return reconcile::NotesWithoutID(folder);
}

// A folder whose keys are not locked goes straight to OpenVault. A locked one first needs a
// matching entry among the person's vaults, and its keys reattached; if either step fails, the
// vault is not opened.
base::Result<VaultInfo> VaultFolders::ReattachVaultFolder(const HostCall& call,
                                                          const std::string& folder) {
  if (FolderKeysLocked(folder)) {
    std::optional<PersonVault> entry = host_.opening().ReattachableEntry(folder);
    if (!entry) return base::Error::New("your account holds no keys for the vault in this folder");
    TAVRY_RETURN_IF_ERROR(host_.identity().ReattachVault(folder, *entry));
  }
  return host_.opening().OpenVault(call, folder);
}

// Three outcomes are kept apart: no value when the vaults folder does not exist, an empty list
// when it holds no vaults, and an error when it cannot be read for another reason.
base::Result<std::optional<std::vector<VaultHere>>> VaultFolders::VaultsHere() const {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, VaultsDir());
  auto names = base::ReadDirNames(dir);
  if (!names.ok()) {
    if (base::Is(names.error(), base::ErrNotExist)) return std::optional<std::vector<VaultHere>>();
    return names.error();
  }
  std::vector<VaultHere> list;
  for (const std::string& name : *names) {
    if (name.empty() || name[0] == '.') continue;
    const std::string path = base::JoinPath(dir, name);
    struct stat st;
    // stat follows links, so a link to a vault folder is listed too. An entry that cannot be
    // examined is skipped and does not fail the whole list.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (::stat(base::JoinPath(path, ".tavry").c_str(), &st) != 0) continue;
    RuntimePtr rt = host_.RuntimeByRoot(path);
    // A vault whose runtime is closing is listed as not open. A folder can have ".tavry" without a
    // keyring, for instance when only a revocation record is left in it; it is listed with `keyed`
    // false.
    list.push_back({name, path, rt != nullptr && !rt->IsClosing(),
                    ::stat(base::JoinPath({path, ".tavry", "keyring.json"}).c_str(), &st) == 0});
  }
  // Case is ignored first, and the exact name settles ties: "work", "alpha", "Work" become
  // "alpha", "Work", "work". Without the tie-break, names differing only in case could change
  // places between calls, as std::sort is not stable.
  std::sort(list.begin(), list.end(), [](const VaultHere& a, const VaultHere& b) {
    std::string la = LowerCase(a.name), lb = LowerCase(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  return std::optional<std::vector<VaultHere>>(std::move(list));
}

}  // namespace tavry
