// The document store's read-cost counters at one moment, so that the cost of one piece of work
// (applying a change that arrived from a peer) can be appended to its log line.
//
//   vsync::Cost before = store.Cost();
//   ... apply the change ...
//   base::Logf("[sync] applied {}{}", what, store.Cost().Since(before).String());
#ifndef TAVRY_VSYNC_DOCSTORE_COST_H_
#define TAVRY_VSYNC_DOCSTORE_COST_H_

#include <cstdint>
#include <string>

namespace tavry::vsync {

// Counts since the store was opened. Read one by one without a lock, so a snapshot taken while
// other tasks read the store may mix counts from slightly different moments.
struct Cost {
  int64_t stats = 0;           // file-status calls of the file blob store
  int64_t pack_opens = 0;      // pack files it opened
  int64_t snapshot_reads = 0;  // snapshot files it read
  int64_t snap_reads = 0;      // snapshot payloads the document store decoded
  int64_t replays = 0;         // changes it replayed while loading documents

  // Field by field, this value minus `earlier`.
  Cost Since(const Cost& earlier) const;
  // Empty when every count is 0; else ", cost %d stat(s), %d pack open(s), %d snapshot
  // read(s), %d snapshot payload(s), %d replay(s)", to be appended to a log line.
  std::string String() const;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_COST_H_
