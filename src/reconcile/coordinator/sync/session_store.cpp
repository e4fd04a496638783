/*
 * Passes the sessions' requests on to the vault's document store and, for notes open in an editor,
 * to its engine. It keeps no state beyond the context reference. NotesShortOfChanges is the
 * exception to plain forwarding: it joins held chunks, refused chunks and history holes into one
 * answer for each note.
 */
#include "reconcile/coordinator/sync/session_store.h"

#include "reconcile/coordinator/context.h"
#include "reconcile/engine/live_doc.h"

namespace tavry::reconcile {

base::Result<vsync::Heads> SessionStore::Haves(const vsync::NoteID& note) {
  return cx_.docs->Haves(note);
}

base::Result<std::vector<vsync::ChunkKey>> SessionStore::MissingFor(const vsync::Heads& heads,
                                                                    const vsync::NoteID& note) {
  return cx_.docs->history().MissingFor(heads, note);
}

bool SessionStore::HoldsAll(const vsync::Heads& heads, const vsync::NoteID& note) {
  return cx_.docs->history().HoldsAll(heads, note);
}

base::Result<std::vector<uint8_t>> SessionStore::ChunkBytes(const vsync::ChunkKey& key) {
  return cx_.docs->ChunkBytes(key);
}

base::Result<void> SessionStore::Ingest(base::ByteSpan chunk, const vsync::ChunkKey& key) {
  return cx_.docs->ingest().Ingest(chunk, key);
}

// Builds the map in three passes. Holes are looked up only for notes that the first two passes
// entered, so a note with holes alone is not listed.
std::map<vsync::NoteID, SessionStore::ShortOf> SessionStore::NotesShortOfChanges() {
  vsync::ChunkIngest& ingest = cx_.docs->ingest();
  std::map<vsync::NoteID, ShortOf> out;
  for (const vsync::HeldReason& held : ingest.HeldChunks()) {
    const vsync::Heads waits = ingest.quarantine().WaitsOf(held.key);
    // Must come before the lookup below, because operator[] would enter the note even with nothing
    // wanted.
    if (waits.empty()) continue;
    ShortOf& note = out[held.key.note];
    note.wanted.insert(waits.begin(), waits.end());
    // The author may be unknown; the note then still lists its wanted changes, just without that
    // signer.
    if (std::optional<vsync::Attribution> who = ingest.AuthorOf(held.key)) {
      note.signers.insert(who->device);
    }
  }
  for (const vsync::RefusedChunk& refused : ingest.RefusedChunks()) {
    // A copy refused after another was stored (a held one tried again) leaves nothing wanted.
    if (ingest.RefusedAsBefore(refused.key) || cx_.docs->ChunkBytes(refused.key).ok()) continue;
    // Here the refused chunk itself is wanted, while a held chunk asks for the changes it waits
    // on.
    out[refused.key.note].wanted.insert(refused.key.hash);
  }
  for (auto& [note, short_of] : out) {
    // Only the entry's value changes in this loop, so the map stays valid to iterate.
    for (const vsync::Hash32& hole : cx_.docs->thinning().HistoryHoles(note)) {
      short_of.wanted.insert(hole);
    }
  }
  return out;
}

void SessionStore::SendAgain(const std::vector<vsync::ChunkKey>& keys) {
  cx_.docs->unsent().RecordUnsent(keys);
}

base::Result<crdt::Doc> SessionStore::Load(const vsync::NoteID& note) {
  return cx_.docs->Load(note);
}

base::Result<crdt::Doc> SessionStore::LiveDoc(const vsync::NoteID& note) {
  // The context can be without an engine, and then no note counts as open here.
  if (cx_.engine == nullptr) return ErrNotOpenHere;
  return cx_.engine->live().LiveDoc(note);
}

base::Result<std::pair<std::string, std::string>> SessionStore::CaretCursors(
    std::string_view version, int64_t anchor, int64_t head, const vsync::NoteID& note) {
  if (cx_.engine == nullptr) return ErrNotOpenHere;
  return cx_.engine->live().CaretCursors(version, anchor, head, note);
}

}  // namespace tavry::reconcile
