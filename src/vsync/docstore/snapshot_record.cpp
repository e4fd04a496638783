/*
 * Turns a list of changes, a document and an optional clock into one byte string, and reads it
 * back with every length checked. The encoder indexes all hashes first, then writes the entries in
 * list order, each time relative to the one before. The decoder moves a single ByteReader cursor
 * through the same order and hands ReadEntry the entries read so far, which dependency indexes and
 * running time rely on. The first failed read ends decoding, so no partial record is returned. The
 * clock comes last, which lets a caller that does not want it stop at the document.
 */
#include "vsync/docstore/snapshot_record.h"

#include <fmt/format.h>

#include <unordered_map>

#include "base/uvarint.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::vsync {
namespace {

// Zigzag keeps small negative values short: -100 becomes 199 and 100 becomes 200. The shift left
// is done unsigned, so no value overflows.
void PutVarint(std::vector<uint8_t>& out, int64_t v) {
  base::AppendUvarint(out, (uint64_t(v) << 1) ^ uint64_t(v >> 63));
}
void PutBytes(std::vector<uint8_t>& out, base::ByteSpan b) {
  base::AppendUvarint(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
}

class ByteReader {
 public:
  explicit ByteReader(base::ByteSpan data) : data_(data) {}
  size_t Left() const { return data_.size() - pos_; }
  size_t Total() const { return data_.size(); }

  // Longer forms than the value needs have always been read as well.
  base::Result<uint64_t> Uvarint() {
    auto n = base::ReadUvarint<base::UvarintForms::kAny>(data_.subspan(pos_));
    if (!n) return ErrMalformedSnapshot;
    pos_ += n->size;
    return n->value;
  }
  base::Result<int64_t> Varint() {
    TAVRY_ASSIGN_OR_RETURN(uint64_t u, Uvarint());
    // The low bit carries the sign: 199 gives 99 ^ -1, which is -100.
    return int64_t(u >> 1) ^ -int64_t(u & 1);
  }
  base::Result<base::ByteSpan> Take(uint64_t n) {
    // Compared with what is left rather than added to `pos_`, since a huge `n` could wrap the sum
    // and pass. The span returned points into the input, so callers copy what must outlive it.
    if (n > Left()) return ErrMalformedSnapshot;
    base::ByteSpan out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  base::Result<Hash32> Hash() {
    TAVRY_ASSIGN_OR_RETURN(base::ByteSpan b, Take(32));
    Hash32 h;
    std::copy(b.begin(), b.end(), h.begin());
    return h;
  }
  // A count that cannot exceed the input's length.
  base::Result<uint64_t> Count() {
    TAVRY_ASSIGN_OR_RETURN(uint64_t n, Uvarint());
    // A loose bound, against the whole input and not the rest of it. It is enough, as each counted
    // item takes at least one byte and a count too large soon runs into a failed read.
    if (n > Total()) return ErrMalformedSnapshot;
    return n;
  }

 private:
  base::ByteSpan data_;
  size_t pos_ = 0;
};

// `time` is the running sum across entries: the caller starts it at 0 and passes the same variable
// for each entry in turn.
base::Result<crdt::ChangeMeta> ReadEntry(ByteReader& r, const std::vector<crdt::ChangeMeta>& prior,
                                         int64_t& time) {
  crdt::ChangeMeta m;
  TAVRY_ASSIGN_OR_RETURN(Hash32 h, r.Hash());
  m.hash = ToChangeHash(h);
  TAVRY_ASSIGN_OR_RETURN(int64_t delta, r.Varint());
  time = int64_t(uint64_t(time) + uint64_t(delta));  // wraps like the writer's subtraction
  m.time = time;
  TAVRY_ASSIGN_OR_RETURN(uint64_t mlen, r.Uvarint());
  TAVRY_ASSIGN_OR_RETURN(base::ByteSpan msg, r.Take(mlen));
  m.message.assign(msg.begin(), msg.end());
  TAVRY_ASSIGN_OR_RETURN(uint64_t ndeps, r.Count());
  for (uint64_t d = 0; d < ndeps; ++d) {
    TAVRY_ASSIGN_OR_RETURN(uint64_t k, r.Uvarint());
    if (k == 0) {
      TAVRY_ASSIGN_OR_RETURN(Hash32 dep, r.Hash());
      m.deps.push_back(ToChangeHash(dep));
    } else if (k - 1 < prior.size()) {
      // `k` is at least 1 here, so `k - 1` cannot wrap. With two entries read, 1 and 2 name them,
      // while 3 would name the entry being read and is refused.
      m.deps.push_back(prior[k - 1].hash);
    } else {
      return base::Error::WrapText(ErrMalformedSnapshot.Text() + ": forward dependency",
                                   ErrMalformedSnapshot);
    }
  }
  return m;
}

}  // namespace

std::vector<uint8_t> EncodeSnapshotClock(const std::vector<crdt::ChangeMeta>& metas,
                                         base::ByteSpan document, bool cut,
                                         const std::optional<SnapshotClock>& clock) {
  // Covers the whole list before anything is written, so a dependency placed after its dependent
  // would also get an index, one the decoder refuses. That is why the list must be in causal
  // order.
  std::unordered_map<std::string, size_t> index;
  index.reserve(metas.size());
  for (size_t i = 0; i < metas.size(); ++i) {
    const auto& b = metas[i].hash.bytes;
    index.emplace(std::string(b.begin(), b.end()), i);
  }
  // An empty clock counts as none, so the flags never announce a table that is not there.
  bool with_clock = cut && clock && !clock->empty();
  std::vector<uint8_t> out;
  out.reserve(document.size() + metas.size() * 48 + 16);
  base::AppendUvarint(out, cut ? 2 : 1);
  if (cut) base::AppendUvarint(out, with_clock ? 3 : 1);
  base::AppendUvarint(out, metas.size());
  int64_t prev = 0;
  for (const auto& m : metas) {
    out.insert(out.end(), m.hash.bytes.begin(), m.hash.bytes.end());
    // Subtracted unsigned, so times far apart wrap instead of overflowing. Times 1000 and 900 are
    // written as 1000 and -100.
    PutVarint(out, int64_t(uint64_t(m.time) - uint64_t(prev)));
    prev = m.time;
    PutBytes(out, base::Bytes(m.message));
    base::AppendUvarint(out, m.deps.size());
    for (const auto& d : m.deps) {
      auto it = index.find(std::string(d.bytes.begin(), d.bytes.end()));
      if (it != index.end()) {
        // Shifted by one because 0 is taken: it says that a full hash follows.
        base::AppendUvarint(out, it->second + 1);
      } else {
        base::AppendUvarint(out, 0);
        out.insert(out.end(), d.bytes.begin(), d.bytes.end());
      }
    }
  }
  PutBytes(out, document);
  if (with_clock) {
    // Several actors may share a prefix, and the highest counter wins. The ordered map also makes
    // equal clocks give equal bytes.
    std::map<std::string, uint64_t> folded;
    for (const auto& [actor, counter] : *clock) {
      std::string key = actor.substr(0, 8);
      // A shorter actor id is padded with zero bytes, since the reader takes exactly 8 for each
      // key.
      key.resize(8, '\0');
      uint64_t& v = folded[key];
      v = std::max(v, counter);
    }
    base::AppendUvarint(out, folded.size());
    for (const auto& [key, v] : folded) {
      out.insert(out.end(), key.begin(), key.end());
      base::AppendUvarint(out, v);
    }
  }
  return out;
}

base::Result<SnapshotRecord> DecodeSnapshot(base::ByteSpan data, bool want_clock) {
  ByteReader r(data);
  SnapshotRecord rec;
  TAVRY_ASSIGN_OR_RETURN(uint64_t version, r.Uvarint());
  // Stays 0 for version 1, which therefore reads as neither cut nor carrying a clock.
  uint64_t flags = 0;
  if (version == 2) {
    TAVRY_ASSIGN_OR_RETURN(flags, r.Uvarint());
  } else if (version != 1) {
    return base::Error::WrapText(
        fmt::format("{}: version {}", ErrMalformedSnapshot.Text(), version), ErrMalformedSnapshot);
  }
  rec.cut = flags & 1;
  TAVRY_ASSIGN_OR_RETURN(uint64_t n, r.Count());
  int64_t time = 0;
  for (uint64_t i = 0; i < n; ++i) {
    TAVRY_ASSIGN_OR_RETURN(crdt::ChangeMeta m, ReadEntry(r, rec.metas, time));
    rec.metas.push_back(std::move(m));
  }
  TAVRY_ASSIGN_OR_RETURN(uint64_t dlen, r.Uvarint());
  TAVRY_ASSIGN_OR_RETURN(base::ByteSpan doc, r.Take(dlen));
  rec.document.assign(doc.begin(), doc.end());
  // The table is read only when both bits are set. Otherwise `clock` stays unset and bytes after
  // the document are ignored.
  if (!want_clock || (flags & 3) != 3) return rec;
  TAVRY_ASSIGN_OR_RETURN(uint64_t m, r.Count());
  SnapshotClock clock;
  for (uint64_t i = 0; i < m; ++i) {
    TAVRY_ASSIGN_OR_RETURN(base::ByteSpan key, r.Take(8));
    TAVRY_ASSIGN_OR_RETURN(uint64_t v, r.Uvarint());
    clock[std::string(key.begin(), key.end())] = v;
  }
  rec.clock = std::move(clock);
  return rec;
}

}  // namespace tavry::vsync
