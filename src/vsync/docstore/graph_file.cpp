/*
 * Saves the in-memory chunk graphs and snapshot facts to graph.bin and merges them back at load.
 * Saving copies each note's graph into a plain record, stamps it with the snapshot file's size and
 * time, and encodes all the records into one string that replaces the file. Loading decodes the
 * whole file before it touches the store, then adds dependencies to what is already in memory and
 * takes snapshot facts only where the stamp still matches. Encoder and decoder must keep the same
 * field order and widths, as the format has no field tags.
 */
#include "vsync/docstore/graph_file.h"

#include <cstring>

#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kMagic = "tavry-graph";
constexpr uint32_t kVersion = 3;

// Writes the low bytes of v, lowest first: 258 in two bytes becomes 2, 1. Higher bytes are dropped
// silently, so the caller must know the value fits.
void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
}
void PutHash(std::string& out, const Hash32& h) { out.append(h.begin(), h.end()); }
void PutHashes(std::string& out, const std::vector<Hash32>& hs) {
  PutLE(out, hs.size(), 4);
  for (const Hash32& h : hs) PutHash(out, h);
}

// A cursor over the undecoded bytes. Each read checks what is left before it moves, so a short
// file gives an error and not a read past the end.
class Reader {
 public:
  explicit Reader(base::ByteSpan d) : d_(d) {}
  size_t Left() const { return d_.size() - pos_; }
  base::Result<uint64_t> LittleEndian(int bytes) {
    if (Left() < size_t(bytes)) return ErrGraphShort;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(d_[pos_ + i]) << (8 * i);
    pos_ += bytes;
    return v;
  }
  template <size_t N>
  base::Result<std::array<uint8_t, N>> Fixed() {
    if (Left() < N) return ErrGraphShort;
    std::array<uint8_t, N> out;
    std::memcpy(out.data(), d_.data() + pos_, N);
    pos_ += N;
    return out;
  }
  // A count of records of at least `each` bytes that must fit what is left.
  base::Result<uint32_t> Count(size_t each, const base::Error& past = ErrGraphShort) {
    TAVRY_ASSIGN_OR_RETURN(uint64_t n, LittleEndian(4));
    // Dividing what is left avoids the overflow that n * each could have. With 100 bytes left and
    // 34 per record, 2 passes and 3 is refused.
    if (n > Left() / each) return past;
    return uint32_t(n);
  }
  base::Result<std::vector<Hash32>> Hashes(uint32_t n) {
    std::vector<Hash32> out;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      TAVRY_ASSIGN_OR_RETURN(Hash32 h, Fixed<32>());
      out.push_back(h);
    }
    return out;
  }

 private:
  base::ByteSpan d_;
  size_t pos_ = 0;
};

base::Result<PersistedNote> ReadNote(Reader& r) {
  PersistedNote p;
  // An entry takes at least 34 bytes: a 32-byte hash and a 2-byte count, with no dependencies.
  TAVRY_ASSIGN_OR_RETURN(uint32_t entries, r.Count(34));
  for (uint32_t i = 0; i < entries; ++i) {
    TAVRY_ASSIGN_OR_RETURN(Hash32 h, r.Fixed<32>());
    TAVRY_ASSIGN_OR_RETURN(uint64_t n, r.LittleEndian(2));
    // The 2-byte count does not go through Count, so it needs its own check before Hashes reserves
    // room for n.
    if (n > r.Left() / 32) return ErrGraphShort;
    TAVRY_ASSIGN_OR_RETURN(p.deps[h], r.Hashes(uint32_t(n)));
  }
  TAVRY_ASSIGN_OR_RETURN(uint32_t covered, r.Count(32));
  TAVRY_ASSIGN_OR_RETURN(p.covered, r.Hashes(covered));
  TAVRY_ASSIGN_OR_RETURN(uint32_t not_change, r.Count(32, ErrGraphNotChangeCount));
  TAVRY_ASSIGN_OR_RETURN(p.not_change, r.Hashes(not_change));
  TAVRY_ASSIGN_OR_RETURN(uint64_t size, r.LittleEndian(8));
  TAVRY_ASSIGN_OR_RETURN(uint64_t mod, r.LittleEndian(8));
  TAVRY_ASSIGN_OR_RETURN(uint64_t flags, r.LittleEndian(1));
  TAVRY_ASSIGN_OR_RETURN(p.cut_hash, r.Fixed<32>());
  p.snap_size = int64_t(size);
  p.snap_mod = int64_t(mod);
  p.cut_known = flags & 1;
  p.cut = flags & 2;
  p.covered_read = flags & 4;
  return p;
}

}  // namespace

std::string EncodeGraph(const std::map<NoteID, PersistedNote>& notes) {
  std::string out(kMagic);
  PutLE(out, kVersion, 4);
  // The count is written as zero and filled in at the end, because notes that do not fit are
  // skipped and the number is not known yet.
  size_t count_at = out.size();
  PutLE(out, 0, 4);
  uint32_t written = 0;
  for (const auto& [note, p] : notes) {
    bool fits = std::all_of(p.deps.begin(), p.deps.end(),
                            [](const auto& e) { return e.second.size() <= 0xFFFF; });
    if (!fits) continue;
    out.append(note.begin(), note.end());
    PutLE(out, p.deps.size(), 4);
    for (const auto& [h, deps] : p.deps) {
      PutHash(out, h);
      PutLE(out, deps.size(), 2);
      for (const Hash32& d : deps) PutHash(out, d);
    }
    PutHashes(out, p.covered);
    PutHashes(out, p.not_change);
    PutLE(out, uint64_t(p.snap_size), 8);
    PutLE(out, uint64_t(p.snap_mod), 8);
    bool facts = p.snap_size != 0 || p.snap_mod != 0;
    uint8_t flags = 0;
    // Without a snapshot stamp all flags are zero, as there would be nothing to check the facts
    // against at load. The cut bit is set only along with the known bit: known, cut and covered
    // read together give 7, known and covered read without a cut give 5.
    if (facts)
      flags = (p.cut_known ? 1 : 0) | (p.cut_known && p.cut ? 2 : 0) | (p.covered_read ? 4 : 0);
    out.push_back(char(flags));
    PutHash(out, p.cut_hash);
    ++written;
  }
  for (int i = 0; i < 4; ++i) out[count_at + i] = char(written >> (8 * i));
  return out;
}

base::Result<std::map<NoteID, PersistedNote>> DecodeGraph(base::ByteSpan data) {
  if (data.size() < kMagic.size() || std::memcmp(data.data(), kMagic.data(), kMagic.size()) != 0) {
    return ErrNotGraphFile;
  }
  Reader r(data.subspan(kMagic.size()));
  auto version = r.LittleEndian(4);
  if (!version.ok() || *version != kVersion) return ErrGraphVersion;
  // The smallest note is 77 bytes: a 16-byte id, three 4-byte counts, two 8-byte snapshot fields,
  // one flag byte and a 32-byte hash.
  TAVRY_ASSIGN_OR_RETURN(uint32_t notes, r.Count(16 + 4 * 3 + 8 * 2 + 1 + 32));
  std::map<NoteID, PersistedNote> out;
  for (uint32_t i = 0; i < notes; ++i) {
    TAVRY_ASSIGN_OR_RETURN(NoteID id, r.Fixed<16>());
    TAVRY_ASSIGN_OR_RETURN(out[id], ReadNote(r));
  }
  return out;
}

base::Result<void> DocStore::SaveGraph() {
  // The file names chunks as held: the packs that hold them are made durable first (saving the
  // pack index syncs exactly the packs appended to since their last sync).
  TAVRY_RETURN_IF_ERROR(blobs_.SavePackIndex());
  std::map<NoteID, PersistedNote> notes;
  // Only copying and stat calls happen inside the callback; encoding and writing the file wait
  // until it has returned.
  graph_.WithAll([&](std::map<NoteID, NoteGraph>& all) {
    for (const auto& [note, g] : all) {
      PersistedNote& p = notes[note];
      for (const auto& [h, deps] : g.deps) p.deps[h] = *deps;
      p.covered.assign(g.covered.begin(), g.covered.end());
      p.not_change.assign(g.not_change.begin(), g.not_change.end());
      CutState cs = snapshots_.CutStateOf(note);
      p.cut_known = cs.known;
      p.cut = cs.cut;
      p.cut_hash = cs.hash;
      p.covered_read = g.snapshot_read;
      if (g.snapshot_read || cs.known) {
        if (auto st = fs_.Stat(SnapPath(note)); st.ok()) {
          p.snap_size = st->size;
          p.snap_mod = st->mod_ns;
        }
      }
      // With no stamp the cut hash is cleared too, so no hash is saved for a snapshot that was not
      // found or not asked about.
      if (p.snap_size == 0 && p.snap_mod == 0) p.cut_hash = {};
    }
  });
  return fs_.ReplaceFile(blobs_.root() + "/graph.bin", EncodeGraph(notes), 0644);
}

// Returns false, with the graphs unchanged, when the file is absent or does not decode. True means
// it was merged, even if some notes' snapshot facts were left out.
bool DocStore::LoadGraph() {
  auto data = fs_.ReadFile(blobs_.root() + "/graph.bin");
  if (!data.ok()) return false;
  auto decoded = DecodeGraph(base::Bytes(*data));
  if (!decoded.ok()) return false;
  std::map<NoteID, std::pair<bool, Hash32>> cuts;
  graph_.WithAll([&](std::map<NoteID, NoteGraph>& all) {
    for (auto& [note, p] : *decoded) {
      NoteGraph& g = all[note];
      for (auto& [h, deps] : p.deps) {
        // An entry already in memory wins over the saved one, so loading never replaces what has
        // been learned since the store opened.
        if (!g.deps.count(h))
          g.deps[h] = std::make_shared<const std::vector<Hash32>>(std::move(deps));
      }
      g.not_change.insert(p.not_change.begin(), p.not_change.end());
      if (p.snap_size == 0 && p.snap_mod == 0) continue;
      auto st = fs_.Stat(SnapPath(note));
      // A snapshot that is gone or differs in size or time loses only its saved facts; the
      // dependencies and not_change hashes merged above stay.
      if (!st.ok() || st->size != p.snap_size || st->mod_ns != p.snap_mod) continue;
      if (p.covered_read) {
        g.covered.insert(p.covered.begin(), p.covered.end());
        g.snapshot_read = true;
      }
      if (p.cut_known) cuts[note] = {p.cut, p.cut_hash};
    }
  });
  snapshots_.KnowCuts(cuts);
  return true;
}

}  // namespace tavry::vsync
