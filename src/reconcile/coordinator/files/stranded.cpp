// Stranded note files: a note whose folder was not yet registered when its file was written lands
// at the vault root under its bare name, and is carried into its folder once the registry holds
// it, but only when the root file still carries the note's body.
#include <sys/stat.h>
#include <unistd.h>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/path.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/folders/disk_walk.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

void FolderTree::SettleStrandedFile(
    const std::string& path, const vsync::NoteID& note,
    const std::function<std::optional<vsync::Hash32>()>& body_hash) {
  const std::string name = base::BasePath(path);
  if (name == path || !cx_.engine->PlainFiles()) return;
  if (base::LstatBeneath(cx_.root, path).ok()) return;
  auto st = base::LstatBeneath(cx_.root, name);
  if (!st.ok() || !S_ISREG(st->st_mode) || st->st_size > kMaxNoteFileBytes) return;
  auto text = base::ReadFileBeneath(cx_.root, name);
  if (!text.ok()) return;
  const std::optional<vsync::Hash32> want = body_hash();
  if (!want || FileBodyHash(*text) != *want) return;
  if (auto holder = cx_.index.IDForPath(name); holder && *holder != note) return;
  if (!MoveNoteFile(name, path)) return;
  cx_.expect.Rename(name, path);
}

void FolderTree::SettleStrandedBeforeWalk() {
  if (!cx_.engine->PlainFiles()) return;
  const std::set<std::string> retired = RetireNotePathFolders();
  const FolderMap folders = cx_.folders.Snapshot();
  for (const std::string& id : retired) {
    auto it = folders.find(id);
    if (it != folders.end() && IsDir(cx_.root, it->second.path)) {
      (void)base::RemoveBeneath(cx_.root, it->second.path);
    }
  }
  for (const vsync::NoteID& note : cx_.index.IDs()) {
    auto path = cx_.index.PathForID(note);
    if (!path || base::BasePath(*path) == *path || base::LstatBeneath(cx_.root, *path).ok())
      continue;
    SettleStrandedFile(*path, note, [&]() -> std::optional<vsync::Hash32> {
      if (auto rec = FreshRecord(note); rec && rec->body_len > 0) return rec->body_hash;
      auto doc = cx_.docs->Load(note);
      if (!doc.ok()) return std::nullopt;
      return BodyHashOf(*doc);
    });
  }
}

}  // namespace tavry::reconcile
