// The record inside a snapshot chunk: the changes the saved document covers (in causal order,
// dependencies by index where they are in the list, times as deltas) and the document itself,
// optionally marked as a history cut with a clock table of actor-id prefixes.
//
//   version uvarint (1, or 2 followed by flags uvarint: bit 0 cut, bit 1 clock table follows)
//   n uvarint, n x { hash[32], time delta zigzag varint, message uvarint+bytes,
//                    deps uvarint, per dep k uvarint (k >= 1: entry k-1, 0: hash[32] follows) }
//   document uvarint+bytes, [clock: m uvarint, m x { key[8], value uvarint }]
#ifndef TAVRY_VSYNC_DOCSTORE_SNAPSHOT_RECORD_H_
#define TAVRY_VSYNC_DOCSTORE_SNAPSHOT_RECORD_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "crdt/changes.h"

namespace tavry::vsync {

inline const base::Error ErrMalformedSnapshot =
    base::Error::New("vsync: malformed snapshot envelope");

using SnapshotClock = std::map<std::string, uint64_t>;  // actor id bytes -> highest counter

// REQUIRES: `metas` in causal order. Without `cut` the clock is ignored.
std::vector<uint8_t> EncodeSnapshotClock(const std::vector<crdt::ChangeMeta>& metas,
                                         base::ByteSpan document, bool cut,
                                         const std::optional<SnapshotClock>& clock);

struct SnapshotRecord {
  std::vector<crdt::ChangeMeta> metas;
  std::vector<uint8_t> document;
  bool cut = false;
  std::optional<SnapshotClock> clock;  // keys are the 8-byte prefixes
};
// Every failure is or wraps ErrMalformedSnapshot ("%w: version %d", "%w: forward dependency");
// counts are checked against the input before anything is sized by them.
base::Result<SnapshotRecord> DecodeSnapshot(base::ByteSpan data, bool want_clock);
inline base::Result<SnapshotRecord> DecodeSnapshotClock(base::ByteSpan data) {
  return DecodeSnapshot(data, true);
}

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_SNAPSHOT_RECORD_H_
