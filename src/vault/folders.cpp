// Folders made and renamed under checked names.
#include "vault/folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "notefile/notefile.h"
#include "vault/internal/rel_of_abs.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

namespace {

// Numbered names tried for a free folder before giving up; the last candidate is returned then.
constexpr int kMaxFolderTries = 10000;

// lstat does not follow links, so a symbolic link to nowhere still counts as something. Other
// failures, such as a denied access, also count as taken.
bool NothingAt(const std::string& abs) {
  struct stat st;
  return lstat(abs.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool Holds(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string FolderOf(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(rel.substr(0, slash));
}

}  // namespace

// Tries the cleaned name, then the name with 2, 3 and so on until one is free: with "Plans" taken,
// the result is "Plans 2".
Result<std::string> Folders::CreateFolder(std::string_view parent, std::string_view name) {
  std::string folder = notefile::NameForTitle(name);
  // Only a name that was empty to begin with becomes "New folder"; one that cleans up to
  // "Untitled" keeps that.
  if (folder == "Untitled" && name.empty()) folder = "New folder";
  TAVRY_RETURN_IF_ERROR(vault_.Confined(parent));
  std::vector<std::string> known = vault_.notes().ListFolders();
  std::string rel;
  for (int n = 1; n <= kMaxFolderTries; n++) {
    rel = base::JoinPath(parent, n == 1 ? folder : folder + " " + std::to_string(n));
    auto abs = vault_.Abs(rel);
    if (!abs.ok()) break;
    // A name must be free both on disk and in the listed folders, since a listed folder need not
    // exist on disk.
    if (NothingAt(*abs) && (rel.empty() || !Holds(known, rel))) break;
    // When the last number is taken too, the call fails instead of handing out a name in use.
    if (n == kMaxFolderTries) return Error::New("no free folder name for " + base::Quote(folder));
  }
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(rel));
  // A vault that keeps no files gets the free path back and nothing is made on disk.
  if (vault_.notes().KeepsFiles()) {
    TAVRY_RETURN_IF_ERROR(
        base::MakeDirsBeneath(vault_.Root(), internal::RelOfAbs(vault_.Root(), abs), 0755));
  }
  return rel;
}

// Checks a rename without carrying it out and returns the path the folder would get. The cleaned
// name replaces the last element, so the folder stays under its parent.
Result<std::string> Folders::PlanFolderRename(std::string_view rel_in,
                                              std::string_view name) const {
  std::string_view rel = rel_in;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  if (rel.empty()) return Error::New("cannot rename the vault root");
  std::string folder_name = notefile::NameForTitle(base::TrimSpace(name));
  std::string dest = base::JoinPath(FolderOf(rel), folder_name);
  // Returned before the checks below, which would otherwise find the folder itself in the way of
  // its own name.
  if (dest == rel) return std::string(rel);
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(rel));
  std::vector<std::string> known = vault_.notes().ListFolders();
  if (vault_.notes().KeepsFiles()) {
    struct stat st;
    if (stat(abs.c_str(), &st) != 0) return base::OsError("stat", abs, errno);
    if (!S_ISDIR(st.st_mode)) return Error::New(base::Quote(rel) + " is not a folder");
  } else if (!Holds(known, rel)) {
    return Error::WrapText(base::ErrNotExist.Text() + ": " + std::string(rel), base::ErrNotExist);
  }
  TAVRY_ASSIGN_OR_RETURN(std::string dest_abs, vault_.Abs(dest));
  struct stat st;
  bool on_disk = stat(dest_abs.c_str(), &st) == 0;
  // A file or a known note at the new path blocks the rename as a folder does, though the message
  // speaks of a folder in each case.
  if (!on_disk && (dest.empty() || !Holds(known, dest)) && !vault_.notes().KnowsNote(dest))
    return dest;
  return Error::New("a folder named " + base::Quote(folder_name) + " already exists");
}

// The plan's checks come first, and their error is returned before anything moves. The move itself
// goes through MoveKeepingLinks, not a bare rename on disk.
Result<std::string> Folders::RenameFolder(std::string_view rel, std::string_view name) {
  TAVRY_ASSIGN_OR_RETURN(std::string planned, PlanFolderRename(rel, name));
  if (planned == rel) return planned;
  TAVRY_RETURN_IF_ERROR(vault_.moves().MoveKeepingLinks(std::string(rel), planned));
  return planned;
}

}  // namespace tavry::vault
