// An op's successor or predecessor list. Nearly every map op names exactly one predecessor and,
// once superseded, exactly one successor; a vector would spend a heap block on each of those
// single ids. This list holds one id in place and goes to the heap only for more.
//
//   OpIdList pred = {{1, 0}};       // in place
//   pred.push_back({2, 3});          // now on the heap, both ids in order
//   std::span<const OpId> ids = pred;
//
// Invariants: when `many_` is set it holds every element (any count); else the list holds
// `one_` alone when its counter is not 0, and nothing otherwise. An id with counter 0 (input may
// name one) is therefore always held in `many_`. Elements are contiguous in either form.
#ifndef TAVRY_CRDT_OPSET_OP_ID_LIST_H_
#define TAVRY_CRDT_OPSET_OP_ID_LIST_H_

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "crdt/types/ids.h"

namespace tavry::crdt::opset {

class OpIdList {
 public:
  using value_type = types::OpId;
  using size_type = size_t;
  using iterator = types::OpId*;
  using const_iterator = const types::OpId*;

  OpIdList() = default;
  OpIdList(std::initializer_list<types::OpId> ids) { assignRange(ids.begin(), ids.size()); }
  // Deep; a copy keeps the heap only when it needs it.
  OpIdList(const OpIdList& other) : one_(other.one_) {
    if (other.many_) assignRange(other.data(), other.size());
  }
  OpIdList& operator=(const OpIdList& other) {
    if (this == &other) return *this;
    if (many_ || other.many_) {
      assignRange(other.data(), other.size());
    } else {
      one_ = other.one_;
    }
    return *this;
  }
  // Leaves `other` empty.
  OpIdList(OpIdList&& other) noexcept : one_(other.one_), many_(std::move(other.many_)) {
    other.one_ = {};
  }
  OpIdList& operator=(OpIdList&& other) noexcept {
    if (this != &other) {
      one_ = other.one_;
      many_ = std::move(other.many_);
      other.one_ = {};
    }
    return *this;
  }
  ~OpIdList() = default;

  bool empty() const { return many_ ? many_->empty() : one_.counter == 0; }
  size_t size() const { return many_ ? many_->size() : (one_.counter != 0 ? 1 : 0); }

  // Ids may be rewritten in place through data(), begin() and operator[]. REQUIRES: a rewrite
  // never turns a counter that is not 0 into 0 (the in-place form would then read as empty).
  types::OpId* data() { return many_ ? many_->data() : &one_; }
  const types::OpId* data() const { return many_ ? many_->data() : &one_; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  // REQUIRES: i < size().
  types::OpId& operator[](size_t i) { return data()[i]; }
  const types::OpId& operator[](size_t i) const { return data()[i]; }

  void push_back(types::OpId id) {
    if (!many_ && one_.counter == 0 && id.counter != 0) {
      one_ = id;
    } else {
      pushSlow(id);
    }
  }
  // Empty again; frees the heap block.
  void clear() {
    one_ = {};
    many_.reset();
  }
  // Room for `n` ids; a list that may grow past one goes to the heap at once.
  void reserve(size_t n);
  // `n` copies of `id`.
  void assign(size_t n, types::OpId id) {
    if (n == 1 && id.counter != 0 && !many_) {
      one_ = id;
    } else {
      assignSlow(n, id);
    }
  }

  // Removes the ids for which `pred` holds, keeping the order of the rest; the count removed.
  template <typename Pred>
  friend size_t erase_if(OpIdList& list, Pred pred) {
    size_t before = list.size();
    auto kept = std::remove_if(list.begin(), list.end(), pred);
    list.truncate(static_cast<size_t>(kept - list.begin()));
    return before - list.size();
  }

  friend bool operator==(const OpIdList& a, const OpIdList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Replaces the contents with `n` ids from `ids`, in place when that form can hold them.
  // REQUIRES: `ids` does not point into this list's heap block.
  void assignRange(const types::OpId* ids, size_t n);
  void pushSlow(types::OpId id);
  void assignSlow(size_t n, types::OpId id);
  // Keeps the first `n` ids. REQUIRES: n <= size().
  void truncate(size_t n);
  // The heap form's vector, made with room for `room` ids (the held id moved in) when absent.
  std::vector<types::OpId>& heap(size_t room);

  types::OpId one_{};
  std::unique_ptr<std::vector<types::OpId>> many_;
};

static_assert(sizeof(OpIdList) <= sizeof(std::vector<types::OpId>));

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_OP_ID_LIST_H_
