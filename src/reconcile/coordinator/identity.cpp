// The note graph and the text face of note and folder identities.
#include "base/crypto.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

std::shared_ptr<const graph::Snapshot> Coordinator::GraphSnapshot(const std::string& daily) {
  // Read before the build: a change during it leaves a stale key behind.
  const GraphCache::Key key{cx_->states.Gen(), paths_gen_.load()};
  return graph_cache_.Get(key, daily, [&] {
    // Loaded once, so the test and the dereference below see the same pointer. Null passes an
    // empty folder name to the build.
    auto templates = cx_->templates_folder.load();
    return BuildGraphSnapshot(cx_->states.All(), cx_->index, daily, templates ? *templates : "");
  });
}

std::optional<std::string> Coordinator::IDForPath(const std::string& rel) const {
  // A note at the path wins; the folders are asked only when the index has no note there.
  if (auto note = cx_->index.IDForPath(rel)) return vsync::NoteHex(*note);
  return cx_->folders.LiveFolderAt(rel);
}

std::optional<std::string> Coordinator::PathForID(const std::string& id) const {
  if (!base::FromHex(id)) return std::nullopt;
  if (auto note = vsync::ParseNoteIDHex(id)) {
    if (auto rel = cx_->index.PathForID(*note)) return rel;
    std::optional<vsync::NoteID> kept;
    {
      std::lock_guard guard(copies_mu_);
      if (auto it = copy_of_.find(*note); it != copy_of_.end()) kept = it->second;
    }
    // A copy resolves to wherever its kept note is now, read after copies_mu_ is released. If the
    // kept note has no path either, the result is empty and the folders are not asked.
    if (kept) return cx_->index.PathForID(*kept);
  }
  return cx_->folders.PathOf(id);
}

std::pair<std::string, bool> Coordinator::NoteLinkState(const vsync::NoteID& note) const {
  if (auto rel = cx_->index.PathForID(note)) return {*rel, false};
  // True only for a note with no current path whose ID has a graveyard record; an ID found in
  // neither gives an empty path and false.
  return {"", cx_->graveyard.Get(note).has_value()};
}

std::optional<vsync::NoteID> Coordinator::GraphID(const std::string& rel) const {
  return cx_->index.IDForPath(rel);
}

bool Coordinator::MayWriteFolder(std::string_view path) const {
  return cx_->seams.rights->MayWrite(path);
}

}  // namespace tavry::reconcile
