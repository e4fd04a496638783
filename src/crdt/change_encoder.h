// ChangeEncoder: writes the body of one change after another, keeping its buffers between
// changes. Internal to the document package. A history replayed with a commit per transaction
// makes tens of thousands of changes of a few ops each, so what one change costs besides its
// ops (a column encoder per column, their buffers, the body) is paid for once.
//
//   encoder.Start(author);
//   for (OpId id : pending) encoder.AddFrom(op_set, id);
//   ByteView body = encoder.Finish(actors, deps, seq, start_op, time, message);
//
// The body is what AppendChangeChunkData writes for the same ops, with actor numbers made
// change-local: 0 the author, then the other actors in order of first mention.
#ifndef TAVRY_CRDT_CHANGE_ENCODER_H_
#define TAVRY_CRDT_CHANGE_ENCODER_H_

#include <string_view>
#include <vector>

#include "crdt/columnar/op_writer.h"
#include "crdt/doc_types.h"
#include "crdt/opset/op.h"
#include "crdt/opset/op_set.h"

namespace tavry::crdt {

class ChangeEncoder {
 public:
  ChangeEncoder() = default;
  ChangeEncoder(const ChangeEncoder&) = delete;
  ChangeEncoder& operator=(const ChangeEncoder&) = delete;

  // Begins a change by `author`, an index in the actor table. REQUIRES: the change before, if
  // any, was finished.
  void Start(uint32_t author);
  // Adds the op next in the change (its `pred` filled); its actor numbers are made change-local
  // in place.
  void Add(opset::Op& op);
  // Adds the op with this id as the op set holds it; an unknown id adds nothing. Returns how
  // many entries a reader counts for it: one for the op and one for each predecessor.
  size_t AddFrom(const opset::OpSet& set, OpId id);
  // Adds the op the compact record stands for in `obj`, its predecessor the deleted element
  // when the record says it has one.
  void AddCompact(const opset::CompactOp& op, ObjId obj);
  // The body of the change, valid until the next Start. Actor numbers name entries of `actors`;
  // one past its end is written as an empty id.
  ByteView Finish(const std::vector<ActorId>& actors, const std::vector<ChangeHash>& deps,
                  uint64_t seq, uint64_t start_op, int64_t time, std::string_view message);

 private:
  void localize(OpId& id);

  columnar::OpColumnWriter ops_{/*with_succ=*/false};
  // Change-local number i names actor local_[i]. A change names few actors, so a list searched
  // in order beats a hash map here.
  std::vector<uint32_t> local_;
  std::vector<ByteView> others_;
  opset::Op op_;  // AddFrom's copy of an op, kept for its storage
  Bytes body_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_CHANGE_ENCODER_H_
