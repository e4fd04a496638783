/*
 * Keeps chunks in maps by note and hash, with their bytes either in those maps or in files when
 * the bucket has a folder. Load rebuilds the maps from the folder before Open hands the bucket
 * out; afterwards Put and RemoveLocked change the file first and the maps second, so a failed file
 * operation leaves the listing as it was. The digest and the byte total are adjusted with each key
 * that comes or goes instead of being recomputed. One mutex covers the maps, the totals and the
 * file work of the public operations.
 */
#include "devnode/bucket.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/sha256.h"

namespace tavry::devnode {

namespace {

constexpr std::string_view kTombstones = "tombstones";
// 16 note bytes followed by 32 hash bytes, with no separator. Forget writes this layout and Load
// reads it.
constexpr size_t kTombstoneSize = 48;
constexpr cp::ChunkHead kNoHead{255, 65535, 65535};

// Reads nine bytes: four of magic, one of kind, then two big-endian generations. Bytes 01 02 at
// positions 5 and 6 give 1 * 256 + 2 = 258. A short or unfamiliar chunk is still stored and merely
// lists as kNoHead.
cp::ChunkHead HeadOf(std::span<const uint8_t> bytes) {
  if (bytes.size() < 9) return kNoHead;
  std::string_view magic(reinterpret_cast<const char*>(bytes.data()), 4);
  if (magic != "VLT3" && magic != "VLT4") return kNoHead;
  return cp::ChunkHead{bytes[4], static_cast<uint16_t>(bytes[5] << 8 | bytes[6]),
                       static_cast<uint16_t>(bytes[7] << 8 | bytes[8])};
}

// The note is a fixed 16 bytes, so hashing the two parts back to back cannot confuse one pair with
// another.
Bucket::Digest KeyDigest(const Bucket::NoteKey& note, const Bucket::HashKey& hash) {
  base::Sha256 h;
  h.Update(note);
  h.Update(hash);
  return h.Final();
}

// XOR is its own inverse and ignores order: folding a key in a second time takes it out again.
// Adding and removing therefore share this function, and the order in which Load meets the files
// does not matter.
void Fold(Bucket::Digest& into, const Bucket::Digest& key) {
  for (size_t i = 0; i < into.size(); ++i) into[i] ^= key[i];
}

template <size_t N>
std::optional<std::array<uint8_t, N>> FromHexName(std::string_view name) {
  // 2 * N hex digits make N bytes, so a note's name has 32 characters and a hash's has 64. Other
  // names, such as "tombstones" with its 10, give nothing and Load passes over them.
  if (name.size() != 2 * N) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(name);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

base::Error Os(std::string_view what, const std::string& path) {
  return base::OsError(what, path, errno);
}

base::Result<void> WriteAll(int fd, std::span<const uint8_t> data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Os("write", path);
    data = data.subspan(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Writes beside `path` and renames over it: a reader finds the old bytes or the new ones whole.
base::Result<void> WriteReplacing(const std::string& path, std::span<const uint8_t> data) {
  // The temporary file sits in the same folder, so the rename stays within one file system. Its
  // leading dot is what Load goes by when it removes leftovers, and the random tag with O_EXCL
  // keeps two writes from sharing a file.
  std::array<uint8_t, 8> tag;
  base::RandomBytes(tag);
  std::string slash = path.substr(0, path.rfind('/') + 1);
  std::string temp = slash + "." + base::Hex(tag) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Os("open", temp);
  base::Result<void> wrote = WriteAll(fd, data, temp);
  // The descriptor is closed whatever happened, but a close error is reported only when the write
  // succeeded, so the first failure is the one returned.
  if (::close(fd) != 0 && wrote.ok()) wrote = Os("close", temp);
  if (wrote.ok() && ::rename(temp.c_str(), path.c_str()) != 0) wrote = Os("rename", temp);
  if (!wrote.ok()) ::unlink(temp.c_str());
  return wrote;
}

base::Result<void> Append(const std::string& path, std::span<const uint8_t> data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Os("open", path);
  base::Result<void> wrote = WriteAll(fd, data, path);
  if (::close(fd) != 0 && wrote.ok()) wrote = Os("close", path);
  return wrote;
}

// The head from a chunk file's first bytes.
cp::ChunkHead HeadInFile(const std::string& path) {
  uint8_t first[9];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoHead;
  ssize_t n = ::pread(fd, first, sizeof first, 0);
  ::close(fd);
  // A file shorter than nine bytes, or one that cannot be read, lists with kNoHead instead of
  // making Load fail.
  return n == sizeof first ? HeadOf(first) : kNoHead;
}

}  // namespace

base::Result<std::unique_ptr<Bucket>> Bucket::Open(std::string dir) {
  std::unique_ptr<Bucket> bucket(new Bucket(std::move(dir)));
  if (!bucket->dir_.empty()) TAVRY_RETURN_IF_ERROR(bucket->Load());
  return bucket;
}

base::Result<void> Bucket::Load() {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir_, 0700));
  base::Result<std::string> tombs = base::ReadFile(dir_ + "/" + std::string(kTombstones));
  if (tombs.ok()) {
    // A record torn by a kill is left out: only whole ones count.
    for (size_t at = 0; at + kTombstoneSize <= tombs->size(); at += kTombstoneSize) {
      std::pair<NoteKey, HashKey> key;
      std::memcpy(key.first.data(), tombs->data() + at, 16);
      std::memcpy(key.second.data(), tombs->data() + at + 16, 32);
      tombstones_.insert(key);
    }
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> names, base::ReadDirNames(dir_));
  for (const std::string& note_name : names) {
    std::optional<NoteKey> note = FromHexName<16>(note_name);
    if (!note) continue;
    std::string note_dir = dir_ + "/" + note_name;
    TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> files, base::ReadDirNames(note_dir));
    for (const std::string& file : files) {
      std::string path = note_dir + "/" + file;
      if (file.starts_with(".")) {
        (void)base::Remove(path);  // a write that a kill cut short
        continue;
      }
      std::optional<HashKey> hash = FromHexName<32>(file);
      if (!hash) continue;
      base::Result<struct stat> st = base::Lstat(path);
      if (!st.ok() || !S_ISREG(st->st_mode)) continue;
      // The null bytes pointer tells Get to read the file on demand, so loading a large bucket
      // reads just the heads into memory.
      Added(*note, *hash, Held{st->st_size, HeadInFile(path), nullptr});
    }
  }
  return base::Ok();
}

std::string Bucket::NoteDir(const NoteKey& note) const { return dir_ + "/" + base::Hex(note); }

std::string Bucket::PathOf(const NoteKey& note, const HashKey& hash) const {
  return NoteDir(note) + "/" + base::Hex(hash);
}

// Only a new key is folded into the digest; folding a replaced one again would cancel it. The
// total drops the old size first: a 100-byte chunk replaced by one of 40 leaves 100 - 100 + 40 =
// 40. The caller holds mu_, except Load, which runs before the bucket is shared.
void Bucket::Added(const NoteKey& note, const HashKey& hash, Held held) {
  auto& keys = notes_[note];
  auto it = keys.find(hash);
  if (it == keys.end()) {
    Fold(digest_, KeyDigest(note, hash));
  } else {
    bytes_ -= it->second.size;
  }
  bytes_ += held.size;
  keys[hash] = std::move(held);
}

base::Result<void> Bucket::Put(const cp::ChunkKey& key, const gob::Bytes& chunk) {
  // Exactly kMaxChunk bytes are accepted. The check needs nothing guarded, so it comes before the
  // lock.
  if (static_cast<int64_t>(chunk.size()) > kMaxChunk) {
    return base::Error::New("devnode: a chunk of " + std::to_string(chunk.size()) +
                            " bytes is past the " + std::to_string(kMaxChunk) + " this node takes");
  }
  std::lock_guard lock(mu_);
  if (retired_) return base::Error::New(kBucketDeletedText);
  if (tombstones_.contains({key.note, key.hash})) return base::Ok();
  Held held{static_cast<int64_t>(chunk.size()), HeadOf(chunk), nullptr};
  if (dir_.empty()) {
    held.bytes = std::make_shared<const gob::Bytes>(chunk);
  } else {
    // The note's folder is made on each Put because RemoveLocked removes it along with the note's
    // last key.
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(NoteDir(key.note), 0700));
    TAVRY_RETURN_IF_ERROR(WriteReplacing(PathOf(key.note, key.hash), chunk));
  }
  Added(key.note, key.hash, std::move(held));
  return base::Ok();
}

base::Result<std::optional<gob::Bytes>> Bucket::Get(const cp::ChunkKey& key) const {
  std::lock_guard lock(mu_);
  auto note = notes_.find(key.note);
  if (note == notes_.end()) return std::optional<gob::Bytes>();
  auto it = note->second.find(key.hash);
  if (it == note->second.end()) return std::optional<gob::Bytes>();
  // Copied out while the lock is held, as is the file read below, so a Forget from another thread
  // cannot remove the chunk between the lookup and the read.
  if (it->second.bytes) return std::optional<gob::Bytes>(*it->second.bytes);
  TAVRY_ASSIGN_OR_RETURN(std::string text, base::ReadFile(PathOf(key.note, key.hash)));
  return std::optional<gob::Bytes>(gob::Bytes(text.begin(), text.end()));
}

std::optional<int64_t> Bucket::SizeOf(const cp::ChunkKey& key) const {
  std::lock_guard lock(mu_);
  auto note = notes_.find(key.note);
  if (note == notes_.end()) return std::nullopt;
  auto it = note->second.find(key.hash);
  if (it == note->second.end()) return std::nullopt;
  return it->second.size;
}

std::vector<cp::NoteID> Bucket::Notes() const {
  std::lock_guard lock(mu_);
  std::vector<cp::NoteID> out;
  for (const auto& [note, keys] : notes_) out.push_back(cp::NoteID{note});
  return out;
}

std::vector<cp::ChunkKey> Bucket::Keys(const cp::NoteID& note,
                                       std::vector<cp::ChunkHead>* heads) const {
  std::lock_guard lock(mu_);
  std::vector<cp::ChunkKey> out;
  auto it = notes_.find(note);
  if (it == notes_.end()) return out;
  for (const auto& [hash, held] : it->second) {
    out.push_back(cp::ChunkKey{note, hash});
    if (heads) heads->push_back(held.head);
  }
  return out;
}

// Keys, heads and digest are taken under one lock and so describe the same moment, which separate
// calls to Keys and digest would not ensure. In each note's two vectors the entry at an index
// belongs to the same chunk.
Bucket::Listing Bucket::List() const {
  std::lock_guard lock(mu_);
  Listing out;
  for (const auto& [note, keys] : notes_) {
    std::vector<cp::ChunkKey>& listed = out.keys[cp::NoteID{note}];
    std::vector<cp::ChunkHead>& heads = out.heads[cp::NoteID{note}];
    for (const auto& [hash, held] : keys) {
      listed.push_back(cp::ChunkKey{cp::NoteID{note}, hash});
      heads.push_back(held.head);
    }
  }
  out.digest = digest_;
  return out;
}

Bucket::Digest Bucket::digest() const {
  std::lock_guard lock(mu_);
  return digest_;
}

int64_t Bucket::Bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

base::Result<void> Bucket::RemoveLocked(const NoteKey& note, const HashKey& hash) {
  auto keys = notes_.find(note);
  if (keys == notes_.end()) return base::Ok();
  auto it = keys->second.find(hash);
  if (it == keys->second.end()) return base::Ok();
  if (!dir_.empty()) {
    base::Result<void> removed = base::Remove(PathOf(note, hash));
    // A file that is already gone counts as removed. Any other failure returns before the maps
    // change, so the key stays listed and the removal can be tried again.
    if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  }
  bytes_ -= it->second.size;
  Fold(digest_, KeyDigest(note, hash));
  keys->second.erase(it);
  // Keeps the rule that no note is held without keys, on which Notes and List rely to leave out
  // emptied notes.
  if (keys->second.empty()) {
    notes_.erase(keys);
    if (!dir_.empty()) (void)base::Remove(NoteDir(note));
  }
  return base::Ok();
}

base::Result<void> Bucket::Forget(const std::vector<cp::ChunkKey>& keys, bool for_good) {
  std::lock_guard lock(mu_);
  if (for_good) {
    gob::Bytes records;
    for (const cp::ChunkKey& key : keys) {
      // A key already forgotten, or given twice in `keys`, adds no second record.
      if (!tombstones_.insert({key.note, key.hash}).second) continue;
      records.insert(records.end(), key.note.begin(), key.note.end());
      records.insert(records.end(), key.hash.begin(), key.hash.end());
    }
    if (!dir_.empty() && !records.empty()) {
      // The new records go out together, before any chunk is removed; if this append fails, every
      // chunk is still held.
      TAVRY_RETURN_IF_ERROR(Append(dir_ + "/" + std::string(kTombstones), records));
    }
  }
  for (const cp::ChunkKey& key : keys) TAVRY_RETURN_IF_ERROR(RemoveLocked(key.note, key.hash));
  return base::Ok();
}

base::Result<void> Bucket::Drop(const cp::NoteID& note) {
  std::lock_guard lock(mu_);
  auto keys = notes_.find(note);
  if (keys == notes_.end()) return base::Ok();
  // The hashes are copied first because RemoveLocked erases from the map being walked and, at the
  // last key, erases the note's entry itself.
  std::vector<HashKey> hashes;
  for (const auto& [hash, held] : keys->second) hashes.push_back(hash);
  for (const HashKey& hash : hashes) TAVRY_RETURN_IF_ERROR(RemoveLocked(note, hash));
  return base::Ok();
}

void Bucket::Retire() {
  std::lock_guard lock(mu_);
  // Set under the lock, so a Put waiting on mu_ is refused once it gets in and cannot recreate the
  // folder. Put checks this before the tombstones, which can therefore be cleared.
  retired_ = true;
  notes_.clear();
  tombstones_.clear();
  digest_ = {};
  bytes_ = 0;
  if (!dir_.empty()) (void)base::RemoveAll(dir_);
}

}  // namespace tavry::devnode
