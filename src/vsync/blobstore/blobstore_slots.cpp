// The snapshot, projection and vector slots, and the moves of a note's files aside and back.
#include <fmt/format.h>

#include <chrono>
#include <set>

#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/path.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {
namespace {

// Wall-clock time can repeat or step backwards, so MakeWay probes for a free name instead of
// relying on this number being unique.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A Stat that fails for whatever reason reads as absent, not only one that finds no file.
bool Exists(Fs& fs, const std::string& path) { return fs.Stat(path).ok(); }

// Moves whatever is at `path` out of the way, to "<path>-<ms>" or "<path>-<ms>.<n>".
base::Result<void> MakeWay(Fs& fs, const std::string& path) {
  if (!Exists(fs, path)) return base::Ok();
  std::string candidate = fmt::format("{}-{}", path, NowMs());
  // With "chunks-1000" taken, the next try is "chunks-1000.1", or "chunks-1001.1" if the clock has
  // moved on. Because n grows each round, the names tried do not repeat.
  for (int n = 1; Exists(fs, candidate); ++n) candidate = fmt::format("{}-{}.{}", path, NowMs(), n);
  return fs.Rename(path, candidate);
}

// A failed rename is logged and not reported: the file stays at `from` and the caller carries on.
void MoveIfThere(Fs& fs, const std::string& from, const std::string& to) {
  if (!Exists(fs, from)) return;
  auto moved = fs.Rename(from, to);
  if (!moved.ok()) base::Logf("[store] moving {}: {}", base::BasePath(from), moved.error().Text());
}

}  // namespace

// The slot name doubles as the folder name under root_, and the folder is created on demand, so
// the first write to a slot needs no setup.
base::Result<void> FSBlobStore::PutSlot(std::string_view slot, const NoteID& note,
                                        base::ByteSpan data) {
  TAVRY_RETURN_IF_ERROR(EnsureDir(root_ + "/" + std::string(slot)));
  const std::string bytes(data.begin(), data.end());
  // A projection is written with every change of its note, and its readers check its heads and
  // read the note itself when it is missing, stale or does not open: a crash may cost it.
  if (slot == "proj") return fs_.ReplaceFileUnsynced(SlotPath(slot, note), bytes, 0644);
  return fs_.ReplaceFile(SlotPath(slot, note), bytes, 0644);
}

base::Result<std::vector<uint8_t>> FSBlobStore::ReadSlot(std::string_view slot,
                                                         const NoteID& note) {
  auto bytes = fs_.ReadFile(SlotPath(slot, note));
  // An absent file becomes ErrChunkNotFound, which lets callers tell an empty slot from a failed
  // read. Other errors pass through unchanged.
  if (!bytes.ok())
    return base::Is(bytes.error(), base::ErrNotExist) ? ErrChunkNotFound : bytes.error();
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

base::Result<void> FSBlobStore::RemoveSlot(std::string_view slot, const NoteID& note) {
  auto removed = fs_.Remove(SlotPath(slot, note));
  // Removing what is not there succeeds, so a delete can be repeated.
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

base::Result<std::vector<NoteID>> FSBlobStore::ListSlots(std::string_view slot) {
  std::vector<NoteID> out;
  auto entries = fs_.ReadDir(root_ + "/" + std::string(slot));
  if (!entries.ok()) {
    // The folder appears with the slot's first write, so its absence means an empty list.
    if (base::Is(entries.error(), base::ErrNotExist)) return out;
    return entries.error();
  }
  for (const DirEntry& e : *entries) {
    if (e.is_dir) continue;
    std::string_view name = e.name;
    // The suffix is 6 characters long. A file named just ".chunk" fails the size test and goes to
    // the parser whole, as does a name without the suffix.
    if (name.size() > 6 && name.ends_with(".chunk")) name.remove_suffix(6);
    if (auto id = ParseNoteIDHex(name)) out.push_back(*id);
  }
  return out;
}

// The caller must hold snap_mu_. A note not yet in the map starts from 0, so its first raise gives
// 1.
void FSBlobStore::RaiseSnapGen(const NoteID& note) { ++snap_gen_[note]; }

base::Result<void> FSBlobStore::PutSnapshot(const NoteID& note, base::ByteSpan data) {
  base::MutexLock lock(snap_mu_);
  if (WritesStopped(note)) return ErrNoteWritesStopped;
  const WriteScope writing = WillWrite();
  MetaChanged(note);
  // Raised before the write and kept even if the write fails, so a PutSnapshotIf holding an older
  // generation cannot land on top of this attempt.
  RaiseSnapGen(note);
  return PutSlot("snap", note, data);
}

uint64_t FSBlobStore::SnapshotGen(const NoteID& note) {
  base::MutexLock lock(snap_mu_);
  // Uses find so that asking adds no entry. The 0 for an unknown note matches what PutSnapshotIf
  // sees for it.
  auto it = snap_gen_.find(note);
  return it == snap_gen_.end() ? 0 : it->second;
}

// Writes only if the generation is still the one the caller read from SnapshotGen. If the caller
// read 3 and a PutSnapshot then raised it to 4, a call with 3 returns false and writes nothing.
// The comparison and the write share one hold of snap_mu_, so no other snapshot change slips in
// between. False means a lost race, not an error.
base::Result<bool> FSBlobStore::PutSnapshotIf(const NoteID& note, uint64_t gen,
                                              base::ByteSpan data) {
  base::MutexLock lock(snap_mu_);
  if (WritesStopped(note)) return ErrNoteWritesStopped;
  if (snap_gen_[note] != gen) return false;
  const WriteScope writing = WillWrite();
  MetaChanged(note);
  RaiseSnapGen(note);
  // After a failure here the generation has already moved on, so a retry needs a freshly read one.
  TAVRY_RETURN_IF_ERROR(PutSlot("snap", note, data));
  return true;
}

base::Result<std::vector<uint8_t>> FSBlobStore::GetSnapshot(const NoteID& note) {
  ++snapshot_reads_;
  return ReadSlot("snap", note);
}

bool FSBlobStore::HasSnapshot(const NoteID& note) {
  ++stat_calls_;
  auto st = fs_.Stat(SlotPath("snap", note));
  // A zero-length file counts as no snapshot.
  return st.ok() && st->size > 0;
}

base::Result<void> FSBlobStore::DeleteSnapshot(const NoteID& note) {
  base::MutexLock lock(snap_mu_);
  const WriteScope writing = WillWrite();
  MetaChanged(note);
  // A PutSnapshotIf prepared before this delete now meets a newer generation and cannot bring the
  // snapshot back.
  RaiseSnapGen(note);
  return RemoveSlot("snap", note);
}

base::Result<void> FSBlobStore::PutProjection(const NoteID& note, base::ByteSpan data) {
  return PutSlot("proj", note, data);
}

base::Result<std::vector<uint8_t>> FSBlobStore::GetProjection(const NoteID& note) {
  ++proj_reads_;
  // The read is already counted, so misses count here, whereas GetVectors counts only reads that
  // succeed.
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadSlot("proj", note));
  proj_bytes_ += int64_t(bytes.size());
  return bytes;
}

base::Result<void> FSBlobStore::DeleteProjection(const NoteID& note) {
  return RemoveSlot("proj", note);
}

base::Result<std::vector<NoteID>> FSBlobStore::ListProjections() { return ListSlots("proj"); }

base::Result<void> FSBlobStore::PutVectors(const NoteID& note, base::ByteSpan data) {
  return PutSlot("vec", note, data);
}

base::Result<std::vector<uint8_t>> FSBlobStore::GetVectors(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadSlot("vec", note));
  ++vec_reads_;
  vec_bytes_ += int64_t(bytes.size());
  return bytes;
}

base::Result<void> FSBlobStore::DeleteVectors(const NoteID& note) {
  return RemoveSlot("vec", note);
}

base::Result<std::vector<NoteID>> FSBlobStore::ListVectors() { return ListSlots("vec"); }

// Renames the note's chunk folder to `to` and makes both folders' entries durable.
base::Result<void> FSBlobStore::MoveNoteDir(const NoteID& note, const std::string& to) {
  auto moved = fs_.Rename(NoteDir(note), to);
  // A note without a chunk folder has nothing to move, which is a success.
  if (!moved.ok()) return base::Is(moved.error(), base::ErrNotExist) ? base::Ok() : moved;
  TAVRY_RETURN_IF_ERROR(fs_.SyncDir(base::DirPath(to)));
  return fs_.SyncDir(root_ + "/docs");
}

// Leaves `dir` holding "chunks", "snapshot.chunk" and "projection.chunk", the names ReadmitNote
// looks for. Vectors stay in their slot.
base::Result<void> FSBlobStore::SetAsideNote(const NoteID& note, const std::string& dir) {
  const WriteScope writing = WillWrite();
  TAVRY_RETURN_IF_ERROR(EnsureDir(dir, 0700));
  ForgetPack(note);
  TAVRY_RETURN_IF_ERROR(MakeWay(fs_, dir + "/chunks"));
  TAVRY_RETURN_IF_ERROR(MoveNoteDir(note, dir + "/chunks"));
  base::MutexLock lock(snap_mu_);
  RaiseSnapGen(note);
  for (auto [slot, name] :
       {std::pair{"snap", "snapshot.chunk"}, std::pair{"proj", "projection.chunk"}}) {
    std::string from = SlotPath(slot, note), to = dir + "/" + name;
    // Tested before MakeWay, so an earlier copy in `dir` keeps its name when there is nothing new
    // to take its place.
    if (!Exists(fs_, from)) continue;
    (void)MakeWay(fs_, to);
    MoveIfThere(fs_, from, to);
  }
  return fs_.SyncDir(dir);
}

// Copies the note's whole folder aside, not just the named chunks, then takes the named ones out
// of the store. The keys must all belong to one note, because only the first key's note is looked
// at.
base::Result<void> FSBlobStore::SetAsideChunks(const std::vector<ChunkKey>& keys,
                                               const std::string& dir) {
  if (keys.empty()) return base::Ok();
  const NoteID& note = keys.front().note;
  const WriteScope writing = WillWrite();
  std::set<Hash32> named;
  for (const ChunkKey& k : keys) named.insert(k.hash);
  // The copy aside is whole and durable before anything leaves the store.
  TAVRY_ASSIGN_OR_RETURN(auto listed, List(note));
  TAVRY_RETURN_IF_ERROR(EnsureDir(dir, 0700));
  TAVRY_RETURN_IF_ERROR(MakeWay(fs_, dir + "/chunks"));
  std::string copy = dir + "/chunks";
  TAVRY_RETURN_IF_ERROR(fs_.MakeDirs(copy, 0700));
  auto entries = fs_.ReadDir(NoteDir(note));
  // A note without a folder is treated as one with no files.
  if (!entries.ok() && !base::Is(entries.error(), base::ErrNotExist)) return entries.error();
  std::set<std::string> files;
  for (const DirEntry& e : entries.ok() ? *entries : std::vector<DirEntry>{}) {
    if (e.is_dir) continue;
    const std::string path = NoteDir(note) + "/" + e.name;
    files.insert(path);
    TAVRY_ASSIGN_OR_RETURN(std::string bytes, fs_.ReadFile(path));
    TAVRY_RETURN_IF_ERROR(fs_.ReplaceFile(copy + "/" + e.name, bytes, 0644));
  }
  TAVRY_RETURN_IF_ERROR(fs_.SyncDir(dir));
  {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
    bool packed = std::any_of(named.begin(), named.end(), [&](const Hash32& h) {
      // A damaged record counts as packed too, so naming its chunk also triggers the rewrite.
      return idx->locs.contains(h) || idx->damaged.contains(h);
    });
    if (packed) TAVRY_RETURN_IF_ERROR(RewritePackLocked(note, named));
  }
  // Only the loose files copied aside are removed: for a packed chunk, a removal would cost
  // two failing system calls, which for a long history outweighs all else here.
  for (const ChunkKey& k : keys) {
    if (files.contains(LoosePath(k))) TAVRY_RETURN_IF_ERROR(DropLoose(k));
  }
  ChunkGone(note);
  bool any_left = false;
  // `listed` dates from before the removal. With A, B and C listed and A and B named, C keeps the
  // folder; with all three named, the folder goes.
  for (const ChunkKey& k : listed) any_left = any_left || !named.contains(k.hash);
  if (!any_left) {
    ForgetPack(note);
    TAVRY_RETURN_IF_ERROR(fs_.RemoveAll(NoteDir(note)));
    TAVRY_RETURN_IF_ERROR(fs_.SyncDir(root_ + "/docs"));
  }
  return base::Ok();
}

// Moves `from` back in as the note's chunk folder, unless the note has chunks again (then
// nothing moves and the error names the `copy` that stays).
base::Result<void> FSBlobStore::MoveBackIn(const NoteID& note, const std::string& from,
                                           std::string_view copy, bool missing_ok) {
  const WriteScope writing = WillWrite();
  // Refused before anything changes, so both the live chunks and the copy stay as they were.
  if (Exists(fs_, NoteDir(note))) {
    return base::Error::New(fmt::format("note {} has chunks again; the {} copy stays where it is",
                                        NoteHex(note), copy));
  }
  TAVRY_RETURN_IF_ERROR(EnsureDir(root_ + "/docs"));
  ForgetPack(note);
  auto moved = fs_.Rename(from, NoteDir(note));
  // ReadmitNote passes missing_ok because a note may have been set aside without chunks.
  // RestoreNote does not, so a missing source is an error there.
  if (!moved.ok() && !(missing_ok && base::Is(moved.error(), base::ErrNotExist))) return moved;
  {
    base::MutexLock lock(stopped_mu_);
    // Reached only once the move has succeeded or been excused, so a failed move leaves the note
    // in stopped_.
    stopped_.erase(note);
  }
  (void)fs_.SyncDir(base::DirPath(from));
  return fs_.SyncDir(root_ + "/docs");
}

base::Result<void> FSBlobStore::ReadmitNote(const NoteID& note, const std::string& dir) {
  // Goes first: if the note has chunks again, the snapshot and projection stay aside as well.
  TAVRY_RETURN_IF_ERROR(MoveBackIn(note, dir + "/chunks", "set-aside", true));
  TAVRY_RETURN_IF_ERROR(EnsureDir(root_ + "/snap"));
  TAVRY_RETURN_IF_ERROR(EnsureDir(root_ + "/proj"));
  base::MutexLock lock(snap_mu_);
  RaiseSnapGen(note);
  MoveIfThere(fs_, dir + "/snapshot.chunk", SlotPath("snap", note));
  MoveIfThere(fs_, dir + "/projection.chunk", SlotPath("proj", note));
  (void)fs_.SyncDir(root_ + "/snap");
  (void)fs_.SyncDir(root_ + "/proj");
  return fs_.SyncDir(dir);
}

// The snapshot and projection are deleted, not moved, so RestoreNote brings back the chunk folder
// alone. Failing to delete them does not stop the move. DeleteSnapshot takes snap_mu_ itself, so
// it must not be held here.
base::Result<void> FSBlobStore::RetireNote(const NoteID& note, const std::string& destination) {
  const WriteScope writing = WillWrite();
  ForgetPack(note);
  (void)DeleteSnapshot(note);
  (void)DeleteProjection(note);
  return MoveNoteDir(note, destination);
}

base::Result<void> FSBlobStore::RestoreNote(const NoteID& note, const std::string& source) {
  return MoveBackIn(note, source, "retained", false);
}

}  // namespace tavry::vsync
