#include "crdt/opset/op_id_list.h"

namespace tavry::crdt::opset {

using types::OpId;

void OpIdList::assignRange(const OpId* ids, size_t n) {
  if (n == 0) return clear();
  if (n == 1 && ids[0].counter != 0) {
    one_ = ids[0];
    many_.reset();
    return;
  }
  if (many_) {
    many_->assign(ids, ids + n);
  } else {
    many_ = std::make_unique<std::vector<OpId>>(ids, ids + n);
  }
  one_ = {};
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

void OpIdList::truncate(size_t n) {
  if (!many_) {
    if (n == 0) one_ = {};
    return;
  }
  many_->resize(n);
  if (n == 0) {
    many_.reset();
  } else if (n == 1 && (*many_)[0].counter != 0) {
    one_ = (*many_)[0];
    many_.reset();
  }
}

std::vector<OpId>& OpIdList::heap(size_t room) {
  if (!many_) {
    auto ids = std::make_unique<std::vector<OpId>>();
    ids->reserve(room);
    if (one_.counter != 0) ids->push_back(one_);
    one_ = {};
    many_ = std::move(ids);
  }
  return *many_;
}

}  // namespace tavry::crdt::opset
