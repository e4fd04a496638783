#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

bool HasPrefix(const NoteID& note, std::string_view tag) {
  std::array<uint8_t, 8> prefix = ScopeDocPrefix(tag);
  return std::equal(prefix.begin(), prefix.end(), note.begin());
}

}  // namespace

base::Result<void> DocStore::SetAsideNote(const NoteID& note, const std::string& dir) {
  TAVRY_RETURN_IF_ERROR(blobs_.SetAsideNote(note, dir));
  graph_.Forget(note);
  authors_.Forget(note);
  Touched(note);
  return {};
}

base::Result<void> DocStore::ReadmitNote(const NoteID& note, const std::string& dir) {
  graph_.Forget(note);
  authors_.Forget(note);
  auto done = blobs_.ReadmitNote(note, dir);
  Touched(note);
  return done;
}

base::Result<void> DocStore::DeleteNote(const NoteID& note) {
  graph_.Forget(note);
  authors_.Forget(note);
  auto done = blobs_.DeleteNote(note);
  snapshots_.ForgetCut(note);
  Touched(note);
  return done;
}

base::Result<int> DocStore::DeleteRetired() {
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, blobs_.ListNotes());
  int count = 0;
  for (const NoteID& note : notes) {
    if (!IsPersonDoc(note)) continue;
    TAVRY_RETURN_IF_ERROR(DeleteNote(note));
    ++count;
  }
  return count;
}

void DocStore::RetireLoose(const std::vector<ChunkKey>& keys, const NoteID& note) {
  if (keys.empty() || !blobs_.SyncPack(note).ok()) return;
  ChangeSealing s = Sealing();
  for (const ChunkKey& key : keys) {
    auto copy = blobs_.PackedCopy(key);
    if (!copy.ok() || !*copy || (*copy)->empty()) continue;
    base::ReaderLock keys_lock(keys_mu_);
    auto opened = OpenChange(s, **copy, key);
    if (!opened.ok() || (opened->kind != 1 && opened->kind != 2)) continue;
    if (ChangeKeyHash(opened->payload) != key.hash) continue;
    (void)blobs_.DropLoose(key);
  }
  if (auto reclaimed = blobs_.CompactPack(note); reclaimed.ok() && *reclaimed > 0) {
    base::Logf("vsync: reclaimed {} superseded byte(s) from note {}", *reclaimed, ShortHex(note));
  }
}

void DocStore::SetSkip(std::function<bool(const NoteID&)> skip) { skip_ = std::move(skip); }

bool DocStore::Skipped(const NoteID& note) const {
  if (HasPrefix(note, "ENVL") || HasPrefix(note, "PERS")) return true;
  return skip_ && skip_(note);
}

}  // namespace tavry::vsync
