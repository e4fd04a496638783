// Note packs: appending, reading, syncing and rewriting one note's pack.
#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {
namespace {

// Keeps one append-only pack per note, with an in-memory index from chunk hash to payload place.
// IndexFor is the way in for reads and writes: with packs_mu_ held, it checks the cached index
// against the file and scans the pack again when they differ. PutPacked appends and marks the
// index unsynced, and the sync methods make the pack and then its folders durable. Compaction and
// chunk rewriting share one path: OpenRewrite, records appended to a temporary file, Seal, then
// PlaceRewritesLocked. A new serial marks an index whose note may have changed, so that
// RememberLoose can tell an outdated listing.
std::string NoteTag(const NoteID& note) { return base::Hex(base::ByteSpan(note).first(8)); }

base::Error NoteError(const NoteID& note, const base::Error& cause) {
  return base::Error::Wrap(fmt::format("vsync: note {}: ", NoteTag(note)), cause);
}

bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Whether `stored` (a record's hash, checksum and payload as read) is a good record of `hash`.
bool RecordHolds(const Hash32& hash, base::ByteSpan stored) {
  // `stored` must hold at least kRecordFixed bytes; the callers size their buffers as kRecordFixed
  // plus the payload length.
  base::ByteSpan payload = stored.subspan(kRecordFixed);
  // The checksum is stored highest byte first, unlike the numbers in packindex.bin: bytes 00 00 01
  // 02 mean 258.
  uint32_t want = uint32_t(stored[32]) << 24 | uint32_t(stored[33]) << 16 |
                  uint32_t(stored[34]) << 8 | stored[35];
  return std::equal(hash.begin(), hash.end(), stored.begin()) && PayloadChecks(want, payload);
}

// Runs work(0) .. work(n-1) on a few threads: each call mostly waits on the disk, which takes
// several syncs at once about as cheaply as one.
void SideBySide(size_t n, const std::function<void(size_t)>& work) {
  constexpr size_t kSyncers = 8;
  std::atomic<size_t> next{0};
  auto take = [&] {
    // Each thread claims the next unclaimed number, so every i below n runs exactly once, in no
    // fixed order across threads. `work` therefore has to keep to its own slot or to state that
    // may be shared.
    for (size_t i; (i = next.fetch_add(1)) < n;) work(i);
  };
  // Declared after `next` and `take`, so the threads are joined, as the vector is destroyed,
  // before what they use goes away.
  std::vector<std::jthread> syncers;
  // Starts at 1 because the calling thread does a share itself: three items start two threads, and
  // one item or none starts no thread.
  for (size_t t = 1; t < std::min(kSyncers, n); ++t) syncers.emplace_back(take);
  take();
}

// A note's index as its pack on disk gives it (empty when there is no pack), with the scan behind
// it and, when the scan found damage, the file kept open to set that aside.
struct DiskIndex {
  PackIndex index;
  PackScan scan;
  std::unique_ptr<File> file;
};

// A pack that does not exist gives an empty index with no error; other open failures are returned.
// It touches no store state, which lets ReadIndexes run it on several threads.
base::Result<DiskIndex> ReadIndex(Fs& fs, const std::string& pack) {
  auto f = fs.Open(pack, OpenMode::kRead, 0);
  DiskIndex out;
  if (!f.ok()) {
    if (!base::Is(f.error(), base::ErrNotExist)) return f.error();
    return out;
  }
  TAVRY_ASSIGN_OR_RETURN(int64_t size, (*f)->Size());
  TAVRY_ASSIGN_OR_RETURN(out.scan, ScanPack(**f, size));
  if (!out.scan.damage.empty()) out.file = *std::move(f);
  PackIndex& fresh = out.index;
  // The locations move out of the scan, but its damage list stays behind for ReportDamage.
  fresh.locs = std::move(out.scan.locs);
  fresh.end = out.scan.end;
  fresh.size = out.scan.size;
  fresh.unsynced = true;  // an earlier run may have left appends it never synced
  for (auto& [hash, err] : out.scan.damaged_hashes) fresh.damaged.emplace(hash, err);
  return out;
}

std::vector<base::Result<DiskIndex>> ReadIndexes(Fs& fs, const std::vector<std::string>& packs) {
  // Each thread fills only its own slot, so the results keep the order of `packs` however the
  // reads finish.
  std::vector<std::optional<base::Result<DiskIndex>>> read(packs.size());
  SideBySide(packs.size(), [&](size_t i) { read[i].emplace(ReadIndex(fs, packs[i])); });
  std::vector<base::Result<DiskIndex>> out;
  out.reserve(read.size());
  for (auto& r : read) out.push_back(*std::move(r));
  return out;
}

}  // namespace

// Call with packs_mu_ held. The pointer leads into packs_, so it must not be used after the note's
// entry is erased, and a second call for the same note may do just that.
base::Result<PackIndex*> FSBlobStore::IndexFor(const NoteID& note) const {
  std::string path = PackPath(note);
  if (auto it = packs_.find(note); it != packs_.end()) {
    ++stat_calls_;
    auto st = fs_.Stat(path);
    const PackIndex& idx = it->second;
    // An index built by this run's writes is checked by size alone, since its mod is not kept up;
    // one loaded from packindex.bin must match the time as well. A missing file agrees only with
    // size 0. A size of -1 matches no file, which is how a reader asks for a new scan.
    bool keep = st.ok() ? st->size == idx.size && (!idx.from_disk || st->mod_ns == idx.mod)
                        : base::Is(st.error(), base::ErrNotExist) && idx.size == 0;
    if (keep) return &it->second;
    packs_.erase(it);
  }
  ++pack_opens_;
  TAVRY_ASSIGN_OR_RETURN(DiskIndex read, ReadIndex(fs_, path));
  if (read.file) ReportDamage(note, read.scan, *read.file);
  return Install(note, std::move(read.index));
}

// The fresh serial makes marks taken from an earlier index of this note stop matching in
// RememberLoose.
PackIndex* FSBlobStore::Install(const NoteID& note, PackIndex idx) const {
  idx.serial = ++last_serial_;
  return &(packs_[note] = std::move(idx));
}

// Call after a loose file is removed. The new serial keeps a listing begun before the removal from
// being stored as loose_read, and the list already held is dropped.
void FSBlobStore::ChunkGone(const NoteID& note) {
  base::MutexLock lock(packs_mu_);
  // Without an index the next one is installed under a new serial anyway.
  if (auto it = packs_.find(note); it != packs_.end()) {
    it->second.serial = ++last_serial_;
    it->second.loose_read.reset();
  }
}

// The mark is the index's current serial. It changes when a chunk goes or an index is installed,
// but not on an append.
base::Result<uint64_t> FSBlobStore::HoldMark(const NoteID& note) {
  base::MutexLock lock(packs_mu_);
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
  return idx->serial;
}

// Damaged records are copied aside once, beside the pack, so that no later rewrite or cut loses
// their bytes; the rest of the pack stays in use.
void FSBlobStore::ReportDamage(const NoteID& note, const PackScan& scan, File& f) const {
  if (WritesStopped(note)) return;  // its folder is about to go whole
  for (const PackDamage& d : scan.damage) {
    std::string aside = fmt::format("{}/damaged-{}", NoteDir(note), d.off);
    auto st = fs_.Stat(aside);
    // The name carries the offset, so a copy of the same length means an earlier scan already
    // saved this damage; it is neither copied nor logged again.
    if (st.ok() && st->size == d.len) continue;
    base::Logf("vsync: note {}: {} at offset {}; its {} byte(s) are set aside in {}", NoteTag(note),
               d.error.Text(), d.off, d.len, aside);
    std::vector<uint8_t> bytes(size_t(d.len));  // within the file: the scan measured it
    auto read = ReadExactly(f, bytes, d.off);
    auto saved =
        read.ok() ? fs_.ReplaceFile(aside, std::string(bytes.begin(), bytes.end()), 0644) : read;
    // A failed copy is only logged: the good records stay readable, and a later scan tries again
    // because no copy of the right length is there.
    if (!saved.ok())
      base::Logf("vsync: setting aside damaged bytes of note {}: {}", NoteTag(note),
                 saved.error().Text());
  }
}

base::Result<std::vector<uint8_t>> FSBlobStore::ReadPacked(File& f, const NoteID& note,
                                                           const Hash32& hash,
                                                           const PackLoc& loc) const {
  // The hash and checksum sit just before the payload: every read checks both.
  if (loc.off < int64_t(kRecordFixed)) return NoteError(note, ErrBadRecordHeader);
  std::vector<uint8_t> buf(kRecordFixed + loc.len);
  auto read = ReadExactly(f, buf, loc.off - int64_t(kRecordFixed));
  if (!read.ok()) return NoteError(note, read.error());
  // A bad record marks the index with size -1 instead of erasing it, because callers still hold
  // pointers into it; RewriteChunks, for one, is looping over its locs.
  if (!RecordHolds(hash, buf)) {
    // The next use scans the pack again and sets the damage aside.
    if (auto it = packs_.find(note); it != packs_.end()) it->second.size = -1;
    return NoteError(note, ErrBadRecordChecksum);
  }
  buf.erase(buf.begin(), buf.begin() + kRecordFixed);
  return buf;
}

base::Result<std::optional<std::vector<uint8_t>>> FSBlobStore::GetPackedLocked(
    const ChunkKey& key) const {
  // An empty optional means that the pack has no such chunk, while an error means that it should
  // have one but could not be read.
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(key.note));
  auto it = idx->locs.find(key.hash);
  if (it == idx->locs.end()) return std::optional<std::vector<uint8_t>>();
  PackLoc loc = it->second;
  ++pack_opens_;
  TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(PackPath(key.note), OpenMode::kRead, 0));
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadPacked(*f, key.note, key.hash, loc));
  return std::optional<std::vector<uint8_t>>(std::move(bytes));
}

base::Result<std::optional<std::vector<uint8_t>>> FSBlobStore::PackedCopy(const ChunkKey& key) {
  if (IsSnapshot(key)) return std::optional<std::vector<uint8_t>>();
  base::MutexLock lock(packs_mu_);
  return GetPackedLocked(key);
}

base::Result<void> FSBlobStore::DropLoose(const ChunkKey& key) {
  if (IsSnapshot(key)) return base::Ok();
  const WriteScope writing = WillWrite();
  auto removed = fs_.Remove(LoosePath(key));
  // Runs even when the removal failed: a needless new serial costs only a fresh listing, while a
  // missed one could keep a removed chunk in the remembered list.
  ChunkGone(key.note);
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

// A torn or damaged tail is cut so the next record starts where the last good one ended. Bytes
// that are not blank are first copied aside, durably.
base::Result<void> FSBlobStore::CutTailLocked(const NoteID& note, PackIndex& idx) {
  std::string path = PackPath(note);
  TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(path, OpenMode::kRead, 0));
  std::vector<uint8_t> tail(size_t(idx.size - idx.end));  // the file's own size, seen by the scan
  TAVRY_RETURN_IF_ERROR(ReadExactly(*f, tail, idx.end));
  // With size 1000 and end 940, the last 60 bytes go to a file ending in .tail-940, unless all are
  // zero. The copy comes before the cut, so a failure here leaves the pack as it was.
  if (!AllZero(tail)) {
    std::string aside = fmt::format("{}.tail-{}", path, idx.end);
    TAVRY_RETURN_IF_ERROR(fs_.ReplaceFile(aside, std::string(tail.begin(), tail.end()), 0644));
  }
  auto cut = fs_.Truncate(path, idx.end);
  if (!cut.ok()) return cut;
  // Changed only after the cut succeeded; until then end stays below size and the next append
  // tries the cut again.
  idx.size = idx.end;
  idx.unsynced = true;
  return base::Ok();
}

base::Result<void> FSBlobStore::PutPacked(const ChunkKey& key, base::ByteSpan data) {
  if (data.empty() || data.size() > kMaxPackPayload) {
    return base::Error::New(fmt::format("vsync: refusing to pack a {}-byte chunk", data.size()));
  }
  if (IsErasedFill(data)) {
    return base::Error::New("vsync: refusing to pack a chunk that reads as erased storage");
  }
  base::MutexLock lock(packs_mu_);
  if (WritesStopped(key.note)) return ErrNoteWritesStopped;
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(key.note));
  // Storing the same bytes again appends nothing. The old payload is read and compared in full,
  // since a chunk may be overwritten under the same key with other bytes of equal length.
  if (auto it = idx->locs.find(key.hash); it != idx->locs.end() && it->second.len == data.size()) {
    ++pack_opens_;
    TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(PackPath(key.note), OpenMode::kRead, 0));
    TAVRY_ASSIGN_OR_RETURN(auto old, ReadPacked(*f, key.note, key.hash, it->second));
    if (std::equal(old.begin(), old.end(), data.begin(), data.end())) return base::Ok();
  }
  std::string dir = NoteDir(key.note);
  if (!fs_.Stat(dir).ok()) {
    TAVRY_RETURN_IF_ERROR(EnsureDir(root_ + "/docs"));
    TAVRY_RETURN_IF_ERROR(fs_.MakeDirs(dir, 0755));
    // The new folder's own entry is not durable yet, so the next sync has to cover the folders as
    // well as the pack.
    idx->dirs_synced = false;
  }
  // Must come before the append: a record written after a torn tail would not start at idx->end,
  // where the index places it.
  if (idx->end < idx->size) TAVRY_RETURN_IF_ERROR(CutTailLocked(key.note, *idx));
  TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(PackPath(key.note), OpenMode::kAppend, 0644));
  TAVRY_ASSIGN_OR_RETURN(int64_t size, f->Size());
  // The new record's place is worked out from idx->end, so that has to be the file's real length
  // at the write.
  if (size != idx->end) {
    // Written by someone else since it was indexed: index it again.
    packs_.erase(key.note);
    TAVRY_ASSIGN_OR_RETURN(idx, IndexFor(key.note));
    if (idx->end < idx->size) TAVRY_RETURN_IF_ERROR(CutTailLocked(key.note, *idx));
  }
  std::vector<uint8_t> record = PackRecord(key.hash, data);
  // The index is updated only after the write and close succeed. If a write stops part way, the
  // file is longer than idx->size, so the next IndexFor scans it and the torn part can be cut.
  TAVRY_RETURN_IF_ERROR(f->Write(record));
  TAVRY_RETURN_IF_ERROR(f->Close());
  int64_t start = idx->end;
  // The location is that of the payload, past the record's leading bytes. A 137-byte record with a
  // 100-byte payload written at 1000 gets off 1037, and end becomes 1137. An older record of the
  // same hash stays in the file as waste.
  idx->locs[key.hash] = {start + int64_t(record.size() - data.size()), uint32_t(data.size())};
  idx->damaged.erase(key.hash);
  idx->end = idx->size = start + int64_t(record.size());
  // The append changed the file's time, which is not read back here, so from now on IndexFor goes
  // by size alone. The saved metadata described the pack before the append and is dropped with it.
  idx->from_disk = false;
  idx->mod = 0;
  idx->meta = {};
  idx->meta_known = idx->loose_known = idx->stamp_known = false;
  idx->unsynced = true;
  return base::Ok();
}

// Returns true when the pack exists and the folders above the note's own still need a sync, which
// the caller then does. A missing pack is nothing to sync and gives false.
base::Result<bool> FSBlobStore::SyncPackAndFolder(const NoteID& note) {
  bool dirs_synced;
  {
    base::MutexLock lock(packs_mu_);
    auto it = packs_.find(note);
    dirs_synced = it != packs_.end() && it->second.dirs_synced;
    // Cleared before the sync, not after: an append that lands while the lock is free sets it
    // again, and that mark must survive. A failed sync puts it back below.
    if (it != packs_.end()) it->second.unsynced = false;
  }
  base::Result<void> synced = base::Ok();
  auto f = fs_.Open(PackPath(note), OpenMode::kRead, 0);
  if (!f.ok()) {
    if (!base::Is(f.error(), base::ErrNotExist)) synced = f.error();
  } else {
    synced = (*f)->Sync();
    if (synced.ok() && !dirs_synced) synced = fs_.SyncDir(NoteDir(note));
  }
  if (!synced.ok()) {
    base::MutexLock lock(packs_mu_);
    if (auto it = packs_.find(note); it != packs_.end()) it->second.unsynced = true;
    return synced.error();
  }
  return f.ok() && !dirs_synced;
}

base::Result<void> FSBlobStore::SyncPackFile(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(bool above, SyncPackAndFolder(note));
  if (!above) return base::Ok();
  // dirs_synced is set only once this succeeds too; syncing the note's folder alone would not make
  // its entry in the folder above durable.
  auto synced = SyncDirsUpTo(fs_, root_ + "/docs", root_);
  base::MutexLock lock(packs_mu_);
  auto it = packs_.find(note);
  if (it == packs_.end()) return synced;
  if (!synced.ok()) {
    it->second.unsynced = true;
    return synced;
  }
  it->second.dirs_synced = true;
  return base::Ok();
}

base::Result<void> FSBlobStore::SyncPackFiles(const std::vector<NoteID>& notes) {
  std::vector<base::Result<bool>> synced(notes.size(), false);
  SideBySide(notes.size(), [&](size_t i) { synced[i] = SyncPackAndFolder(notes[i]); });
  std::vector<NoteID> placed;
  for (size_t i = 0; i < notes.size(); ++i) {
    // Notes already synced keep dirs_synced false on this early return, so a later sync covers
    // their folders again.
    if (!synced[i].ok()) return synced[i].error();
    if (*synced[i]) placed.push_back(notes[i]);
  }
  if (placed.empty()) return base::Ok();
  // Every note folder sits in the same folder of documents.
  auto above = SyncDirsUpTo(fs_, root_ + "/docs", root_);
  base::MutexLock lock(packs_mu_);
  for (const NoteID& note : placed) {
    auto it = packs_.find(note);
    if (it == packs_.end()) continue;
    if (above.ok()) {
      it->second.dirs_synced = true;
    } else {
      it->second.unsynced = true;
    }
  }
  return above;
}

base::Result<void> FSBlobStore::SyncPack(const NoteID& note) { return SyncPackFile(note); }

// Results line up with `keys`. A key of another note, a snapshot or a chunk not in the pack leaves
// an empty vector, which cannot be mistaken for a packed chunk because PutPacked refuses empty
// data. One unreadable record fails the whole call.
base::Result<std::vector<std::vector<uint8_t>>> FSBlobStore::GetMany(
    const NoteID& note, const std::vector<ChunkKey>& keys) {
  std::vector<std::vector<uint8_t>> out(keys.size());
  base::MutexLock lock(packs_mu_);
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
  std::vector<std::pair<size_t, PackLoc>> found;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].note != note || IsSnapshot(keys[i])) continue;
    if (auto it = idx->locs.find(keys[i].hash); it != idx->locs.end())
      found.push_back({i, it->second});
  }
  if (found.empty()) return out;
  ++pack_opens_;
  TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(PackPath(note), OpenMode::kRead, 0));
  for (auto& [i, loc] : found) {
    TAVRY_ASSIGN_OR_RETURN(out[i], ReadPacked(*f, note, keys[i].hash, loc));
  }
  return out;
}

// Tries the pack first and then loose files for whatever is left. A chunk whose head cannot be
// read just keeps ok false; only a failure to index the pack is returned as an error.
base::Result<FSBlobStore::HeadsOf> FSBlobStore::Heads(const NoteID& note,
                                                      const std::vector<ChunkKey>& keys) {
  HeadsOf out{std::vector<ChunkHead>(keys.size()), std::vector<bool>(keys.size())};
  auto take = [&](size_t i, base::ByteSpan head) {
    if (auto h = ReadChunkHead(head)) {
      out.heads[i] = *h;
      out.ok[i] = true;
    }
  };
  {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
    std::unique_ptr<File> f;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].note != note || IsSnapshot(keys[i])) continue;
      auto it = idx->locs.find(keys[i].hash);
      // Nine bytes are needed, so a payload of eight or fewer has no head to give.
      if (it == idx->locs.end() || it->second.len <= 8) continue;
      if (!f) {
        ++pack_opens_;
        auto opened = fs_.Open(PackPath(note), OpenMode::kRead, 0);
        // With the pack unreadable, the remaining keys still get their try as loose files below.
        if (!opened.ok()) break;
        f = std::move(*opened);
      }
      uint8_t head[9];
      if (ReadExactly(*f, head, it->second.off).ok()) take(i, head);
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (out.ok[i]) continue;
    auto f = fs_.Open(LoosePath(keys[i]), OpenMode::kRead, 0);
    uint8_t head[9];
    if (f.ok() && ReadExactly(**f, head, 0).ok()) take(i, head);
  }
  return out;
}

// Covers packed chunks only. An index that cannot be read gives an empty map, the same as a note
// with no pack.
std::map<Hash32, int64_t> FSBlobStore::ChunkSizes(const NoteID& note) {
  std::map<Hash32, int64_t> out;
  base::MutexLock lock(packs_mu_);
  auto idx = IndexFor(note);
  if (!idx.ok()) return out;
  for (const auto& [hash, loc] : (*idx)->locs) out[hash] = loc.len;
  return out;
}

std::vector<base::Result<int64_t>> FSBlobStore::CompactPacks(const std::vector<NoteID>& notes) {
  // A batch's rewrites are written and synced side by side, then put in place together.
  constexpr size_t kBatchNotes = 64;
  constexpr int64_t kBatchBytes = int64_t{256} << 20;
  std::vector<base::Result<int64_t>> out(notes.size(), int64_t{0});
  const WriteScope writing = WillWrite();
  base::MutexLock lock(packs_mu_);
  for (size_t first = 0; first < notes.size();) {
    // The batch's packs are read side by side: one at a time, reading took as long as rewriting.
    std::vector<NoteID> unread;
    std::vector<std::string> paths;
    for (size_t i = first; i < std::min(notes.size(), first + kBatchNotes); ++i) {
      if (packs_.contains(notes[i])) continue;
      unread.push_back(notes[i]);
      paths.push_back(PackPath(notes[i]));
    }
    std::vector<base::Result<DiskIndex>> read = ReadIndexes(fs_, paths);
    for (size_t r = 0; r < unread.size(); ++r) {
      if (!read[r].ok()) continue;  // IndexFor reads it again and says why
      ++pack_opens_;
      if (read[r]->file) ReportDamage(unread[r], read[r]->scan, *read[r]->file);
      Install(unread[r], std::move(read[r]->index));
    }
    std::vector<PackRewrite> batch;
    std::vector<PackIndex*> from;
    std::vector<size_t> slot;
    int64_t bytes = 0;
    size_t i = first;
    // The byte limit is tested before a pack is added, so a batch can pass it by one pack: after
    // 250 MiB, a 100 MiB pack still joins and makes 350. A larger pack than the limit is thus
    // still handled, and each round takes at least one note.
    for (; i < notes.size() && batch.size() < kBatchNotes && bytes < kBatchBytes; ++i) {
      auto waste = WasteOf(notes[i]);
      // A note with nothing to reclaim, or whose waste cannot be measured, gets its answer now and
      // takes no place in the batch.
      if (!waste.ok() || *waste <= 0) {
        out[i] = waste;
        continue;
      }
      base::Result<PackIndex*> idx = IndexFor(notes[i]);
      auto opened = idx.ok() ? OpenRewrite(notes[i], **idx) : idx.error();
      if (!opened.ok()) {
        out[i] = opened.error();
        continue;
      }
      bytes += (*idx)->size;
      opened->reclaimed = *waste;
      batch.push_back(*std::move(opened));
      from.push_back(*idx);
      // batch, from and slot run in step. If notes 0 and 2 need a rewrite and note 1 does not,
      // slot is {0, 2}, which puts the results back in the right places.
      slot.push_back(i);
    }
    first = i;
    std::vector<base::Result<void>> sealed(batch.size(), base::Ok());
    // The threads work while this one holds packs_mu_, so the indexes in `from` stay put. Each
    // call uses only its own rewrite and index.
    SideBySide(batch.size(), [&](size_t b) {
      sealed[b] = CopyRecords(batch[b], *from[b], {});
      if (sealed[b].ok()) sealed[b] = Seal(batch[b]);
    });
    const std::vector<base::Result<void>> placed = PlaceRewritesLocked(batch, std::move(sealed));
    for (size_t b = 0; b < batch.size(); ++b) {
      out[slot[b]] = placed[b].ok() ? base::Result<int64_t>(batch[b].reclaimed) : placed[b].error();
    }
  }
  return out;
}

base::Result<int64_t> FSBlobStore::CompactPack(const NoteID& note) {
  return std::move(CompactPacks({note}).front());
}

// The bytes of the note's pack that no good record uses: superseded and damaged records.
base::Result<int64_t> FSBlobStore::WasteOf(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
  // With no good and no damaged records there is nothing worth a rewrite, whatever the file's
  // size.
  if (idx->locs.empty() && idx->damaged.empty()) return int64_t{0};
  auto st = fs_.Stat(PackPath(note));
  if (!st.ok()) return int64_t{0};
  int64_t live = 0;
  for (const auto& [hash, loc] : idx->locs) live += RecordSize(loc.len);
  // Three 137-byte records of which one is superseded give 411 - 274 = 137.
  return std::max<int64_t>(st->size - live, 0);
}

// The pack written anew with every good record but `drop`.
base::Result<void> FSBlobStore::RewritePackLocked(const NoteID& note,
                                                  const std::set<Hash32>& drop) {
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
  TAVRY_ASSIGN_OR_RETURN(PackRewrite rw, OpenRewrite(note, *idx));
  std::vector<PackRewrite> one;
  one.push_back(std::move(rw));
  // A failed copy still goes on to PlaceRewritesLocked, which removes the temporary file and
  // leaves the old pack in use.
  base::Result<void> sealed = CopyRecords(one[0], *idx, drop);
  if (sealed.ok()) sealed = Seal(one[0]);
  return std::move(PlaceRewritesLocked(one, {sealed}).front());
}

base::Result<FSBlobStore::PackRewrite> FSBlobStore::OpenRewrite(const NoteID& note,
                                                                const PackIndex& idx) {
  if (WritesStopped(note)) return ErrNoteWritesStopped;
  PackRewrite rw;
  rw.note = note;
  rw.tmp = PackPath(note) + ".rewrite";
  // Opened truncating, so a temporary file left by a run that died is overwritten, not added to.
  TAVRY_ASSIGN_OR_RETURN(rw.out, fs_.Open(rw.tmp, OpenMode::kTruncate, 0644));
  rw.fresh.dirs_synced = idx.dirs_synced;
  // The rewrite leaves the loose files alone; a caller that removes any says so after.
  rw.fresh.loose_read = idx.loose_read;
  return rw;
}

// Each record is copied as it stands, checked against its hash and checksum on the way, so a
// damaged one stops the rewrite rather than being carried into the new pack.
base::Result<void> FSBlobStore::CopyRecords(PackRewrite& rw, PackIndex& idx,
                                            const std::set<Hash32>& drop) {
  const NoteID& note = rw.note;
  ++pack_opens_;
  TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(PackPath(note), OpenMode::kRead, 0));
  std::vector<uint8_t> record;
  for (const auto& [hash, loc] : idx.locs) {
    if (drop.contains(hash)) continue;
    if (loc.off < int64_t(kRecordFixed)) return NoteError(note, ErrBadRecordHeader);
    record.clear();
    base::AppendUvarint(record, loc.len);
    // The length prefix varies in size, one byte below 128 and two for 300, so it is built first.
    // The hash, checksum and payload are then read straight in behind it.
    const size_t framing = record.size();
    record.resize(framing + kRecordFixed + loc.len);
    auto read =
        ReadExactly(*f, std::span(record).subspan(framing), loc.off - int64_t(kRecordFixed));
    if (!read.ok()) return NoteError(note, read.error());
    if (!RecordHolds(hash, base::ByteSpan(record).subspan(framing))) {
      idx.size = -1;  // the next use scans the pack again and sets the damage aside
      return NoteError(note, ErrBadRecordChecksum);
    }
    TAVRY_RETURN_IF_ERROR(rw.Append(hash, record, loc.len));
  }
  return base::Ok();
}

// The order matters: buffered bytes must reach the file before the sync, and the sync must succeed
// before the rename puts this file in the pack's place.
base::Result<void> FSBlobStore::Seal(PackRewrite& rw) {
  TAVRY_RETURN_IF_ERROR(rw.Flush());
  TAVRY_RETURN_IF_ERROR(rw.out->Sync());
  return rw.out->Close();
}

// Records the place as if the bytes were already written, so records have to reach the file in
// call order. With end at 338, a 137-byte record holding 100 bytes of payload gets off 375 and
// moves end to 475.
base::Result<void> FSBlobStore::PackRewrite::Append(const Hash32& hash, base::ByteSpan record,
                                                    size_t payload) {
  constexpr size_t kWriteBuffer = size_t{1} << 20;
  fresh.locs[hash] = {fresh.end + int64_t(record.size() - payload), uint32_t(payload)};
  fresh.end += int64_t(record.size());
  if (buffered.size() + record.size() > kWriteBuffer) TAVRY_RETURN_IF_ERROR(Flush());
  // A record this large skips the buffer. Anything buffered was flushed just above, since the two
  // together pass the limit, so the order in the file holds.
  if (record.size() >= kWriteBuffer) return out->Write(record);
  buffered.insert(buffered.end(), record.begin(), record.end());
  return base::Ok();
}

base::Result<void> FSBlobStore::PackRewrite::Flush() {
  if (buffered.empty()) return base::Ok();
  TAVRY_RETURN_IF_ERROR(out->Write(buffered));
  buffered.clear();
  return base::Ok();
}

// A rewrite replaces its pack only once it is synced, and the pack's folder is synced after, so a
// crash leaves one whole pack or the other.
std::vector<base::Result<void>> FSBlobStore::PlaceRewritesLocked(
    std::vector<PackRewrite>& rewrites, std::vector<base::Result<void>> sealed) {
  // Kept apart from `sealed`, which the folder sync may turn into an error after the rename. The
  // new pack is in place even then, and its index has to be installed to match.
  std::vector<bool> placed(rewrites.size());
  for (size_t i = 0; i < rewrites.size(); ++i) {
    PackRewrite& rw = rewrites[i];
    // Drops the output file before the rename or removal of its path.
    rw.out.reset();
    if (sealed[i].ok()) sealed[i] = fs_.Rename(rw.tmp, PackPath(rw.note));
    placed[i] = sealed[i].ok();
    // The removal's own result is ignored so that the caller sees the error that stopped the
    // rewrite.
    if (!placed[i]) (void)fs_.Remove(rw.tmp);
  }
  SideBySide(rewrites.size(), [&](size_t i) {
    if (placed[i]) sealed[i] = fs_.SyncDir(NoteDir(rewrites[i].note));
  });
  for (size_t i = 0; i < rewrites.size(); ++i) {
    if (!placed[i]) continue;
    rewrites[i].fresh.size = rewrites[i].fresh.end;
    Install(rewrites[i].note, std::move(rewrites[i].fresh));
  }
  return sealed;
}

// The new pack holds `records` in their order.
base::Result<void> FSBlobStore::WritePackLocked(
    const NoteID& note, const std::vector<std::pair<Hash32, std::vector<uint8_t>>>& records) {
  TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
  TAVRY_ASSIGN_OR_RETURN(PackRewrite rw, OpenRewrite(note, *idx));
  std::vector<PackRewrite> one;
  one.push_back(std::move(rw));
  base::Result<void> sealed = base::Ok();
  for (const auto& [hash, bytes] : records) {
    // A hash given twice would be written twice, with the index pointing at the later record.
    sealed = one[0].Append(hash, PackRecord(hash, bytes), bytes.size());
    if (!sealed.ok()) break;
  }
  if (sealed.ok()) sealed = Seal(one[0]);
  return std::move(PlaceRewritesLocked(one, {sealed}).front());
}

base::Result<int> FSBlobStore::RewriteChunks(const NoteID& note, const ChunkRewrite& rewrite) {
  // Loose chunks from the listing; the packed ones are taken under the lock, so an append that
  // lands in between is rewritten too rather than dropped.
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, List(note));
  if (listed.empty()) return 0;
  const WriteScope writing = WillWrite();
  std::vector<ChunkKey> loose;
  size_t count = 0;
  {
    base::MutexLock lock(packs_mu_);
    TAVRY_ASSIGN_OR_RETURN(PackIndex * idx, IndexFor(note));
    std::vector<std::pair<Hash32, std::vector<uint8_t>>> records;
    auto add = [&](const ChunkKey& key, base::ByteSpan bytes) -> base::Result<void> {
      // `rewrite` runs with packs_mu_ held, so it must not call back into methods that take that
      // lock. All new payloads are gathered in memory first, and an error from it leaves the files
      // untouched.
      TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> fresh, rewrite(key, bytes));
      records.emplace_back(key.hash, std::move(fresh));
      return base::Ok();
    };
    if (!idx->locs.empty()) {
      ++pack_opens_;
      TAVRY_ASSIGN_OR_RETURN(auto f, fs_.Open(PackPath(note), OpenMode::kRead, 0));
      for (const auto& [hash, loc] : idx->locs) {
        TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadPacked(*f, note, hash, loc));
        TAVRY_RETURN_IF_ERROR(add({note, hash}, bytes));
      }
    }
    for (const ChunkKey& key : listed) {
      // When a chunk is both packed and loose, the packed copy is the one rewritten, and the loose
      // file is not added to the removals.
      if (idx->locs.contains(key.hash)) continue;
      TAVRY_ASSIGN_OR_RETURN(std::string read, fs_.ReadFile(LoosePath(key)));
      TAVRY_RETURN_IF_ERROR(add(key, base::Bytes(read)));
      loose.push_back(key);
    }
    count = records.size();
    TAVRY_RETURN_IF_ERROR(WritePackLocked(note, records));
  }
  // Every loose chunk has its rewritten copy in the pack now.
  MetaChanged(note);
  // Safe to remove only now that WritePackLocked has synced and placed the new pack; earlier, a
  // crash could lose the chunk. A failed removal does not fail the call.
  for (const ChunkKey& key : loose) (void)fs_.Remove(LoosePath(key));
  if (!loose.empty()) ChunkGone(note);
  return int(count);
}

// No value means that the notes could not be listed. A note appears only if it has a packed chunk
// above kHeavyChange, so one with none, or with an unreadable pack, is absent.
std::optional<std::map<NoteID, std::vector<int64_t>>> HeavyChunks(FSBlobStore& store) {
  auto notes = store.ListNotes();
  if (!notes.ok()) return std::nullopt;
  std::map<NoteID, std::vector<int64_t>> out;
  for (const NoteID& note : *notes) {
    for (const auto& [hash, size] : store.ChunkSizes(note)) {
      if (size > int64_t(kHeavyChange)) out[note].push_back(size);
    }
  }
  return out;
}

// Drops the stamp and loose hashes but keeps the record locations, so the next lookup needs no
// scan.
void FSBlobStore::MetaChanged(const NoteID& note) {
  base::MutexLock lock(packs_mu_);
  auto it = packs_.find(note);
  if (it == packs_.end()) return;
  it->second.meta = {};
  it->second.meta_known = it->second.loose_known = it->second.stamp_known = false;
}

void FSBlobStore::ForgetPack(const NoteID& note) {
  base::MutexLock lock(packs_mu_);
  packs_.erase(note);
}

void FSBlobStore::RememberLoose(const NoteID& note, std::vector<Hash32> loose,
                                uint64_t serial) const {
  base::MutexLock lock(packs_mu_);
  auto it = packs_.find(note);
  if (it == packs_.end()) return;
  // A serial that has moved on means a chunk went or an index was installed since the caller took
  // it, so the list is not kept as loose_read. This copy must come before the move on the next
  // line.
  if (it->second.serial == serial) it->second.loose_read = loose;
  it->second.meta.loose = std::move(loose);
  it->second.loose_known = true;
  // The loose hashes are only half of the metadata; the other half is there if Stamp has run since
  // the last change.
  it->second.meta_known = it->second.stamp_known;
}

}  // namespace tavry::vsync
