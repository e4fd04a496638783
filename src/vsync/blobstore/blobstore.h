// FSBlobStore: the document store's chunks on disk, under one root (a vault's ".tavry/sync").
//
//   docs/<note>/pack          the note's chunks, appended in place (pack_format.h)
//   docs/<note>/<hash>.chunk  a loose chunk (read, listed and deleted; never written)
//   snap|proj|vec/<note>.chunk  the snapshot, projection and vector slots, replaced whole
//   packindex.bin, store.state, vec.cache   the saved pack indexes, the clean-close marker and
//                             every note's vectors in one file
//
// Durability: every write goes through the Fs given at construction. Whole files are replaced
// atomically (synced before the rename, folder synced after; a projection slot is not synced,
// since its readers check it and fall back to the note); a pack is appended without a sync
// and made durable by SyncPack, which also makes the folders that hold it durable the first time;
// SavePackIndex syncs every pack it describes before writing the index. A rewritten pack is synced
// before it replaces the old one. Bytes a crash tore off the end of a pack are cut by the next
// append, after any that are not blank were copied aside ("pack.tail-<offset>").
//
// Every byte read back is untrusted: pack records carry a CRC-32 that every read checks; a record
// that fails it is logged, its bytes copied aside ("damaged-<offset>"), and it reads as an error
// while the rest of the pack stays readable; the pack index file is checked against the packs
// before use. Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_BLOBSTORE_BLOBSTORE_H_
#define TAVRY_VSYNC_BLOBSTORE_BLOBSTORE_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/blobstore/pack_format.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/fsys/fsys.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_note_keys.h"

namespace tavry::vsync {

inline const base::Error ErrChunkNotFound = base::Error::New("vsync: chunk not found");
inline const base::Error ErrNoteWritesStopped =
    base::Error::New("vsync: the note takes no more writes: it is being deleted for good");

// A note's file fingerprint as last taken (times in Unix nanoseconds) and its loose chunks.
struct StoreMeta {
  int64_t dir_mod = 0, pack_size = 0, pack_mod = 0, snap_size = 0, snap_mod = 0;
  std::vector<Hash32> loose;
  friend bool operator==(const StoreMeta&, const StoreMeta&) = default;
};

// The in-memory index of one note's pack.
struct PackIndex {
  std::map<Hash32, PackLoc> locs;  // newest good record of each hash
  int64_t end = 0;                 // just past the last good record
  int64_t size = 0;                // the file's size when last seen
  bool from_disk = false;
  int64_t mod = 0;  // for an index from packindex.bin: the pack's modification time then
  StoreMeta meta;
  bool loose_known = false, stamp_known = false, meta_known = false;
  // Not saved: hashes whose only records failed their checksum, and durability state.
  std::map<Hash32, base::Error> damaged;
  bool unsynced = false;     // appended to since the last SyncPack
  bool dirs_synced = false;  // the folders holding the pack were synced this run
  // The note folder's loose chunks (sorted) as this run last read them. Only this store writes
  // the folder while the program holds the vault's lock, and it writes no loose chunk: the list
  // holds until the store removes one, moves the folder, or the pack changes under it.
  std::optional<std::vector<Hash32>> loose_read;
  // Unique among the store's indexes, and taken anew whenever a chunk this one counted may have
  // left the store; appends keep it.
  uint64_t serial = 0;
};

// A note's files as the engine fingerprints them; valid when `dir_mod` is not 0.
struct StoreStamp {
  std::array<uint8_t, 8> epoch{};
  int64_t dir_mod = 0, pack_size = 0, pack_mod = 0, snap_size = 0, snap_mod = 0;
  bool Valid() const { return dir_mod != 0; }
  // False when either stamp is not valid.
  bool Same(const StoreStamp& other) const;
  // {"epoch":"<16 hex>","dirMod":..,"packSize":..,"packMod":..,"snapSize":..,"snapMod":..},
  // zero numbers left out.
  std::string MarshalJSON() const;
  // Malformed JSON is an error; an epoch that is not 16 hex digits gives the zero stamp.
  static base::Result<StoreStamp> UnmarshalJSON(std::string_view json);
  friend bool operator==(const StoreStamp&, const StoreStamp&) = default;
};

// The decoded packindex.bin. Errors: "vsync: not a pack index file", "vsync: pack index from
// another version", "vsync: pack index note count past the file" (and loose, chunk), "vsync: pack
// index record past its pack", or the end-of-data error for a short file.
base::Result<std::map<NoteID, PackIndex>> DecodePackIndex(base::ByteSpan bytes);

class FSBlobStore;

// Note -> the sizes of its packed chunks above 1 MiB (heavy changes), for the store audit; nothing
// when the notes cannot be listed.
std::optional<std::map<NoteID, std::vector<int64_t>>> HeavyChunks(FSBlobStore& store);

class FSBlobStore final : public BlobStore {
 public:
  explicit FSBlobStore(std::string root, Fs& fs = OsFs());

  const std::string& root() const { return root_; }

  // ---- Chunks ----
  // Appends to the note's pack; not durable until SyncPack. A zero hash is refused.
  base::Result<void> Put(const ChunkKey& key, base::ByteSpan data);
  // ErrChunkNotFound when absent; the checksum error of a damaged record.
  base::Result<std::vector<uint8_t>> Get(const ChunkKey& key) const override;
  base::Result<bool> Has(const ChunkKey& key);
  // A number that stays the same for as long as every chunk the note held stays held: it changes
  // when a chunk is deleted, dropped, moved aside, found damaged, or the note's files change on
  // disk, and never for an append. Checks the pack on disk once, as Has does, and fails as it
  // does.
  base::Result<uint64_t> HoldMark(const NoteID& note);
  // Absent chunks are no error.
  base::Result<void> Delete(const ChunkKey& key);
  // Deletes the note's chunks under `hashes` in one pack rewrite; absent ones are no error.
  base::Result<void> DeleteMany(const NoteID& note, const std::set<Hash32>& hashes);
  // Everything of the note except its vector slot.
  base::Result<void> DeleteNote(const NoteID& note);
  // Packed keys, then loose-only keys; never the snapshot slot or a damaged record. The folder is
  // read for loose chunks the first time in a run, and again after anything that may have changed
  // them (see PackIndex::loose_read); a note without a pack is always read.
  base::Result<std::vector<ChunkKey>> List(const NoteID& note) const override;
  base::Result<std::vector<NoteID>> ListNotes();
  base::Result<bool> HasNotesDir();

  // ---- Packs ----
  base::Result<std::optional<std::vector<uint8_t>>> PackedCopy(const ChunkKey& key);
  base::Result<void> DropLoose(const ChunkKey& key);
  // Makes the note's pack durable; a missing pack is no error.
  base::Result<void> SyncPack(const NoteID& note);
  // One result per key; empty for keys not packed in this note.
  base::Result<std::vector<std::vector<uint8_t>>> GetMany(const NoteID& note,
                                                          const std::vector<ChunkKey>& keys);
  struct HeadsOf {
    std::vector<ChunkHead> heads;
    std::vector<bool> ok;
  };
  base::Result<HeadsOf> Heads(const NoteID& note, const std::vector<ChunkKey>& keys);
  // Payload length of every packed record; empty when the index cannot be built.
  std::map<Hash32, int64_t> ChunkSizes(const NoteID& note);
  // Rewrites the pack without superseded and damaged bytes; the bytes reclaimed.
  base::Result<int64_t> CompactPack(const NoteID& note);
  // CompactPack of each note, one result per note; the rewrites are synced a batch at a time.
  std::vector<base::Result<int64_t>> CompactPacks(const std::vector<NoteID>& notes);
  // Replaces every chunk of the note (packed and loose) by what `rewrite` makes of it, in one new
  // pack that replaces the old one atomically; the loose files go after. The first error of
  // reading or of `rewrite` leaves the note as it was. `rewrite` runs under the store's pack lock
  // and must not call the store. The count of chunks rewritten.
  using ChunkRewrite =
      std::function<base::Result<std::vector<uint8_t>>(const ChunkKey&, base::ByteSpan)>;
  base::Result<int> RewriteChunks(const NoteID& note, const ChunkRewrite& rewrite);

  // ---- Pack index file and stamps ----
  base::Result<void> SavePackIndex();
  bool LoadPackIndex();
  StoreStamp Stamp(const NoteID& note, const std::array<uint8_t, 8>& epoch);

  // ---- Slots ----
  base::Result<void> PutSnapshot(const NoteID& note, base::ByteSpan data);
  uint64_t SnapshotGen(const NoteID& note);
  base::Result<bool> PutSnapshotIf(const NoteID& note, uint64_t gen, base::ByteSpan data);
  base::Result<std::vector<uint8_t>> GetSnapshot(const NoteID& note);
  bool HasSnapshot(const NoteID& note);
  base::Result<void> DeleteSnapshot(const NoteID& note);
  base::Result<void> PutProjection(const NoteID& note, base::ByteSpan data);
  base::Result<std::vector<uint8_t>> GetProjection(const NoteID& note);
  base::Result<void> DeleteProjection(const NoteID& note);
  base::Result<std::vector<NoteID>> ListProjections();
  base::Result<void> PutVectors(const NoteID& note, base::ByteSpan data);
  base::Result<std::vector<uint8_t>> GetVectors(const NoteID& note);
  base::Result<void> DeleteVectors(const NoteID& note);
  base::Result<std::vector<NoteID>> ListVectors();

  // ---- Moving a note's files aside and back ----
  base::Result<void> SetAsideNote(const NoteID& note, const std::string& dir);
  // Copies the note's chunks aside (durably), then drops the named ones from the store.
  base::Result<void> SetAsideChunks(const std::vector<ChunkKey>& keys, const std::string& dir);
  base::Result<void> ReadmitNote(const NoteID& note, const std::string& dir);
  base::Result<void> RetireNote(const NoteID& note, const std::string& destination);
  base::Result<void> RestoreNote(const NoteID& note, const std::string& source);

  // ---- Notes deleted for good ----
  // From here on in this run every write of the note's pack or snapshot fails with
  // ErrNoteWritesStopped, until its files are moved back in (ReadmitNote, RestoreNote). Returns
  // once every such write begun before has ended, so that what the note's folder and snapshot
  // hold then is all they will hold, and they can be deleted or moved whole.
  void StopWrites(const NoteID& note);
  bool WritesStopped(const NoteID& note) const;

  // ---- Store state and trust ----
  bool OpenStore();
  bool HadMarker() const { return had_marker_; }
  bool Trusted() const { return ok_; }
  // A number that moves whenever a write begins and again when it ends.
  int64_t WriteMark();
  base::Result<void> MarkClean();
  base::Result<void> CloseStore() { return MarkClean(); }
  base::Result<bool> MarkCleanIfUnchanged(int64_t mark);
  void Distrust(const std::string& reason) { MarkDistrusted(reason, true); }
  std::function<void()> DistrustWhileChecking(const std::string& reason);
  void NoteAuthFailure();
  int64_t AuthFailures() const { return auth_failures_; }

  // ---- Vector cache ----
  base::Result<void> SaveVectorCache(const std::map<NoteID, std::vector<uint8_t>>& entries);
  // Nothing and no error without a file; "vsync: not a vector cache" for a wrong magic.
  base::Result<std::optional<std::map<NoteID, std::vector<uint8_t>>>> LoadVectorCache();
  base::Result<void> DropVectorCache();

  // ---- Counters ----
  int64_t PackOpens() const { return pack_opens_; }
  int64_t StatCalls() const { return stat_calls_; }
  int64_t SnapshotReads() const { return snapshot_reads_; }
  int64_t VectorReads() const { return vec_reads_; }
  int64_t VectorBytes() const { return vec_bytes_; }
  int64_t ProjectionReads() const { return proj_reads_; }
  int64_t ProjectionBytes() const { return proj_bytes_; }
  int64_t VectorCacheBytes() const { return vec_cache_bytes_; }

 private:
  std::string NoteDir(const NoteID& note) const;
  std::string PackPath(const NoteID& note) const;
  std::string LoosePath(const ChunkKey& key) const;
  std::string SlotPath(std::string_view slot, const NoteID& note) const;
  // Makes `dir` when missing and its entry durable.
  base::Result<void> EnsureDir(const std::string& dir, mode_t perm = 0755);

  // Pack internals; the ones marked so run with packs_mu_ held.
  base::Result<PackIndex*> IndexFor(const NoteID& note) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  // Installs `idx` as the note's index under a serial no index had before.
  PackIndex* Install(const NoteID& note, PackIndex idx) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  // A chunk of the note may have gone without its index being replaced; the loose chunks are read
  // from the folder again.
  void ChunkGone(const NoteID& note);
  void ReportDamage(const NoteID& note, const PackScan& scan, File& f) const;
  base::Result<std::vector<uint8_t>> ReadPacked(File& f, const NoteID& note, const Hash32& hash,
                                                const PackLoc& loc) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  base::Result<std::optional<std::vector<uint8_t>>> GetPackedLocked(const ChunkKey& key) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  base::Result<void> CutTailLocked(const NoteID& note, PackIndex& idx)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  base::Result<void> PutPacked(const ChunkKey& key, base::ByteSpan data);
  base::Result<void> RewritePackLocked(const NoteID& note, const std::set<Hash32>& drop)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  base::Result<int64_t> WasteOf(const NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  // A new pack for a note, written beside the old one ("pack.rewrite") until it is put in place.
  struct PackRewrite {
    NoteID note;
    std::string tmp;
    std::unique_ptr<File> out;
    PackIndex fresh;
    std::vector<uint8_t> buffered;
    int64_t reclaimed = 0;
    // `record` encoded whole, with a payload of `payload` bytes.
    base::Result<void> Append(const Hash32& hash, base::ByteSpan record, size_t payload);
    base::Result<void> Flush();
  };
  base::Result<PackRewrite> OpenRewrite(const NoteID& note, const PackIndex& idx);
  // The good records of `idx` but `drop` copied into the rewrite; touches no other index, so
  // rewrites of several notes may be copied side by side while the caller holds packs_mu_.
  base::Result<void> CopyRecords(PackRewrite& rw, PackIndex& idx, const std::set<Hash32>& drop);
  // The rewrite's last bytes written, then the file synced and closed.
  static base::Result<void> Seal(PackRewrite& rw);
  // Puts each sealed rewrite in place of its pack, durably, and drops the others; one result per
  // rewrite, and a rewrite that fails leaves its pack as it was.
  std::vector<base::Result<void>> PlaceRewritesLocked(std::vector<PackRewrite>& rewrites,
                                                      std::vector<base::Result<void>> sealed)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  base::Result<void> WritePackLocked(
      const NoteID& note, const std::vector<std::pair<Hash32, std::vector<uint8_t>>>& records)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(packs_mu_);
  base::Result<void> SyncPackFile(const NoteID& note);
  // SyncPackFile of each note: the packs and the notes' own folders side by side, the folders
  // above them once for all.
  base::Result<void> SyncPackFiles(const std::vector<NoteID>& notes);
  // The pack synced, and the note's own folder while its folders are not yet synced; whether the
  // folders above it are still to be synced before they count as synced.
  base::Result<bool> SyncPackAndFolder(const NoteID& note);
  void MetaChanged(const NoteID& note);
  void ForgetPack(const NoteID& note);
  // Keeps what a listing read of the note's folder, as this run's knowledge only while the index
  // still has `serial`: a removal or a new index since may have changed what the read saw.
  void RememberLoose(const NoteID& note, std::vector<Hash32> loose, uint64_t serial) const;

  // Slot and move helpers.
  base::Result<void> PutSlot(std::string_view slot, const NoteID& note, base::ByteSpan data);
  base::Result<std::vector<uint8_t>> ReadSlot(std::string_view slot, const NoteID& note);
  base::Result<void> RemoveSlot(std::string_view slot, const NoteID& note);
  base::Result<std::vector<NoteID>> ListSlots(std::string_view slot);
  void RaiseSnapGen(const NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(snap_mu_);
  base::Result<void> MoveNoteDir(const NoteID& note, const std::string& to);
  base::Result<void> MoveBackIn(const NoteID& note, const std::string& from, std::string_view copy,
                                bool missing_ok);

  // Trust internals.
  // Moves the write mark now, and again when the returned scope ends: a mark read while a write
  // is under way then never stands for what that write leaves behind.
  class WriteScope {
   public:
    explicit WriteScope(FSBlobStore& store) : store_(store) {}
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    ~WriteScope();

   private:
    FSBlobStore& store_;
  };
  [[nodiscard]] WriteScope WillWrite();
  base::Result<void> WriteState(bool clean, const std::string& epoch);
  base::Result<void> MarkCleanLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mark_mu_);
  void MarkDistrusted(const std::string& reason, bool loud);

  std::string root_;
  Fs& fs_;

  // Lock order: snap_mu_ before mark_mu_ or packs_mu_; mark_mu_ and packs_mu_ never together;
  // stopped_mu_ last, held for nothing else.
  mutable base::Mutex packs_mu_;
  mutable std::map<NoteID, PackIndex> packs_ ABSL_GUARDED_BY(packs_mu_);
  mutable uint64_t last_serial_ ABSL_GUARDED_BY(packs_mu_) = 0;

  base::Mutex snap_mu_;
  std::map<NoteID, uint64_t> snap_gen_ ABSL_GUARDED_BY(snap_mu_);

  mutable base::Mutex stopped_mu_;
  std::set<NoteID> stopped_ ABSL_GUARDED_BY(stopped_mu_);

  mutable std::atomic<int64_t> pack_opens_{0}, stat_calls_{0};
  std::atomic<int64_t> snapshot_reads_{0}, vec_reads_{0}, vec_bytes_{0}, proj_reads_{0},
      proj_bytes_{0}, vec_cache_bytes_{0};

  std::atomic<bool> ok_{false}, suspect_{false}, checking_{false}, had_marker_{false};
  std::atomic<int64_t> auth_failures_{0};
  base::Mutex mark_mu_;
  bool marked_clean_ ABSL_GUARDED_BY(mark_mu_) = false;
  int64_t writes_ ABSL_GUARDED_BY(mark_mu_) = 0;
  base::Mutex epoch_mu_;
  std::string epoch_ ABSL_GUARDED_BY(epoch_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BLOBSTORE_BLOBSTORE_H_
