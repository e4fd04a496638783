// The changes of a reserved document that can land together with an arriving one: the arrival
// and the note's held changes, less every one that builds on a change neither pending nor
// stored here.
//
//   PendingSet p = Applicable(store.questions(), change, held, key);
//   if (p.lands) fork.ApplyChangesOrdered(p.chain);
//
// Thread safety: pure over its inputs and the store's read questions.
#ifndef TAVRY_RECONCILE_AUTHORITY_PENDING_SET_H_
#define TAVRY_RECONCILE_AUTHORITY_PENDING_SET_H_

#include <map>
#include <vector>

#include "crdt/doc.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/change_questions.h"

namespace tavry::reconcile {

struct PendingSet {
  std::vector<crdt::Bytes> batch;              // every change that can land, in no fixed order
  std::vector<vsync::Hash32> hashes;           // of the batch's changes, in its order
  std::vector<crdt::Bytes> chain;              // the arrival and the pending changes it builds on
  std::map<vsync::Hash32, vsync::Heads> deps;  // of every pending change
  bool lands = false;                          // the arrival is in the batch
  vsync::Heads missing;  // when it is not: the dependencies found absent, in the order found
};

// `key`: the arrival's note and hash. A held change whose header does not parse is left out.
PendingSet Applicable(vsync::ChangeQuestions& questions, base::ByteSpan change,
                      const vsync::HeldChanges& held, const vsync::ChunkKey& key);

// The batch parted at one of its changes: what was written without it in sight (the change
// itself included), and what builds on it, directly or through others, each after the pending
// changes it builds on.
struct PendingSplit {
  std::vector<crdt::Bytes> without;
  std::vector<crdt::Bytes> on_top;
};
PendingSplit SplitAt(const PendingSet& pending, const vsync::Hash32& hash);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_PENDING_SET_H_
