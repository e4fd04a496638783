// An op's successor or predecessor list. Nearly every map op names exactly one predecessor and,
// once superseded, exactly one successor; a vector would spend a heap block on each of those
// single ids. This list holds one id in place and goes to the heap only for more, in 16 bytes.
//
//   OpIdList pred = {{1, 0}};       // in place
//   pred.push_back({2, 3});          // now on the heap, both ids in order
//   std::span<const OpId> ids = pred;
//
// Invariants: the list holds `one_` alone when its counter is not 0. Otherwise `heap_` is the
// active member: its `ids` is null for the empty list, else it holds every element (any count).
// An id with counter 0 (input may name one) is therefore always held on the heap. The counter
// and `heap_.zero` share their place, which is how the form is told. Elements are contiguous in
// either form.
#ifndef TAVRY_CRDT_OPSET_OP_ID_LIST_H_
#define TAVRY_CRDT_OPSET_OP_ID_LIST_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "crdt/types/ids.h"

namespace tavry::crdt::opset {

class OpIdList {
 public:
  using value_type = types::OpId;
  using size_type = size_t;
  using iterator = types::OpId*;
  using const_iterator = const types::OpId*;

  OpIdList() : heap_{} {}
  OpIdList(std::initializer_list<types::OpId> ids) : heap_{} {
    assignRange(ids.begin(), ids.size());
  }
  // Deep; a copy keeps the heap only when it needs it.
  OpIdList(const OpIdList& other) : heap_{} { assignRange(other.data(), other.size()); }
  OpIdList& operator=(const OpIdList& other) {
    if (this != &other) assignRange(other.data(), other.size());
    return *this;
  }
  // Leaves `other` empty.
  OpIdList(OpIdList&& other) noexcept : heap_{} { takeFrom(other); }
  OpIdList& operator=(OpIdList&& other) noexcept {
    if (this != &other) {
      clear();
      takeFrom(other);
    }
    return *this;
  }
  ~OpIdList() { clear(); }

  bool empty() const { return inPlace() ? false : heap_.ids == nullptr || heap_.ids->empty(); }
  size_t size() const { return inPlace() ? 1 : heap_.ids != nullptr ? heap_.ids->size() : 0; }

  // Ids may be rewritten in place through data(), begin() and operator[]. REQUIRES: a rewrite
  // never turns a counter that is not 0 into 0 (the in-place form would then read as empty).
  types::OpId* data() {
    return inPlace() ? &one_ : heap_.ids != nullptr ? heap_.ids->data() : nullptr;
  }
  const types::OpId* data() const {
    return inPlace() ? &one_ : heap_.ids != nullptr ? heap_.ids->data() : nullptr;
  }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  // REQUIRES: i < size().
  types::OpId& operator[](size_t i) { return data()[i]; }
  const types::OpId& operator[](size_t i) const { return data()[i]; }

  void push_back(types::OpId id) {
    if (!inPlace() && heap_.ids == nullptr && id.counter != 0) {
      one_ = id;
    } else {
      pushSlow(id);
    }
  }
  // Empty again; frees the heap block.
  void clear() {
    if (!inPlace()) delete heap_.ids;
    heap_ = {};
  }
  // Room for `n` ids; a list that may grow past one goes to the heap at once.
  void reserve(size_t n);
  // `n` copies of `id`.
  void assign(size_t n, types::OpId id) {
    if (n == 1 && id.counter != 0 && !onHeap()) {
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
  struct HeapForm {
    uint64_t zero = 0;  // shares its place with one_.counter
    std::vector<types::OpId>* ids = nullptr;
  };

  // Reading one_.counter is sound in either form: the two members begin with the same field.
  bool inPlace() const { return one_.counter != 0; }
  bool onHeap() const { return !inPlace() && heap_.ids != nullptr; }
  // Replaces the contents with `n` ids from `ids`, in place when that form can hold them.
  // REQUIRES: `ids` does not point into this list's heap block.
  void assignRange(const types::OpId* ids, size_t n);
  void pushSlow(types::OpId id);
  void assignSlow(size_t n, types::OpId id);
  void takeFrom(OpIdList& other);
  // Keeps the first `n` ids. REQUIRES: n <= size().
  void truncate(size_t n);
  // The heap form's vector, made with room for `room` ids (the held id moved in) when absent.
  std::vector<types::OpId>& heap(size_t room);

  union {
    types::OpId one_;
    HeapForm heap_;
  };
};

static_assert(sizeof(OpIdList) == 16);

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_OP_ID_LIST_H_
