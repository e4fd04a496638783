// graph.bin: every cached chunk graph with what was learned about each note's snapshot, so a
// restart need not open every stored change again. Little-endian:
//
//   "tavry-graph", u32 version 3, u32 notes, per note: id[16], u32 entries x { hash[32], u16 n,
//   n x hash[32] }, u32 covered x hash[32], u32 not-a-change x hash[32], i64 snapshot size,
//   i64 snapshot mtime (ns), u8 flags (0 cut known, 1 cut, 2 covered read), cut hash[32]
//
// Snapshot facts are trusted at load only while the snapshot file has exactly the saved size and
// time. Every count is checked against the bytes left before anything is made for it.
#ifndef TAVRY_VSYNC_DOCSTORE_GRAPH_FILE_H_
#define TAVRY_VSYNC_DOCSTORE_GRAPH_FILE_H_

#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::vsync {

inline const base::Error ErrNotGraphFile = base::Error::New("vsync: not a graph file");
inline const base::Error ErrGraphVersion = base::Error::New("vsync: graph file of another version");
inline const base::Error ErrGraphNotChangeCount =
    base::Error::New("vsync: graph not-a-change count past the file");
inline const base::Error ErrGraphShort = base::Error::New("vsync: graph file ends early");

struct PersistedNote {
  std::map<Hash32, std::vector<Hash32>> deps;
  std::vector<Hash32> covered, not_change;
  int64_t snap_size = 0, snap_mod = 0;
  bool cut_known = false, cut = false, covered_read = false;
  Hash32 cut_hash{};
};

// A dependency list longer than 65,535 hashes does not fit its count: the note is left out (its
// graph is rebuilt from the store after the next open).
std::string EncodeGraph(const std::map<NoteID, PersistedNote>& notes);
base::Result<std::map<NoteID, PersistedNote>> DecodeGraph(base::ByteSpan data);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_GRAPH_FILE_H_
