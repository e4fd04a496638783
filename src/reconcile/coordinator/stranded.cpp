// Stranded note files: a note whose folder was not yet registered when its file was written lands
// at the vault root under its bare name, and is carried into its folder once the registry holds
// it, but only when the root file still carries the note's body.
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

void Coordinator::SettleStrandedFile(
    const std::string& path, const vsync::NoteID& note,
    const std::function<std::optional<vsync::Hash32>()>& body_hash) {
  const std::string name = base::BasePath(path);
  if (name == path || !engine_->PlainFiles()) return;
  if (base::Lstat(root_ + "/" + path).ok()) return;
  const std::string stranded = root_ + "/" + name;
  auto st = base::Lstat(stranded);
  if (!st.ok() || !S_ISREG(st->st_mode) || st->st_size > kMaxNoteFileBytes) return;
  auto text = base::ReadFile(stranded);
  if (!text.ok()) return;
  const std::optional<vsync::Hash32> want = body_hash();
  if (!want || FileBodyHash(*text) != *want) return;
  if (auto holder = index_.IDForPath(name); holder && *holder != note) return;
  if (!MoveNoteFile(name, path)) return;
  expect_.Rename(name, path);
}

void Coordinator::SettleStrandedBeforeWalk() {
  if (!engine_->PlainFiles()) return;
  const std::set<std::string> retired = RetireNotePathFolders();
  const FolderMap folders = folders_.Snapshot();
  for (const std::string& id : retired) {
    auto it = folders.find(id);
    if (it != folders.end()) (void)::rmdir((root_ + "/" + it->second.path).c_str());
  }
  for (const vsync::NoteID& note : index_.IDs()) {
    auto path = index_.PathForID(note);
    if (!path || base::BasePath(*path) == *path || base::Lstat(root_ + "/" + *path).ok()) continue;
    SettleStrandedFile(*path, note, [&]() -> std::optional<vsync::Hash32> {
      if (auto rec = FreshRecord(note); rec && rec->body_len > 0) return rec->body_hash;
      auto doc = docs_->Load(note);
      if (!doc.ok()) return std::nullopt;
      return BodyHashOf(*doc);
    });
  }
}

}  // namespace tavry::reconcile
