/*
 * Builds, probes and serializes the filter. AddHash and ContainsHash both go through ForEachProbe,
 * so they touch the same bits for a given hash; a change to the probe sequence would break
 * agreement with peers. Counts read by FromBytes are bounded before they are stored.
 */
#include "crdt/sync/bloom.h"

#include "crdt/encoding/leb128.h"
#include "crdt/encoding/reader.h"

namespace tavry::crdt::sync {

namespace {

constexpr uint32_t kBitsPerEntry = 10;
constexpr uint32_t kProbes = 7;
constexpr uint64_t kMaxProbes = 64;

uint32_t le32(const ChangeHash& h, int at) {
  return static_cast<uint32_t>(h.bytes[at]) | static_cast<uint32_t>(h.bytes[at + 1]) << 8 |
         static_cast<uint32_t>(h.bytes[at + 2]) << 16 |
         static_cast<uint32_t>(h.bytes[at + 3]) << 24;
}

// Rounds up to whole bytes: 3 entries at 10 bits are 30 bits, (30 + 7) / 8 = 4 bytes. Both factors
// must fit in 32 bits, or the product could overflow.
uint64_t bytesFor(uint64_t entries, uint64_t bits_per_entry) {
  return (entries * bits_per_entry + 7) / 8;
}

base::Error bad(const std::string& why) { return base::Error::New("bloom filter: " + why); }

}  // namespace

BloomFilter BloomFilter::FromHashes(std::span<const ChangeHash> hashes) {
  BloomFilter f;
  f.num_entries_ = static_cast<uint32_t>(hashes.size());
  f.bits_per_entry_ = kBitsPerEntry;
  f.num_probes_ = kProbes;
  f.bits_.assign(bytesFor(hashes.size(), kBitsPerEntry), 0);
  for (const ChangeHash& h : hashes) f.AddHash(h);
  return f;
}

base::Result<BloomFilter> BloomFilter::FromBytes(ByteView bytes) {
  BloomFilter f;
  if (bytes.empty()) return f;
  encoding::Reader r(bytes);
  uint64_t fields[3];
  for (uint64_t& field : fields) {
    base::Result<uint64_t> n = r.ReadULEB128();
    if (!n.ok()) return bad(n.error().Text());
    if (*n > UINT32_MAX) return bad("field out of range");
    field = *n;
  }
  // The probe count comes from the input and sets the length of the loop in ForEachProbe, so it is
  // capped.
  if (fields[2] > kMaxProbes) return bad("too many probes");
  // The bits are the rest of the input: the counts can claim no more than the input holds.
  if (bytesFor(fields[0], fields[1]) != r.Remaining()) return bad("bits do not match the counts");
  f.num_entries_ = static_cast<uint32_t>(fields[0]);
  f.bits_per_entry_ = static_cast<uint32_t>(fields[1]);
  f.num_probes_ = static_cast<uint32_t>(fields[2]);
  f.bits_.assign(bytes.end() - static_cast<std::ptrdiff_t>(r.Remaining()), bytes.end());
  return f;
}

// Steps x by y and y by z, modulo the real bit count. With m = 32 and x, y, z = 5, 3, 2 the probes
// are 5, 8, 13, 20, 29, 8, 21; repeats are harmless. Sums are taken in 64 bits because m can be
// close to 2^32. The first visit happens even for zero probes, which ContainsHash therefore rules
// out beforehand.
template <typename Visit>
void BloomFilter::ForEachProbe(const ChangeHash& hash, Visit visit) const {
  // Probe positions are 32-bit numbers, as every peer computes them.
  uint64_t bits = 8 * static_cast<uint64_t>(bits_.size());
  if (bits == 0 || bits > UINT32_MAX) return;
  uint32_t m = static_cast<uint32_t>(bits);
  uint32_t x = le32(hash, 0) % m, y = le32(hash, 4) % m, z = le32(hash, 8) % m;
  visit(x);
  for (uint32_t i = 1; i < num_probes_; i++) {
    x = static_cast<uint32_t>((static_cast<uint64_t>(x) + y) % m);
    y = static_cast<uint32_t>((static_cast<uint64_t>(y) + z) % m);
    visit(x);
  }
}

// Sets bits only; the entry count and the size stay as FromHashes fixed them. A filter without
// bits is left unchanged.
void BloomFilter::AddHash(const ChangeHash& hash) {
  ForEachProbe(hash,
               [&](uint32_t bit) { bits_[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8)); });
}

bool BloomFilter::ContainsHash(const ChangeHash& hash) const {
  if (num_entries_ == 0 || num_probes_ == 0 || bits_.empty()) return false;
  bool all = true;
  ForEachProbe(hash, [&](uint32_t bit) { all = all && (bits_[bit / 8] >> (bit % 8) & 1) != 0; });
  return all;
}

Bytes BloomFilter::ToBytes() const {
  Bytes out;
  if (num_entries_ == 0) return out;
  encoding::AppendULEB128(out, num_entries_);
  encoding::AppendULEB128(out, bits_per_entry_);
  encoding::AppendULEB128(out, num_probes_);
  out.insert(out.end(), bits_.begin(), bits_.end());
  return out;
}

}  // namespace tavry::crdt::sync
