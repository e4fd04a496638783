// Settling an opened vault: the index placed from the stored documents, then the folder walked so
// that files changed, added or left unwritten while the vault was closed are brought in step.
#include <sys/stat.h>

#include <algorithm>

#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/plain_files_choice.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// The note's path as its record says: the recorded file name under its folder's current path; at
// the root when the folder is not known.
std::string PathFromRecord(const FolderState& folders, const NoteRecord& rec) {
  std::string name = rec.recorded_path;
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = base::BasePath(name);
  if (name.empty() || name == "." || name == "/") return "";
  if (rec.has_folder && !rec.folder.empty()) {
    if (auto dir = folders.PathOf(rec.folder)) return *dir + "/" + name;
  }
  return name;
}

}  // namespace

std::vector<std::string> Coordinator::TrashedPaths() {
  std::vector<std::string> paths;
  for (const TrashedNote& note : graveyard_.List()) paths.push_back(note.path);
  return paths;
}

void Coordinator::JoinError(std::string& errors, const std::string& rel, const base::Error& err) {
  if (!errors.empty()) errors += "\n";
  errors += rel + ": " + err.Text();
}

base::Result<RecordMap> Coordinator::RefreshedRecords(int* loads) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes, docs_->Notes());
  const std::array<uint8_t, 8> epoch = ring_->StateEpoch();
  RecordMap present = states_.All();
  RecordMap fresh;
  fresh.reserve(notes.size());
  for (const vsync::NoteID& note : notes) {
    if (vsync::IsMeta(note) || vsync::IsReserved(note)) continue;
    const vsync::StoreStamp stamp = blobs_->Stamp(note, epoch);
    auto kept = present.find(note);
    NoteRecord rec;
    if (kept != present.end() && kept->second.stamp.Same(stamp)) {
      rec = std::move(kept->second);
    } else {
      auto doc = docs_->Load(note);
      ++*loads;
      if (!doc.ok()) {
        // Unreadable for now: the note keeps what was last known of it, its place included.
        if (kept != present.end()) fresh.emplace(note, std::move(kept->second));
        continue;
      }
      rec = RecordFor(*doc, "", stamp);
    }
    rec.path = PathFromRecord(folders_, rec);
    fresh.emplace(note, std::move(rec));
  }
  return fresh;
}

base::Result<void> Coordinator::RebuildFromDocuments() {
  (void)base::WalkTree(
      root_,
      [this](const std::string& rel, const struct stat& st) {
        if (!S_ISDIR(st.st_mode)) return false;
        if (SkipVaultDir(rel)) return false;
        folders_.Enter(FolderIDFor(rel, vsync::VaultID{}), FolderEntry{rel, 0, 0});
        return true;
      },
      base::WalkErrors::kSkip);
  int loads = 0;
  TAVRY_ASSIGN_OR_RETURN(RecordMap records, RefreshedRecords(&loads));
  // Notes in byte order of their ids, so that two claiming one path resolve the same way on
  // every open.
  std::vector<const std::pair<const vsync::NoteID, NoteRecord>*> order;
  order.reserve(records.size());
  for (const auto& entry : records) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
  absl::flat_hash_map<std::string, std::vector<vsync::NoteID>> placed;
  absl::flat_hash_map<std::string, vsync::NoteID> holders;
  std::vector<TrashedNote> trashed;
  for (const auto* entry : order) {
    const auto& [note, rec] = *entry;
    if (rec.path.empty()) continue;
    if (rec.deleted) {
      trashed.push_back({note, rec.path, rec.title, rec.deleted_at});
      continue;
    }
    if (auto [holder, first] = holders.emplace(rec.path, note); !first) {
      base::Logf("[sync] {}: {} claims it too; it keeps {}", rec.path, vsync::ShortHex(note),
                 vsync::ShortHex(holder->second));
      continue;
    }
    placed[rec.path].push_back(note);
  }
  // What the note-state file seeded gives way to what the documents say now.
  index_.KeepOnly(placed);
  for (const auto& [path, notes] : placed) index_.Set(notes.front(), path);
  graveyard_.Reset(std::move(trashed));
  states_.Replace(std::move(records));
  if (loads > 0) base::Logf("[sync] settle derived {} note record(s) from their documents", loads);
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
  auto rebuilt = RebuildFromDocuments();
  engine_->SetHoldCreates(false);
  engine_->SetSettled(true);
  if (!rebuilt.ok()) return rebuilt;
  return ReconcileFiles();
}

}  // namespace tavry::reconcile
