// What the live sessions' presence and carried changes reach of one vault: the store's heads,
// the chunks a holder of given heads lacks, the stored bytes of one chunk and the ingest of one
// that another device carried, and the notes open in the editors here with the stable cursors of
// a caret in them.
//
//   vsync::Heads haves = *vault.sync().session_store().Haves(note);
//   auto keys = vault.sync().session_store().MissingFor(remembered, note);
//
// Thread safety: any thread while the vault is open; every call is the store's or the engine's,
// with their own locks.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_SESSION_STORE_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_SESSION_STORE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

struct VaultContext;

class SessionStore {
 public:
  // `cx` outlives the door.
  explicit SessionStore(VaultContext& cx) : cx_(cx) {}
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The heads the note's sync offer advertises.
  base::Result<vsync::Heads> Haves(const vsync::NoteID& note);
  // The keys of the note's changes that a holder of `heads` lacks.
  base::Result<std::vector<vsync::ChunkKey>> MissingFor(const vsync::Heads& heads,
                                                        const vsync::NoteID& note);
  // Whether the store holds every change of `heads` of the note.
  bool HoldsAll(const vsync::Heads& heads, const vsync::NoteID& note);
  // The stored bytes of one chunk, sealed and signed as kept.
  base::Result<std::vector<uint8_t>> ChunkBytes(const vsync::ChunkKey& key);
  // Takes in one chunk from another device: opened, verified, judged and stored.
  base::Result<void> Ingest(base::ByteSpan chunk, const vsync::ChunkKey& key);
  // What a note lacks here that another device may hold whole: the changes its held changes wait
  // on, those refused for what arrived rather than for who wrote it (a copy the node damaged,
  // say), and the holes its stored changes leave; with the devices that signed its held changes,
  // as far as they opened.
  struct ShortOf {
    std::set<vsync::Hash32> wanted;
    std::set<vsync::DeviceID> signers;
  };
  std::map<vsync::NoteID, ShortOf> NotesShortOfChanges();
  // The stored chunks go to the node again with the next push, over the copies it keeps.
  void SendAgain(const std::vector<vsync::ChunkKey>& keys);

  // The stored document of the note.
  base::Result<crdt::Doc> Load(const vsync::NoteID& note);
  // A copy of the note's document while it is open here; ErrNotOpenHere.
  base::Result<crdt::Doc> LiveDoc(const vsync::NoteID& note);
  // The stable cursors of a caret measured in `version` of a note open here; ErrNotOpenHere,
  // ErrCaretMovedPast.
  base::Result<std::pair<std::string, std::string>> CaretCursors(std::string_view version,
                                                                 int64_t anchor, int64_t head,
                                                                 const vsync::NoteID& note);

 private:
  VaultContext& cx_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_SESSION_STORE_H_
