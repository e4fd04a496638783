// Removing the plain files once that mode is off, keeping whatever the store cannot account for.
#include "reconcile/coordinator/files/plain_removal.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/sha256.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/folders/disk_walk.h"

namespace tavry::reconcile {
namespace {

// Empty input is not a number, so a name ending in a bare dot, such as "d.", keeps it.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Case is ignored, so "A.MD" counts as a note. The cast is needed because tolower is undefined for
// negative char values.
bool IsNoteName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.ends_with(".md") || lower.ends_with(".svg");
}

std::string SalvageFilesShown() { return std::string(".tavry/salvage/files"); }

// Failures are gathered one per line so that a single bad file does not stop the removal of the
// others.
void JoinError(std::string& errors, const std::string& rel, const base::Error& err) {
  if (!errors.empty()) errors += "\n";
  errors += rel + ": " + err.Text();
}

}  // namespace

// Each turn cuts one suffix, so the loop ends. For "b.md.1.3" the last dot is at 6 and "3" is
// digits, leaving "b.md.1", then "b.md", where "md" stops it. A dot before the last slash belongs
// to a folder: "v1.2/noext" is returned unchanged.
std::string TrashedName(std::string_view name) {
  std::string out(name);
  for (;;) {
    const size_t slash = out.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = out.rfind('.');
    if (dot == std::string::npos || dot < start ||
        !IsDigits(std::string_view(out).substr(dot + 1))) {
      return out;
    }
    out.resize(dot);
  }
}

// Three ways to a reference are tried in turn: the digest recorded for rel, a page marker in the
// file, and the reference of the file itself. One that the store does not hold whole does not end
// the search, it only moves on to the next. The file is read at "at" below root, while rel is the
// name the digest is looked up by.
bool PlainFileMode::StoreHasFile(const std::string& root, const std::string& at,
                                 const std::string& rel) {
  if (auto hex = cx_.assets->DigestFor(rel)) {
    if (auto ref = AssetRefFromHex(*hex); ref && cx_.docs->assets().HasAssetWhole(*ref))
      return true;
  }
  if (auto ref = PageMarkerOf(root, at); ref && cx_.docs->assets().HasAssetWhole(*ref)) {
    return true;
  }
  auto ref = AssetRefOfFile(root, at);
  return ref && cx_.docs->assets().HasAssetWhole(*ref);
}

// A file's text is the store's when it is exactly what writing the note out would give now.
bool PlainFileMode::StoreHoldsText(const std::string& rel, const std::string& bytes) {
  auto note = cx_.index.IDForPath(rel);
  // Every failure here, be it no note at the path, an unreadable document or no text, answers
  // false. The caller then sets the file aside before removing it, so doubt costs an extra copy
  // and not the text.
  if (!note) return false;
  auto doc = cx_.docs->Load(*note);
  if (!doc.ok()) return false;
  auto text = notedoc::FileText(*doc);
  return text.ok() &&
         bytes == cx_.engine->BodyForFile(rel, notedoc::FileHead(*doc), *text, *note, bytes);
}

// Note files go first, then the trash and attachments, and the folders last, since those can only
// be empty once their files are gone. While the mode is on it refuses with all counts at zero.
PlainFileRemoval PlainFileMode::RemovePlainFiles() {
  PlainFileRemoval r;
  if (cx_.engine->PlainFiles()) {
    r.error = base::Error::New("reconcile: plaintext files are enabled; turn them off first");
    return r;
  }
  std::string errors;
  WalkVaultNotes([&](const std::string& rel) {
    // No record of a write here means the file is someone else's. A file edited elsewhere after
    // this device wrote it still has its record and goes on to the text check.
    if (!cx_.expect.Get(rel).second) {
      ++r.untouched;
      return;
    }
    auto bytes = base::ReadFileBeneath(cx_.root, rel);
    if (!bytes.ok()) {
      JoinError(errors, rel, bytes.error());
      return;
    }
    // Being this device's own last write is not enough: a write that went to the file before
    // its commit failed holds text the store never took.
    if (!StoreHoldsText(rel, *bytes)) {
      // The copy must be in the salvage folder before the file is removed. If setting it aside
      // fails, the file stays where it is and only the error is noted.
      if (auto aside = salvage_.SetFileAside(rel, *bytes); !aside.ok()) {
        JoinError(errors, rel, aside.error());
        return;
      }
      ++r.set_aside;
    }
    if (auto gone = base::RemoveBeneath(cx_.root, rel); !gone.ok()) {
      JoinError(errors, rel, gone.error());
      return;
    }
    ++r.notes;
  });
  if (r.set_aside > 0) {
    base::Logf("[files] {} file(s) held text no note had; kept in {}", r.set_aside,
               SalvageFilesShown());
  }
  if (r.untouched > 0) {
    base::Logf("[files] {} file(s) this device never wrote were left where they are", r.untouched);
  }
  RemoveUnreachablePlaintext(r, errors);
  RemoveEmptyFolderDirs();
  if (!errors.empty()) r.error = base::Error::New(errors);
  return r;
}

void PlainFileMode::RemoveUnreachablePlaintext(PlainFileRemoval& r, std::string& errors) {
  // The count already includes note files from the vault folder, so the log line below subtracts
  // it to report the trash alone.
  const int aside_before = r.set_aside;
  const std::vector<std::string> paths = TrashedPaths();
  const std::set<std::string> trashed(paths.begin(), paths.end());
  const std::string trash = cx_.cfg_dir + "/trash";
  WalkFiles(trash, errors, [&](const std::string& rel) -> base::Result<bool> {
    const std::string name = TrashedName(rel);
    // Anything under assets/ is treated as an attachment even when its name ends in .svg. Of the
    // others, "x.md.2" stands for "x.md" and is simply removed if the graveyard lists that path,
    // while an unlisted one is set aside first.
    if (!rel.starts_with("assets/") && IsNoteName(name)) {
      if (!trashed.count(name)) {
        TAVRY_ASSIGN_OR_RETURN(std::string bytes, base::ReadFileBeneath(trash, rel));
        // The "trash/" prefix keeps this copy apart from a vault note of the same path. A failure
        // returns here, before the removal below.
        TAVRY_RETURN_IF_ERROR(salvage_.SetFileAside("trash/" + rel, bytes));
        ++r.set_aside;
      }
    } else if (!StoreHasFile(trash, rel, rel)) {
      ++r.kept;
      return false;
    }
    TAVRY_RETURN_IF_ERROR(base::RemoveBeneath(trash, rel));
    ++r.trashed;
    return true;
  });
  const std::string assets = cx_.root + "/assets";
  WalkFiles(assets, errors, [&](const std::string& rel) -> base::Result<bool> {
    // The walk gives paths relative to the assets folder, but the store's lookup and the removal
    // go by paths from the vault root, so the prefix is put back.
    const std::string at = "assets/" + rel;
    if (!StoreHasFile(cx_.root, at, at)) {
      ++r.kept;
      return false;
    }
    TAVRY_RETURN_IF_ERROR(base::RemoveBeneath(cx_.root, at));
    ++r.assets;
    return true;
  });
  if (r.kept > 0) {
    base::Logf(
        "[files] {} embedded file(s) could not be accounted for in the store and were left "
        "in {}",
        r.kept, "assets");
  }
  if (r.set_aside > aside_before) {
    base::Logf("[files] {} trashed note(s) had no copy in the store; kept in {}",
               r.set_aside - aside_before, SalvageFilesShown());
  }
}

// Paths are collected before fn is called on any, so that its removals do not change the tree
// during the walk. A failed walk is reported, yet the files found until then are still handled.
// Folders left empty below dir are removed at the end.
void PlainFileMode::WalkFiles(const std::string& dir, std::string& errors,
                              const std::function<base::Result<bool>(const std::string&)>& fn) {
  std::vector<std::string> files;
  auto walked = base::WalkTree(
      dir,
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISREG(st.st_mode)) files.push_back(rel);
        return S_ISDIR(st.st_mode);
      },
      base::WalkErrors::kSkip);
  if (!walked.ok()) JoinError(errors, base::BasePath(dir), walked.error());
  for (const std::string& rel : files) {
    if (auto done = fn(rel); !done.ok()) JoinError(errors, rel, done.error());
  }
  RemoveEmptyDirsBelow(dir);
}

void PlainFileMode::RemoveEmptyFolderDirs() {
  std::vector<std::string> paths;
  // Deleted folders are included, unlike when files are restored, since their directories may
  // still be on disk.
  for (const auto& [id, folder] : cx_.folders.Snapshot()) {
    if (!folder.path.empty()) paths.push_back(folder.path);
  }
  // Descending order puts "Sub/Deeper" before "Sub", so a child is gone by the time its parent is
  // tried.
  std::sort(paths.rbegin(), paths.rend());
  for (const std::string& rel : paths) {
    // The result is dropped on purpose: a folder that cannot be removed stays and is not reported
    // as an error.
    if (IsDir(cx_.root, rel)) (void)base::RemoveBeneath(cx_.root, rel);
  }
}

}  // namespace tavry::reconcile
