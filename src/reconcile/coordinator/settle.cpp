// Settling an opened vault: the index placed from the stored documents, then the folder walked so
// that files changed, added or left unwritten while the vault was closed are brought in step.
#include <sys/stat.h>

#include <algorithm>

#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/plain_files_choice.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// The note's path as its document records it: its folder's path and its file name; at the root
// when the folder is not known.
std::string NotePathIn(const FolderState& folders, const crdt::Doc& doc) {
  std::string name = notedoc::ScalarStr(doc, "path");
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = base::BasePath(name);
  if (name.empty() || name == "." || name == "/") return "";
  if (auto folder = notedoc::Folder(doc); folder && !folder->empty()) {
    if (auto dir = folders.PathOf(*folder)) return *dir + "/" + name;
  }
  return name;
}

}  // namespace

std::vector<std::string> Coordinator::TrashedPaths() {
  std::vector<std::string> paths;
  auto notes = docs_->Notes();
  if (!notes.ok()) return paths;
  for (const vsync::NoteID& note : *notes) {
    if (vsync::IsMeta(note) || vsync::IsReserved(note)) continue;
    auto doc = docs_->Load(note);
    if (!doc.ok() || notedoc::DeletedAt(*doc) == 0) continue;
    if (std::string rel = NotePathIn(folders_, *doc); !rel.empty()) paths.push_back(std::move(rel));
  }
  return paths;
}

void Coordinator::JoinError(std::string& errors, const std::string& rel, const base::Error& err) {
  if (!errors.empty()) errors += "\n";
  errors += rel + ": " + err.Text();
}

base::Result<void> Coordinator::RebuildIndexFromDocuments() {
  (void)base::WalkTree(
      root_,
      [this](const std::string& rel, const struct stat& st) {
        if (!S_ISDIR(st.st_mode)) return false;
        if (SkipVaultDir(rel)) return false;
        folders_.Enter(FolderIDFor(rel, vsync::VaultID{}), FolderEntry{rel, 0, 0});
        return true;
      },
      base::WalkErrors::kSkip);
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes, docs_->Notes());
  int unreadable = 0;
  for (const vsync::NoteID& note : notes) {
    if (vsync::IsMeta(note) || vsync::IsReserved(note)) continue;
    auto doc = docs_->Load(note);
    if (!doc.ok()) {
      ++unreadable;
      continue;
    }
    if (notedoc::DeletedAt(*doc) != 0) continue;
    const std::string rel = NotePathIn(folders_, *doc);
    if (rel.empty()) continue;
    if (auto holder = index_.IDForPath(rel); holder && *holder != note) {
      base::Logf("[sync] {}: {} claims it too; it keeps {}", rel, vsync::ShortHex(note),
                 vsync::ShortHex(*holder));
      continue;
    }
    index_.Set(note, rel);
  }
  if (unreadable > 0) base::Logf("[sync] {} document(s) could not be opened", unreadable);
  return base::Ok();
}

base::Result<void> Coordinator::ReconcileFiles() {
  std::string errors;
  std::vector<std::string> files;
  (void)base::WalkTree(
      root_,
      [&files](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        if (S_ISREG(st.st_mode) && notefile::IsNote(rel)) files.push_back(rel);
        return false;
      },
      base::WalkErrors::kSkip);
  if (engine_->PlainFiles()) {
    for (const std::string& rel : files) {
      if (auto absorbed = engine_->AbsorbPath(rel); !absorbed.ok()) {
        JoinError(errors, rel, absorbed.error());
      }
    }
    for (const vsync::NoteID& note : index_.IDs()) {
      auto rel = index_.PathForID(note);
      if (!rel) continue;
      const auto [entry, written_here] = expect_.Get(*rel);
      if (!base::Lstat(root_ + "/" + *rel).ok()) {
        if (written_here) {
          engine_->Remove(*rel);  // written here before and gone since: a removal
          continue;
        }
      } else {
        // A document that moved on past its file's last write (a change committed and not yet
        // written when the program stopped) is written out; the write takes in any outside edit
        // of the file first.
        auto heads = docs_->GraphHeads(note);
        if (!heads) {
          auto read = docs_->HeadsOf(note);
          if (!read.ok()) continue;
          heads = *read;
        }
        std::vector<vsync::Hash32> a = *heads, b = entry.heads;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (written_here && a == b) continue;
      }
      if (auto written = engine_->Materialize(note); !written.ok()) {
        JoinError(errors, *rel, written.error());
      }
    }
  }
  if (!errors.empty()) return base::Error::New(errors);
  return base::Ok();
}

base::Result<void> Coordinator::Settle() {
  auto rebuilt = RebuildIndexFromDocuments();
  engine_->SetHoldCreates(false);
  engine_->SetSettled(true);
  if (!rebuilt.ok()) return rebuilt;
  return ReconcileFiles();
}

}  // namespace tavry::reconcile
