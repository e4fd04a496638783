// Test access to a document's change bookkeeping, which the committer drives.
#ifndef TAVRY_CRDT_DOC_TEST_UTIL_H_
#define TAVRY_CRDT_DOC_TEST_UTIL_H_

#include "crdt/doc.h"
#include "crdt/doc_state.h"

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
  static uint64_t NextOp(const Doc& doc) { return doc.s_->next_op; }
  static size_t PendingOps(const Doc& doc) { return doc.s_->pending_ops.size(); }
  static const opset::OpSet& Ops(const Doc& doc) { return doc.s_->op_set; }
  static const std::vector<opset::ChangeRecord>& Records(const Doc& doc) {
    return doc.s_->change_records;
  }
  static const Bytes& Body(const Doc& doc, const ChangeHash& hash) {
    return doc.s_->ChangeData().at(hash);
  }
  static uint64_t Seq(const Doc& doc) { return doc.s_->seq; }
  static uint32_t OwnActor(const Doc& doc) { return doc.s_->actor_idx; }
  // The changes a save writes: the loaded history's rows, then the records.
  static uint64_t HistoryRows(const Doc& doc) {
    return doc.s_->history.RowCount() + doc.s_->change_records.size();
  }
  // Adds a writer to the table as merging or applying a change would, then sorts the table.
  static void AddActorAndSort(Doc& doc, ActorId actor) {
    doc.s_->actors.push_back(std::move(actor));
    doc.s_->op_set.SetActors(doc.s_->actors);
    doc.CanonicalizeActors();
  }
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DOC_TEST_UTIL_H_
