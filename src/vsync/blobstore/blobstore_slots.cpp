// The snapshot, projection and vector slots, and the moves of a note's files aside and back.
#include <fmt/format.h>

#include <chrono>
#include <set>

#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Exists(Fs& fs, const std::string& path) { return fs.Stat(path).ok(); }

// Moves whatever is at `path` out of the way, to "<path>-<ms>" or "<path>-<ms>.<n>".
base::Result<void> makeWay(Fs& fs, const std::string& path) {
  if (!Exists(fs, path)) return base::Ok();
  std::string candidate = fmt::format("{}-{}", path, NowMs());
  for (int n = 1; Exists(fs, candidate); ++n) candidate = fmt::format("{}-{}.{}", path, NowMs(), n);
  return fs.Rename(path, candidate);
}

void moveIfThere(Fs& fs, const std::string& from, const std::string& to) {
  if (!Exists(fs, from)) return;
  auto moved = fs.Rename(from, to);
  if (!moved.ok()) base::Logf("[store] moving {}: {}", base::BasePath(from), moved.error().Text());
}

}  // namespace

base::Result<void> FSBlobStore::putSlot(std::string_view slot, const NoteID& note,
                                        base::ByteSpan data) {
  TAVRY_RETURN_IF_ERROR(ensureDir(root_ + "/" + std::string(slot)));
  return fs_.ReplaceFile(slotPath(slot, note), std::string(data.begin(), data.end()), 0644);
}

base::Result<std::vector<uint8_t>> FSBlobStore::readSlot(std::string_view slot,
                                                         const NoteID& note) {
  auto bytes = fs_.ReadFile(slotPath(slot, note));
  if (!bytes.ok())
    return base::Is(bytes.error(), base::ErrNotExist) ? ErrChunkNotFound : bytes.error();
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

base::Result<void> FSBlobStore::removeSlot(std::string_view slot, const NoteID& note) {
  auto removed = fs_.Remove(slotPath(slot, note));
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

base::Result<std::vector<NoteID>> FSBlobStore::listSlots(std::string_view slot) {
  std::vector<NoteID> out;
  auto entries = fs_.ReadDir(root_ + "/" + std::string(slot));
  if (!entries.ok()) {
    if (base::Is(entries.error(), base::ErrNotExist)) return out;
    return entries.error();
  }
  for (const DirEntry& e : *entries) {
    if (e.is_dir) continue;
    std::string_view name = e.name;
    if (name.size() > 6 && name.ends_with(".chunk")) name.remove_suffix(6);
    if (auto id = ParseNoteIDHex(name)) out.push_back(*id);
  }
  return out;
}

void FSBlobStore::raiseSnapGen(const NoteID& note) { ++snap_gen_[note]; }

base::Result<void> FSBlobStore::PutSnapshot(const NoteID& note, base::ByteSpan data) {
  std::lock_guard lock(snap_mu_);
  willWrite();
  metaChanged(note);
  raiseSnapGen(note);
  return putSlot("snap", note, data);
}

uint64_t FSBlobStore::SnapshotGen(const NoteID& note) {
  std::lock_guard lock(snap_mu_);
  auto it = snap_gen_.find(note);
  return it == snap_gen_.end() ? 0 : it->second;
}

base::Result<bool> FSBlobStore::PutSnapshotIf(const NoteID& note, uint64_t gen,
                                              base::ByteSpan data) {
  std::lock_guard lock(snap_mu_);
  if (snap_gen_[note] != gen) return false;
  willWrite();
  metaChanged(note);
  raiseSnapGen(note);
  TAVRY_RETURN_IF_ERROR(putSlot("snap", note, data));
  return true;
}

base::Result<std::vector<uint8_t>> FSBlobStore::GetSnapshot(const NoteID& note) {
  ++snapshot_reads_;
  return readSlot("snap", note);
}

bool FSBlobStore::HasSnapshot(const NoteID& note) {
  ++stat_calls_;
  auto st = fs_.Stat(slotPath("snap", note));
  return st.ok() && st->size > 0;
}

base::Result<void> FSBlobStore::DeleteSnapshot(const NoteID& note) {
  std::lock_guard lock(snap_mu_);
  willWrite();
  metaChanged(note);
  raiseSnapGen(note);
  return removeSlot("snap", note);
}

base::Result<void> FSBlobStore::PutProjection(const NoteID& note, base::ByteSpan data) {
  return putSlot("proj", note, data);
}

base::Result<std::vector<uint8_t>> FSBlobStore::GetProjection(const NoteID& note) {
  ++proj_reads_;
  TAVRY_ASSIGN_OR_RETURN(auto bytes, readSlot("proj", note));
  proj_bytes_ += int64_t(bytes.size());
  return bytes;
}

base::Result<void> FSBlobStore::DeleteProjection(const NoteID& note) {
  return removeSlot("proj", note);
}

base::Result<std::vector<NoteID>> FSBlobStore::ListProjections() { return listSlots("proj"); }

base::Result<void> FSBlobStore::PutVectors(const NoteID& note, base::ByteSpan data) {
  return putSlot("vec", note, data);
}

base::Result<std::vector<uint8_t>> FSBlobStore::GetVectors(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(auto bytes, readSlot("vec", note));
  ++vec_reads_;
  vec_bytes_ += int64_t(bytes.size());
  return bytes;
}

base::Result<void> FSBlobStore::DeleteVectors(const NoteID& note) {
  return removeSlot("vec", note);
}

base::Result<std::vector<NoteID>> FSBlobStore::ListVectors() { return listSlots("vec"); }

// Renames the note's chunk folder to `to` and makes both folders' entries durable.
base::Result<void> FSBlobStore::moveNoteDir(const NoteID& note, const std::string& to) {
  auto moved = fs_.Rename(noteDir(note), to);
  if (!moved.ok()) return base::Is(moved.error(), base::ErrNotExist) ? base::Ok() : moved;
  TAVRY_RETURN_IF_ERROR(fs_.SyncDir(base::DirPath(to)));
  return fs_.SyncDir(root_ + "/docs");
}

base::Result<void> FSBlobStore::SetAsideNote(const NoteID& note, const std::string& dir) {
  willWrite();
  TAVRY_RETURN_IF_ERROR(ensureDir(dir, 0700));
  forgetPack(note);
  TAVRY_RETURN_IF_ERROR(makeWay(fs_, dir + "/chunks"));
  TAVRY_RETURN_IF_ERROR(moveNoteDir(note, dir + "/chunks"));
  std::lock_guard lock(snap_mu_);
  raiseSnapGen(note);
  for (auto [slot, name] :
       {std::pair{"snap", "snapshot.chunk"}, std::pair{"proj", "projection.chunk"}}) {
    std::string from = slotPath(slot, note), to = dir + "/" + name;
    if (!Exists(fs_, from)) continue;
    (void)makeWay(fs_, to);
    moveIfThere(fs_, from, to);
  }
  return fs_.SyncDir(dir);
}

base::Result<void> FSBlobStore::SetAsideChunks(const std::vector<ChunkKey>& keys,
                                               const std::string& dir) {
  if (keys.empty()) return base::Ok();
  const NoteID& note = keys.front().Note;
  willWrite();
  std::set<Hash32> named;
  for (const ChunkKey& k : keys) named.insert(k.Hash);
  // The copy aside is whole and durable before anything leaves the store.
  TAVRY_ASSIGN_OR_RETURN(auto listed, List(note));
  TAVRY_RETURN_IF_ERROR(ensureDir(dir, 0700));
  TAVRY_RETURN_IF_ERROR(makeWay(fs_, dir + "/chunks"));
  std::string copy = dir + "/chunks";
  TAVRY_RETURN_IF_ERROR(fs_.MakeDirs(copy, 0700));
  auto entries = fs_.ReadDir(noteDir(note));
  if (!entries.ok() && !base::Is(entries.error(), base::ErrNotExist)) return entries.error();
  for (const DirEntry& e : entries.ok() ? *entries : std::vector<DirEntry>{}) {
    if (e.is_dir) continue;
    TAVRY_ASSIGN_OR_RETURN(std::string bytes, fs_.ReadFile(noteDir(note) + "/" + e.name));
    TAVRY_RETURN_IF_ERROR(fs_.ReplaceFile(copy + "/" + e.name, bytes, 0644));
  }
  TAVRY_RETURN_IF_ERROR(fs_.SyncDir(dir));
  {
    std::lock_guard lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, indexFor(note));
    bool packed = std::any_of(named.begin(), named.end(), [&](const Hash32& h) {
      return idx->locs.contains(h) || idx->damaged.contains(h);
    });
    if (packed) TAVRY_RETURN_IF_ERROR(rewritePackLocked(note, named));
  }
  for (const ChunkKey& k : keys) TAVRY_RETURN_IF_ERROR(DropLoose(k));
  bool any_left = false;
  for (const ChunkKey& k : listed) any_left = any_left || !named.contains(k.Hash);
  if (!any_left) {
    forgetPack(note);
    TAVRY_RETURN_IF_ERROR(fs_.RemoveAll(noteDir(note)));
    TAVRY_RETURN_IF_ERROR(fs_.SyncDir(root_ + "/docs"));
  }
  return base::Ok();
}

// Moves `from` back in as the note's chunk folder, unless the note has chunks again (then
// nothing moves and the error names the `copy` that stays).
base::Result<void> FSBlobStore::moveBackIn(const NoteID& note, const std::string& from,
                                           std::string_view copy, bool missing_ok) {
  willWrite();
  if (Exists(fs_, noteDir(note))) {
    return base::Error::New(fmt::format("note {} has chunks again; the {} copy stays where it is",
                                        NoteHex(note), copy));
  }
  TAVRY_RETURN_IF_ERROR(ensureDir(root_ + "/docs"));
  forgetPack(note);
  auto moved = fs_.Rename(from, noteDir(note));
  if (!moved.ok() && !(missing_ok && base::Is(moved.error(), base::ErrNotExist))) return moved;
  (void)fs_.SyncDir(base::DirPath(from));
  return fs_.SyncDir(root_ + "/docs");
}

base::Result<void> FSBlobStore::ReadmitNote(const NoteID& note, const std::string& dir) {
  TAVRY_RETURN_IF_ERROR(moveBackIn(note, dir + "/chunks", "set-aside", true));
  TAVRY_RETURN_IF_ERROR(ensureDir(root_ + "/snap"));
  TAVRY_RETURN_IF_ERROR(ensureDir(root_ + "/proj"));
  std::lock_guard lock(snap_mu_);
  raiseSnapGen(note);
  moveIfThere(fs_, dir + "/snapshot.chunk", slotPath("snap", note));
  moveIfThere(fs_, dir + "/projection.chunk", slotPath("proj", note));
  (void)fs_.SyncDir(root_ + "/snap");
  (void)fs_.SyncDir(root_ + "/proj");
  return fs_.SyncDir(dir);
}

base::Result<void> FSBlobStore::RetireNote(const NoteID& note, const std::string& destination) {
  willWrite();
  forgetPack(note);
  (void)DeleteSnapshot(note);
  (void)DeleteProjection(note);
  return moveNoteDir(note, destination);
}

base::Result<void> FSBlobStore::RestoreNote(const NoteID& note, const std::string& source) {
  return moveBackIn(note, source, "retained", false);
}

}  // namespace tavry::vsync
