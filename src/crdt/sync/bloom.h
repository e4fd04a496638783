// BloomFilter: a compact summary of a set of change hashes, sent so that a peer can tell which
// of its changes the sender probably lacks. A hash put in is always found; a hash not put in is
// found now and then (about one in a hundred at 10 bits and 7 probes per entry).
//
//   BloomFilter have = BloomFilter::FromHashes(hashes);
//   have.ContainsHash(h);   // true for every h of hashes
//
// Byte form: nothing when it holds no entry; else the entry count, bits per entry and probe
// count (unsigned LEB128 each), then the bits (bit i is bit i%8 of byte i/8, lowest first).
// Thread safety: none; a filter is a plain value.
#ifndef TAVRY_CRDT_SYNC_BLOOM_H_
#define TAVRY_CRDT_SYNC_BLOOM_H_

#include <cstdint>
#include <span>

#include "base/result.h"
#include "crdt/encoding/bytes.h"
#include "crdt/types/ids.h"

namespace tavry::crdt::sync {

using encoding::Bytes;
using encoding::ByteView;
using types::ChangeHash;

class BloomFilter {
 public:
  // Holds nothing and contains nothing.
  BloomFilter() = default;
  // 10 bits per hash, 7 probes, every hash added.
  static BloomFilter FromHashes(std::span<const ChangeHash> hashes);
  // Reads the byte form. Errors: "bloom filter: <reason>" for a truncated number, a probe count
  // above 64, or bits that do not match the entry count and bits per entry.
  static base::Result<BloomFilter> FromBytes(ByteView bytes);

  void AddHash(const ChangeHash& hash);
  // False for an empty filter, and for one with no probes or no bits (never built here).
  bool ContainsHash(const ChangeHash& hash) const;
  Bytes ToBytes() const;

  uint32_t num_entries() const { return num_entries_; }
  const Bytes& bits() const { return bits_; }

 private:
  template <typename Visit>
  void ForEachProbe(const ChangeHash& hash, Visit visit) const;

  uint32_t num_entries_ = 0;
  uint32_t bits_per_entry_ = 0;
  uint32_t num_probes_ = 0;
  Bytes bits_;
};

}  // namespace tavry::crdt::sync

#endif  // TAVRY_CRDT_SYNC_BLOOM_H_
