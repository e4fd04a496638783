// The note graph and the text face of note and folder identities.
#include "vsync/ids/note_ids.h"

#include "base/crypto.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::reconcile {

std::shared_ptr<const graph::Snapshot> NoteReads::GraphSnapshot(const std::string& daily) {
  // Read before the build: a change during it leaves a stale key behind.
  const GraphCache::Key key{cx_.states.Gen(), cx_.paths_gen.load()};
  return graph_cache_.Get(key, daily, [&] {
    auto templates = cx_.templates_folder.load();
    return BuildGraphSnapshot(cx_.states.All(), cx_.index, daily, templates ? *templates : "");
  });
}

std::optional<std::string> NoteReads::IDForPath(const std::string& rel) const {
  // A note at the path wins; the folders are asked only when the index has no note there.
  if (auto note = cx_.index.IDForPath(rel)) return vsync::NoteHex(*note);
  return cx_.folders.LiveFolderAt(rel);
}

std::optional<std::string> NoteReads::PathForID(const std::string& id) const {
  if (!base::FromHex(id)) return std::nullopt;
  // Hex text that does not parse as a note id skips the note lookups and can still name a folder.
  if (auto note = vsync::ParseNoteIDHex(id)) {
    if (auto rel = cx_.index.PathForID(*note)) return rel;
    // The kept note's own path is the answer here, so when that note is not indexed either, the
    // result is empty and the folders are not asked.
    if (auto kept = cx_.copies.KeptFor(*note)) return cx_.index.PathForID(*kept);
  }
  return cx_.folders.PathOf(id);
}

std::pair<std::string, bool> NoteReads::NoteLinkState(const vsync::NoteID& note) const {
  // The index is asked before the graveyard, so a note found in both counts as live.
  if (auto rel = cx_.index.PathForID(note)) return {*rel, false};
  return {"", cx_.graveyard.Get(note).has_value()};
}

std::optional<vsync::NoteID> NoteReads::GraphID(const std::string& rel) const {
  return cx_.index.IDForPath(rel);
}

}  // namespace tavry::reconcile
