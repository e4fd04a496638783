// packindex.bin (the saved pack indexes) and the store stamp of a note.
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {
namespace {

// Turns the in-memory pack indexes into one binary file and back, so that a later run can find
// chunks without scanning each pack again, and takes and encodes a note's store stamp.
// SavePackIndex syncs the packs first, then writes a header and one entry per note;
// DecodePackIndex reads the same fields in the same order, and LoadPackIndex installs the result.
// One decoding error rejects the whole file. Stamp supplies the stat half of a note's metadata and
// RememberLoose the loose hashes; the metadata counts as known only once both are there.
constexpr std::string_view kMagic{"tavry-packindex\0", 16};
// The decoder takes only this exact number; with another, LoadPackIndex returns false and packs
// are scanned when first used. Changing the order or width of a field needs a new number, since
// nothing else tells the layouts apart.
constexpr uint32_t kVersion = 2;

inline const base::Error ErrUnexpectedEOF = base::Error::New("unexpected EOF");

// Writes the low `bytes` bytes of v, lowest first: 300 in four bytes becomes 2C 01 00 00. Higher
// bits are dropped, so the width must hold the value.
void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
}

// A cursor over bytes it does not own. Each read takes from the front, and a read that finds too
// few bytes fails without moving.
class Bytes {
 public:
  explicit Bytes(base::ByteSpan b) : b_(b) {}
  size_t Left() const { return b_.size(); }
  base::Result<uint64_t> LE(int bytes) {
    if (b_.size() < size_t(bytes)) return ErrUnexpectedEOF;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b_[size_t(i)]) << (8 * i);
    b_ = b_.subspan(size_t(bytes));
    return v;
  }
  template <size_t N>
  base::Result<std::array<uint8_t, N>> Array() {
    if (b_.size() < N) return ErrUnexpectedEOF;
    std::array<uint8_t, N> out;
    std::copy_n(b_.begin(), N, out.begin());
    b_ = b_.subspan(N);
    return out;
  }

 private:
  base::ByteSpan b_;
};

// Negative values survive the trip: -1 is stored as eight FF bytes and converts back to -1.
base::Result<int64_t> I64(Bytes& in) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t v, in.LE(8));
  return int64_t(v);
}

base::Result<PackIndex> DecodeEntry(Bytes& in) {
  PackIndex idx;
  idx.from_disk = true;
  TAVRY_ASSIGN_OR_RETURN(idx.size, I64(in));
  TAVRY_ASSIGN_OR_RETURN(idx.end, I64(in));
  TAVRY_ASSIGN_OR_RETURN(idx.mod, I64(in));
  TAVRY_ASSIGN_OR_RETURN(uint64_t flags, in.LE(1));
  StoreMeta& m = idx.meta;
  for (int64_t* field : {&m.dir_mod, &m.pack_size, &m.pack_mod, &m.snap_size, &m.snap_mod}) {
    TAVRY_ASSIGN_OR_RETURN(*field, I64(in));
  }
  TAVRY_ASSIGN_OR_RETURN(uint64_t loose, in.LE(4));
  // A hash takes 32 bytes, so a count above the bytes left must be wrong and is refused before the
  // loop. A smaller wrong count still ends in Array's end-of-file error.
  if (loose > in.Left()) return base::Error::New("vsync: pack index loose count past the file");
  for (uint64_t i = 0; i < loose; ++i) {
    TAVRY_ASSIGN_OR_RETURN(Hash32 h, in.Array<32>());
    m.loose.push_back(h);
  }
  TAVRY_ASSIGN_OR_RETURN(uint64_t records, in.LE(4));
  if (records > in.Left()) return base::Error::New("vsync: pack index chunk count past the file");
  if (idx.end < 0 || idx.end > idx.size) {
    return base::Error::New("vsync: pack index record past its pack");
  }
  for (uint64_t i = 0; i < records; ++i) {
    TAVRY_ASSIGN_OR_RETURN(Hash32 h, in.Array<32>());
    TAVRY_ASSIGN_OR_RETURN(int64_t off, I64(in));
    TAVRY_ASSIGN_OR_RETURN(uint64_t len, in.LE(4));
    // A record must lie inside the good part of the pack it describes.
    if (off < int64_t(kRecordFixed) || len == 0 || len > kMaxPackPayload || off > idx.end ||
        int64_t(len) > idx.end - off) {
      return base::Error::New("vsync: pack index record past its pack");
    }
    idx.locs[h] = {off, uint32_t(len)};
  }
  // One bit vouches for the stat values and the loose hashes together. Without it they were still
  // read, to keep the cursor in step, but are not marked as known.
  if (flags & 1) idx.meta_known = idx.loose_known = idx.stamp_known = true;
  return idx;
}

}  // namespace

base::Result<std::map<NoteID, PackIndex>> DecodePackIndex(base::ByteSpan bytes) {
  Bytes in(bytes);
  auto magic = in.Array<16>();
  if (!magic.ok() || !std::equal(kMagic.begin(), kMagic.end(), magic->begin())) {
    return base::Error::New("vsync: not a pack index file");
  }
  TAVRY_ASSIGN_OR_RETURN(uint64_t version, in.LE(4));
  if (version != kVersion) return base::Error::New("vsync: pack index from another version");
  TAVRY_ASSIGN_OR_RETURN(uint64_t notes, in.LE(4));
  if (notes > in.Left()) return base::Error::New("vsync: pack index note count past the file");
  std::map<NoteID, PackIndex> out;
  for (uint64_t i = 0; i < notes; ++i) {
    TAVRY_ASSIGN_OR_RETURN(NoteID note, in.Array<16>());
    TAVRY_ASSIGN_OR_RETURN(out[note], DecodeEntry(in));
  }
  return out;
}

base::Result<void> FSBlobStore::SavePackIndex() {
  // A saved index must never describe records the disk could still lose: every pack it names,
  // and the folders holding it, are synced first (after appends, rewrites and rescans alike).
  std::vector<NoteID> unsynced;
  {
    base::MutexLock lock(packs_mu_);
    for (const auto& [note, idx] : packs_) {
      if (idx.size > 0 && (idx.unsynced || !idx.dirs_synced)) unsynced.push_back(note);
    }
  }
  TAVRY_RETURN_IF_ERROR(SyncPackFiles(unsynced));
  std::string out(kMagic);
  PutLE(out, kVersion, 4);
  base::MutexLock lock(packs_mu_);
  // The loop may skip entries, so the count is known only after it; four zero bytes hold its place
  // until then.
  size_t count_at = out.size();
  PutLE(out, 0, 4);
  uint32_t count = 0;
  for (const auto& [note, idx] : packs_) {
    // An index marked for a rescan (size -1) describes nothing worth saving.
    if (idx.size < 0 || (idx.size == 0 && !idx.meta_known)) continue;
    ++count;
    out.append(reinterpret_cast<const char*>(note.data()), note.size());
    int64_t mod = idx.meta.pack_mod;
    // IndexFor compares the saved time with the file's for an index that came from disk. An append
    // clears meta, so pack_mod serves only while the stamp is known; otherwise the file is asked,
    // and a failed stat saves 0.
    if (!idx.stamp_known) {
      ++stat_calls_;
      auto st = fs_.Stat(PackPath(note));
      mod = st.ok() ? st->mod_ns : 0;
    }
    for (int64_t v : {idx.size, idx.end, mod}) PutLE(out, uint64_t(v), 8);
    PutLE(out, idx.meta_known ? 1 : 0, 1);
    const StoreMeta& m = idx.meta;
    for (int64_t v : {m.dir_mod, m.pack_size, m.pack_mod, m.snap_size, m.snap_mod})
      PutLE(out, uint64_t(v), 8);
    PutLE(out, m.loose.size(), 4);
    for (const Hash32& h : m.loose) out.append(reinterpret_cast<const char*>(h.data()), 32);
    PutLE(out, idx.locs.size(), 4);
    for (const auto& [hash, loc] : idx.locs) {
      out.append(reinterpret_cast<const char*>(hash.data()), 32);
      PutLE(out, uint64_t(loc.off), 8);
      PutLE(out, loc.len, 4);
    }
  }
  for (int i = 0; i < 4; ++i) out[count_at + size_t(i)] = char(count >> (8 * i));
  return fs_.ReplaceFile(root_ + "/packindex.bin", out, 0644);
}

bool FSBlobStore::LoadPackIndex() {
  auto bytes = fs_.ReadFile(root_ + "/packindex.bin");
  if (!bytes.ok()) return false;
  auto decoded = DecodePackIndex(base::Bytes(*bytes));
  if (!decoded.ok()) return false;
  base::MutexLock lock(packs_mu_);
  for (auto& [note, idx] : *decoded) {
    // A pack the saved index still matches was synced, with its folders, before it was saved.
    idx.dirs_synced = true;
    // An index already in memory may hold appends made since the file was saved, so it is kept.
    if (!packs_.contains(note)) Install(note, std::move(idx));
  }
  return true;
}

StoreStamp FSBlobStore::Stamp(const NoteID& note, const std::array<uint8_t, 8>& epoch) {
  stat_calls_ += 3;
  StoreStamp s;
  s.epoch = epoch;
  if (auto dir = fs_.Stat(NoteDir(note)); dir.ok()) {
    s.dir_mod = dir->mod_ns;
    if (auto pack = fs_.Stat(PackPath(note)); pack.ok()) {
      s.pack_size = pack->size;
      s.pack_mod = pack->mod_ns;
    }
    if (auto snap = fs_.Stat(SlotPath("snap", note)); snap.ok()) {
      s.snap_size = snap->size;
      s.snap_mod = snap->mod_ns;
    }
  }
  base::MutexLock lock(packs_mu_);
  if (auto it = packs_.find(note); it != packs_.end()) {
    StoreMeta& m = it->second.meta;
    m.dir_mod = s.dir_mod;
    m.pack_size = s.pack_size;
    m.pack_mod = s.pack_mod;
    m.snap_size = s.snap_size;
    m.snap_mod = s.snap_mod;
    it->second.stamp_known = true;
    it->second.meta_known = it->second.loose_known;
  }
  return s;
}

// Two equal stamps that are not valid do not count as the same.
bool StoreStamp::Same(const StoreStamp& other) const {
  return Valid() && other.Valid() && *this == other;
}

std::string StoreStamp::MarshalJSON() const {
  base::JsonWriter w;
  w.BeginObject();
  w.Field("epoch", base::Hex(epoch));
  w.FieldUnlessEmpty("dirMod", dir_mod);
  w.FieldUnlessEmpty("packSize", pack_size);
  w.FieldUnlessEmpty("packMod", pack_mod);
  w.FieldUnlessEmpty("snapSize", snap_size);
  w.FieldUnlessEmpty("snapMod", snap_mod);
  w.EndObject();
  return w.Finish().value();
}

// A missing or wrong-sized epoch gives a blank stamp, while malformed JSON or a field that is not
// an integer is an error. An absent or null field keeps its default.
base::Result<StoreStamp> StoreStamp::UnmarshalJSON(std::string_view json) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return base::Error::New("vsync: malformed store stamp");
  StoreStamp s;
  auto epoch = doc.find("epoch");
  if (epoch == doc.end() || !epoch->is_string()) return StoreStamp{};
  auto bytes = base::FromHex(epoch->get<std::string>());
  if (!bytes || bytes->size() != 8) return StoreStamp{};
  std::copy(bytes->begin(), bytes->end(), s.epoch.begin());
  for (auto [key, field] : {std::pair{"dirMod", &s.dir_mod}, std::pair{"packSize", &s.pack_size},
                            std::pair{"packMod", &s.pack_mod}, std::pair{"snapSize", &s.snap_size},
                            std::pair{"snapMod", &s.snap_mod}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_number_integer()) return base::Error::New("vsync: malformed store stamp");
    *field = it->get<int64_t>();
  }
  return s;
}

}  // namespace tavry::vsync
