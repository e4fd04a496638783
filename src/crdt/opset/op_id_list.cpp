/*
 * Moves an id list between its in-place and heap forms whenever a change calls for the other one.
 * The inline members handle the commonest cases and come here for the rest, where heap() is the
 * one way an in-place id is carried into a vector.
 */
#include "crdt/opset/op_id_list.h"

namespace tavry::crdt::opset {

using types::OpId;

void OpIdList::assignRange(const OpId* ids, size_t n) {
  if (n == 0) return clear();
  if (n == 1 && ids[0].counter != 0) {
    clear();
    one_ = ids[0];
    return;
  }
  if (onHeap()) {
    heap_.ids->assign(ids, ids + n);
  } else {
    heap_ = HeapForm{0, new std::vector<OpId>(ids, ids + n)};
  }
}

void OpIdList::reserve(size_t n) {
  if (n < 2) return;
  heap(n).reserve(n);
}

void OpIdList::assignSlow(size_t n, OpId id) {
  if (n <= 1) return assignRange(&id, n);
  heap(n).assign(n, id);
}

void OpIdList::pushSlow(OpId id) { heap(2).push_back(id); }

// The other list is reset without a delete because its block now belongs here. This list must hold
// no block on entry.
void OpIdList::takeFrom(OpIdList& other) {
  if (other.inPlace()) {
    one_ = other.one_;
  } else {
    heap_ = other.heap_;
  }
  other.heap_ = {};
}

void OpIdList::truncate(size_t n) {
  if (!onHeap()) {
    if (n == 0) clear();
    return;
  }
  heap_.ids->resize(n);
  if (n == 0) {
    clear();
  } else if (n == 1 && (*heap_.ids)[0].counter != 0) {
    // Copied out first, since clear() frees the vector it lies in.
    const OpId kept = (*heap_.ids)[0];
    clear();
    one_ = kept;
  }
}

std::vector<OpId>& OpIdList::heap(size_t room) {
  if (!onHeap()) {
    auto* ids = new std::vector<OpId>();
    ids->reserve(room);
    if (inPlace()) ids->push_back(one_);
    heap_ = HeapForm{0, ids};
  }
  return *heap_.ids;
}

}  // namespace tavry::crdt::opset
