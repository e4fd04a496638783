// Test access to a document's change bookkeeping, which the committer drives.
#ifndef TAVRY_CRDT_DOC_TEST_PEER_H_
#define TAVRY_CRDT_DOC_TEST_PEER_H_

#include "crdt/doc.h"

namespace tavry::crdt {

class DocTestPeer {
 public:
  // Closes the pending ops into a change named by a made-up hash, numbered `n`.
  static ChangeHash Commit(Doc& doc, uint8_t n) {
    ChangeHash hash;
    hash.bytes[0] = n;
    hash.bytes[1] = 0xC0;
    doc.CloseChange(hash, /*time=*/1000 + n, "change");
    return hash;
  }
  // Applies `op` as a local edit under the next op id, which it returns: for ops no edit makes,
  // such as marks written elsewhere.
  static OpId Apply(Doc& doc, opset::Op op) {
    op.id = doc.AllocOpId();
    doc.ApplyOp(op);
    return op.id;
  }
  static uint64_t NextOp(const Doc& doc) { return doc.next_op_; }
  static size_t PendingOps(const Doc& doc) { return doc.pending_ops_.size(); }
  static const opset::OpSet& Ops(const Doc& doc) { return doc.op_set_; }
  static const std::vector<opset::ChangeRecord>& Records(const Doc& doc) {
    return doc.change_records_;
  }
  static const Bytes& Body(const Doc& doc, const ChangeHash& hash) {
    return doc.change_data_.at(hash);
  }
  static uint64_t Seq(const Doc& doc) { return doc.seq_; }
  static uint32_t OwnActor(const Doc& doc) { return doc.actor_idx_; }
  // Adds a writer to the table as merging or applying a change would, then sorts the table.
  static void AddActorAndSort(Doc& doc, ActorId actor) {
    doc.actors_.push_back(std::move(actor));
    doc.op_set_.SetActors(doc.actors_);
    doc.CanonicalizeActors();
  }
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DOC_TEST_PEER_H_
