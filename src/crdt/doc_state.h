// Doc::State: what a document holds, shared by the files that implement Doc.
#ifndef TAVRY_CRDT_DOC_STATE_H_
#define TAVRY_CRDT_DOC_STATE_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "crdt/change_encoder.h"
#include "crdt/chunk_history.h"
#include "crdt/doc.h"
#include "crdt/opset/clock.h"
#include "crdt/opset/op_set.h"

namespace tavry::crdt {

struct Doc::State {
  opset::OpSet op_set;
  std::vector<ActorId> actors;
  std::vector<ChangeHash> heads;
  // One record for each change the document knows, in the order they became known. Only ever
  // appended to.
  std::vector<opset::ChangeRecord> change_records;
  uint32_t actor_idx = 0;  // the document's own actor in actors
  uint64_t next_op = 1;    // above every op counter the document holds
  uint64_t seq = 1;        // the sequence number of the next local change
  // The ops made since the last change closed, in order; each is in op_set. A change of the
  // actor table's numbering must renumber these too.
  std::vector<OpId> pending_ops;
  // The history of the document chunk it was loaded from, if any. Its changes are named lazily
  // (NameLoadedChanges), as reads fill the op set's caches.
  ChunkHistory history;
  bool loaded_named = false;
  bool loaded_bodies = false;  // the named rows' bodies are in ChangeData()
  // Kept between commits for its buffers; made on the first commit, and dropped after a large
  // change so that one paste does not hold its size for the document's life.
  std::unique_ptr<ChangeEncoder> encoder;

  // The position of each record in change_records, by hash (a later record of a hash wins).
  const absl::flat_hash_map<ChangeHash, size_t>& RecordIndex();
  // The positions of each record's dependencies as RecordIndex gives them now: record i's are
  // rows[first[i]] to rows[first[i + 1]], kNoRecord for a hash no record has. A walk of a long
  // history then looks up no hash.
  static constexpr size_t kNoRecord = SIZE_MAX;
  struct RecordDeps {
    std::vector<size_t> first{0};
    std::vector<size_t> rows;
  };
  const RecordDeps& Deps();
  // The body of every change the document holds, by hash.
  absl::flat_hash_map<ChangeHash, Bytes>& ChangeData();
  // ChangeData()[hash] = body, done when the bodies are next read.
  void AddBody(const ChangeHash& hash, Bytes body);

  // The lookups below answer as RecordIndex and ChangeData would, but look through what was
  // added since those were last brought up to date from the newest first, a few entries at
  // most, before bringing them up to date: a commit after loading thousands of changes asks
  // only about the changes at the heads, the newest.
  //
  // The position of the record of `hash`, or kNoRecord.
  size_t FindRecord(const ChangeHash& hash);
  // The same without bringing anything up to date: nullopt where the few could not tell.
  std::optional<size_t> FindRecentRecord(const ChangeHash& hash) const;
  // The body of `hash`, or null; valid until a body is added or ChangeData is read.
  const Bytes* FindBody(const ChangeHash& hash);
  // ChangeHashesSince of the document when the walk meets a few records only, each of them
  // found by FindRecentRecord; nullopt when it goes further.
  std::optional<std::vector<ChangeHash>> RecentHashesSince(const std::vector<ChangeHash>& since);

 private:
  // Both maps take in what was added since they were last read: a run of commits, each of one
  // keystroke, then pays for no hash map as it goes.
  size_t indexed_records_ = 0;
  absl::flat_hash_map<ChangeHash, size_t> record_index_;
  // Deps() grows with the records. A record that repeats a hash, or that has a hash some record
  // named without finding it, changes what earlier records found: they are then found afresh.
  RecordDeps deps_;
  absl::flat_hash_set<ChangeHash> unresolved_;
  bool deps_stale_ = false;
  std::vector<std::pair<ChangeHash, Bytes>> new_bodies_;
  absl::flat_hash_map<ChangeHash, Bytes> change_data_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DOC_STATE_H_
