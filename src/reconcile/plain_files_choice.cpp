/*
 * Reads, defaults and records a folder's plaintext_files setting, which is true, false or not yet
 * chosen. Reads go through ReadPlainFiles and writes through PersistPlainFiles, which does not
 * look at the old value itself. Its callers here write only after a successful read that found no
 * choice, so a failed read never leads to a default being stored over it. Tree walks, sharing one
 * rule for the directories to leave out, tell whether a folder holds notes and how many lack an
 * id.
 */
#include "reconcile/plain_files_choice.h"

#include <sys/stat.h>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/unicode_class.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

// A failed read and a missing choice both come back as nullopt, so LoadPlainFiles answers the
// default for either, writing and logging nothing.
std::optional<bool> RecordedChoice(const std::string& root) {
  StateSeal seal(root + "/.tavry");
  auto choice = ReadPlainFiles(root, &seal);
  if (!choice.ok()) return std::nullopt;
  return *choice;
}

}  // namespace

bool SkipVaultDir(std::string_view rel) {
  const std::string name = base::BasePath(rel);
  if (rel.empty() || name.empty()) return false;
  if (name[0] == '.') return true;
  // Only a top-level "assets" is left out: "work/assets" is walked, while a dot name such as
  // "work/.cache" is skipped at any depth.
  return name == "assets" && rel.find('/') == std::string_view::npos;
}

base::Result<void> PersistPlainFiles(const std::string& root, localsettings::Sealer* seal,
                                     bool value) {
  auto updated = localsettings::Update(
      root, seal, [value](localsettings::Settings& s) { s.plaintext_files = value; });
  if (!updated.ok()) return updated.error();
  return base::Ok();
}

bool LoadPlainFiles(const std::string& root) {
  return RecordedChoice(root).value_or(kPlainFilesDefault);
}

bool IsVaultFolder(const std::string& dir) {
  // Either entry is enough. Lstat looks at the entry itself, so a symbolic link counts even when
  // its target is gone.
  return base::Lstat(dir + "/.tavry/keyring.json").ok() || base::Lstat(dir + "/.tavry/sync").ok();
}

int64_t NotesWithoutID(const std::string& dir) {
  // The front matter stands at the top; a block longer than this is read as none.
  constexpr size_t kHead = 64 << 10;
  int64_t count = 0;
  (void)base::WalkTree(
      dir,
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        if (!S_ISREG(st.st_mode) || base::ToLower(notefile::Ext(rel)) != ".md") return false;
        auto head = base::ReadFileHeadBeneath(dir, rel, kHead);
        // A file whose head cannot be read counts too: of three .md files, one with an id, one
        // without and one unreadable, the result is 2.
        if (!head.ok() || !frontmatter::Split(*head).block.Get("id")) count++;
        return false;
      },
      base::WalkErrors::kSkip);
  return count;
}

bool FolderHoldsNotes(const std::string& dir) {
  bool found = false;
  (void)base::WalkTree(
      dir,
      [&found](const std::string& rel, const struct stat& st) {
        // Once a note is found no further directory is entered, which cuts the rest of the walk
        // short.
        if (found) return false;
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        if (S_ISREG(st.st_mode) && notefile::IsNote(rel)) found = true;
        return false;
      },
      base::WalkErrors::kSkip);
  return found;
}

bool NeedsPlainFilesChoice(const std::string& dir) {
  if (IsVaultFolder(dir)) return false;
  StateSeal seal(dir + "/.tavry");
  auto choice = ReadPlainFiles(dir, &seal);
  // A failed read answers no, so an unreadable setting is not taken for a missing one. The tree
  // walk comes last, being the costly test.
  if (!choice.ok() || choice->has_value()) return false;
  return FolderHoldsNotes(dir);
}

base::Result<void> ChoosePlainFilesForFolder(const std::string& dir) {
  // Tested again right before writing, so a folder that already has a choice keeps it.
  if (!NeedsPlainFilesChoice(dir)) return ErrNotAWaitingFolder;
  StateSeal seal(dir + "/.tavry");
  return PersistPlainFiles(dir, &seal, true);
}

base::Result<std::optional<bool>> ReadPlainFiles(const std::string& root,
                                                 localsettings::Sealer* seal) {
  TAVRY_ASSIGN_OR_RETURN(localsettings::Settings settings, localsettings::Read(root, seal));
  return settings.plaintext_files;
}

bool DecidePlainFiles(const std::string& root, localsettings::Sealer* seal) {
  auto choice = ReadPlainFiles(root, seal);
  if (!choice.ok()) {
    base::Logf("[files] the plaintext-files choice could not be read: {}", choice.error().Text());
    return kPlainFilesDefault;
  }
  if (choice->has_value()) return **choice;
  // A failed write is only logged: the caller still gets the default, and as nothing was recorded,
  // a later call finds no choice and tries again.
  auto recorded = PersistPlainFiles(root, seal, kPlainFilesDefault);
  if (!recorded.ok()) {
    base::Logf("[files] recording the plaintext-files choice: {}", recorded.error().Text());
  }
  return kPlainFilesDefault;
}

base::Result<void> RecordUndecidedPlainFiles(const std::string& root, localsettings::Sealer* seal) {
  auto choice = ReadPlainFiles(root, seal);
  if (!choice.ok()) {
    base::Logf("[files] the plaintext-files choice could not be read, so none was written: {}",
               choice.error().Text());
    // An unreadable setting counts as success here, while a failed write below is returned to the
    // caller.
    return base::Ok();
  }
  if (choice->has_value()) return base::Ok();
  return PersistPlainFiles(root, seal, kPlainFilesDefault);
}

}  // namespace tavry::reconcile
