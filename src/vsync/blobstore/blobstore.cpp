// The store's layout and its chunk operations.
#include "vsync/blobstore/blobstore.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/mutex.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::vsync {
namespace {

// The hash a loose chunk's file name gives, or nothing.
std::optional<Hash32> LooseHash(std::string_view name) {
  // A loose chunk is named by 64 hex digits, the 32 bytes of its hash. Checking the length before
  // decoding keeps the copy below within the array.
  if (!name.ends_with(".chunk") || name == "snapshot.chunk") return std::nullopt;
  name.remove_suffix(6);
  if (name.size() != 64) return std::nullopt;
  auto bytes = base::FromHex(name);
  if (!bytes) return std::nullopt;
  Hash32 hash;
  std::copy(bytes->begin(), bytes->end(), hash.begin());
  return hash;
}

}  // namespace

FSBlobStore::FSBlobStore(std::string root, Fs& fs) : root_(std::move(root)), fs_(fs) {}

std::string FSBlobStore::NoteDir(const NoteID& note) const {
  return root_ + "/docs/" + NoteHex(note);
}
std::string FSBlobStore::PackPath(const NoteID& note) const { return NoteDir(note) + "/pack"; }
std::string FSBlobStore::SlotPath(std::string_view slot, const NoteID& note) const {
  return root_ + "/" + std::string(slot) + "/" + NoteHex(note) + ".chunk";
}
// A snapshot lies in the snap folder under its note's name, outside the note's own folder; any
// other chunk lies in the note's folder under its hash.
std::string FSBlobStore::LoosePath(const ChunkKey& key) const {
  if (IsSnapshot(key)) return SlotPath("snap", key.note);
  return NoteDir(key.note) + "/" + base::Hex(key.hash) + ".chunk";
}

// Creates missing folders from the top down and syncs each parent after its new entry is made, so
// the entry itself reaches the disk. The climb ends at root_ or at a path that is its own parent.
base::Result<void> FSBlobStore::EnsureDir(const std::string& dir, mode_t perm) {
  auto st = fs_.Stat(dir);
  if (st.ok()) return base::Ok();
  if (!base::Is(st.error(), base::ErrNotExist)) return st.error();
  std::string parent = base::DirPath(dir);
  if (dir != root_ && parent != dir) TAVRY_RETURN_IF_ERROR(EnsureDir(parent));
  TAVRY_RETURN_IF_ERROR(fs_.MakeDirs(dir, perm));
  return fs_.SyncDir(parent);
}

base::Result<void> FSBlobStore::Put(const ChunkKey& key, base::ByteSpan data) {
  if (IsSnapshot(key)) {
    return base::Error::New("vsync: a snapshot cannot be stored through Put; use PutSnapshot");
  }
  const WriteScope writing = WillWrite();
  return PutPacked(key, data);
}

// Asks the pack first and then the loose file. Damage in the pack is only noted at first, because
// a loose file with the same hash can still supply the chunk; it is reported when that file is
// missing too.
base::Result<std::vector<uint8_t>> FSBlobStore::Get(const ChunkKey& key) const {
  std::optional<base::Error> damaged;
  if (!IsSnapshot(key)) {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(auto packed, GetPackedLocked(key));
    if (packed) return std::move(*packed);
    // at() needs an entry for the note, which the successful GetPackedLocked call is relied on to
    // have left. The error is copied out because the lock ends with this block.
    PackIndex& idx = packs_.at(key.note);
    if (auto it = idx.damaged.find(key.hash); it != idx.damaged.end()) damaged = it->second;
  }
  auto bytes = fs_.ReadFile(LoosePath(key));
  if (bytes.ok()) return std::vector<uint8_t>(bytes->begin(), bytes->end());
  if (!base::Is(bytes.error(), base::ErrNotExist)) return bytes.error();
  if (damaged) {
    return base::Error::Wrap(
        fmt::format("vsync: note {}: ", base::Hex(base::ByteSpan(key.note).first(8))), *damaged);
  }
  return ErrChunkNotFound;
}

base::Result<bool> FSBlobStore::Has(const ChunkKey& key) {
  if (!IsSnapshot(key)) {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(key.note));
    // A damaged record does not count as present: without a loose file the answer is false,
    // although Get would report the damage.
    if (idx->locs.contains(key.hash)) return true;
  }
  auto st = fs_.Stat(LoosePath(key));
  if (st.ok()) return true;
  if (base::Is(st.error(), base::ErrNotExist)) return false;
  return st.error();
}

base::Result<void> FSBlobStore::Delete(const ChunkKey& key) {
  const WriteScope writing = WillWrite();
  MetaChanged(key.note);
  if (!IsSnapshot(key)) {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(key.note));
    // Damaged records are cut out as well; otherwise Get would go on reporting damage for a chunk
    // that was deleted.
    if (idx->locs.contains(key.hash) || idx->damaged.contains(key.hash)) {
      TAVRY_RETURN_IF_ERROR(RewritePackLocked(key.note, {key.hash}));
    }
  }
  auto removed = fs_.Remove(LoosePath(key));
  ChunkGone(key.note);
  // A missing loose file is no failure, since the chunk may have been only in the pack or not
  // there at all.
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

// Takes all the hashes out in a single pack rewrite, where one Delete per hash could rewrite the
// pack each time. The pack goes first, so if its rewrite fails the loose files are untouched.
base::Result<void> FSBlobStore::DeleteMany(const NoteID& note, const std::set<Hash32>& hashes) {
  if (hashes.empty()) return base::Ok();
  const WriteScope writing = WillWrite();
  MetaChanged(note);
  {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
    bool packed = std::any_of(hashes.begin(), hashes.end(), [&](const Hash32& h) {
      return idx->locs.contains(h) || idx->damaged.contains(h);
    });
    if (packed) TAVRY_RETURN_IF_ERROR(RewritePackLocked(note, hashes));
  }
  for (const Hash32& h : hashes) {
    auto removed = fs_.Remove(LoosePath({note, h}));
    if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) {
      // Called on the failing path too, because earlier hashes of the set may already be gone.
      ChunkGone(note);
      return removed;
    }
  }
  ChunkGone(note);
  return base::Ok();
}

base::Result<void> FSBlobStore::DeleteNote(const NoteID& note) {
  const WriteScope writing = WillWrite();
  ForgetPack(note);
  (void)DeleteSnapshot(note);
  (void)DeleteProjection(note);
  TAVRY_RETURN_IF_ERROR(fs_.RemoveAll(NoteDir(note)));
  // The sync makes the folder's removal last. If docs itself does not exist, there was nothing to
  // remove and the call succeeds.
  auto synced = fs_.SyncDir(root_ + "/docs");
  if (!synced.ok() && !base::Is(synced.error(), base::ErrNotExist)) return synced;
  return base::Ok();
}

void FSBlobStore::StopWrites(const NoteID& note) {
  {
    // This lock is let go before the next two are taken. Writers ask for the mark while holding
    // packs_mu_ or snap_mu_, so holding stopped_mu_ while waiting for those could deadlock.
    base::MutexLock lock(stopped_mu_);
    stopped_.insert(note);
  }
  // Every pack write checks the mark under packs_mu_ and every snapshot write under snap_mu_,
  // each holding its lock to the write's end: once both were free after the mark, no write
  // begun before it is left.
  { base::MutexLock lock(snap_mu_); }
  { base::MutexLock lock(packs_mu_); }
}

bool FSBlobStore::WritesStopped(const NoteID& note) const {
  base::MutexLock lock(stopped_mu_);
  return stopped_.contains(note);
}

// Gives the packed chunks first and then the loose ones, with a hash found in both places listed
// once. The folder is read only when the index holds no remembered list of loose chunks or the
// pack is empty.
base::Result<std::vector<ChunkKey>> FSBlobStore::List(const NoteID& note) const {
  std::vector<ChunkKey> out;
  std::set<Hash32> packed;
  uint64_t serial = 0;
  {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
    for (const auto& [hash, loc] : idx->locs) out.push_back({note, hash});
    // Without a pack, nothing on disk tells a folder moved in from one that was never there.
    if (idx->loose_read && idx->size > 0) {
      for (const Hash32& h : *idx->loose_read) {
        if (!idx->locs.contains(h)) out.push_back({note, h});
      }
      return out;
    }
    for (const auto& [hash, loc] : idx->locs) packed.insert(hash);
    // The folder is read below without the lock, so the index may change meanwhile. The serial
    // taken here goes to RememberLoose with the list, to say which state of the index it belongs
    // to.
    serial = idx->serial;
  }
  std::vector<Hash32> loose;
  auto entries = fs_.ReadDir(NoteDir(note));
  // A note without a folder is not an error; it just adds no loose chunks.
  if (!entries.ok() && !base::Is(entries.error(), base::ErrNotExist)) return entries.error();
  if (entries.ok()) {
    for (const DirEntry& e : *entries) {
      if (auto hash = e.is_dir ? std::nullopt : LooseHash(e.name)) loose.push_back(*hash);
    }
  }
  // Sorting makes the result independent of the order in which the folder is read.
  std::sort(loose.begin(), loose.end());
  for (const Hash32& h : loose) {
    if (!packed.contains(h)) out.push_back({note, h});
  }
  RememberLoose(note, std::move(loose), serial);
  return out;
}

base::Result<std::vector<NoteID>> FSBlobStore::ListNotes() {
  std::vector<NoteID> out;
  auto entries = fs_.ReadDir(root_ + "/docs");
  if (!entries.ok()) {
    // A store without a docs folder has no notes yet, so the list is empty and not an error.
    if (base::Is(entries.error(), base::ErrNotExist)) return out;
    return entries.error();
  }
  for (const DirEntry& e : *entries) {
    if (!e.is_dir) continue;
    // A folder counts by its name alone, whether or not it holds chunks; names that are no note id
    // are passed over.
    if (auto id = ParseNoteIDHex(e.name)) out.push_back(*id);
  }
  return out;
}

// False means only that docs does not exist. A plain file of that name or a failed Stat is an
// error, so a caller can tell an empty store from an unreadable one.
base::Result<bool> FSBlobStore::HasNotesDir() {
  std::string docs = root_ + "/docs";
  auto st = fs_.Stat(docs);
  if (!st.ok()) {
    if (base::Is(st.error(), base::ErrNotExist)) return false;
    return st.error();
  }
  if (!st->is_dir) return base::Error::New(docs + " is not a directory");
  return true;
}

}  // namespace tavry::vsync
