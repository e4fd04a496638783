// SlabWriter: collects the runs of a column as actions and turns them into bytes, either one
// continuous encoding (Write) or slabs cut by byte width (Finish).
//
//   SlabWriter<uint64_t> w(PackerOf<UInt64Packer>(), 64, /*locked=*/false);
//   w.FlushLitRun(values);              // literal values, joined into one literal run
//   w.FlushNull(3);                     // 00 03
//   std::vector<Slab> slabs = w.Finish();
//
// Byte formats are those of crdt/encoding/runs.h. Nothing is encoded before Write or
// Finish: widths are computed arithmetically, so slab breaks and literal-run headers are settled
// first. A slab closes when its width reaches `max` (unless locked), never inside an action; a
// literal run cut by a break gets a header per slab; a boolean slab always starts with a false
// run. Copy actions borrow their source bytes, which must stay unchanged until Write or Finish;
// values are copied. Not thread-safe. The boolean writer takes only FlushBoolRun, Copy and
// ManualSlabBreak (the packer throws for values).
#ifndef TAVRY_CRDT_COLSTORE_SLAB_WRITER_H_
#define TAVRY_CRDT_COLSTORE_SLAB_WRITER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "crdt/colstore/packer.h"
#include "crdt/colstore/slab.h"
#include "crdt/encoding/leb128.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::colstore {

template <typename T>
class SlabWriter {
 public:
  SlabWriter(Packer<T> packer, int64_t max, bool locked)
      : packer_(packer), max_(max), locked_(locked) {
    // A slab's worth of one-byte values at once: the writer of a splice then never grows.
    actions_.reserve(kActionsAtOnce);
    actions_.emplace_back();
  }
  SlabWriter(const SlabWriter&) = delete;
  SlabWriter& operator=(const SlabWriter&) = delete;

  void FlushNull(int64_t count) {
    Action a{.kind = kNullRun, .count = count};
    push(count, 1 + encoding::ULEBSize(static_cast<uint64_t>(count)), std::move(a));
  }
  void FlushLitRun(std::span<const T> values) {
    for (const T& v : values) {
      Action a{.kind = kLitValue, .value = v};
      pushLit(1, 1, std::move(a));
    }
  }
  void FlushRun(int64_t count, const T& value) {
    int64_t width = encoding::SLEBSize(count) + packer_.Width(value);
    push(count, width, Action{.kind = kRun, .value = value, .count = count});
  }
  void FlushBoolRun(int64_t count, bool value) {
    push(count, encoding::ULEBSize(static_cast<uint64_t>(count)),
         Action{.kind = kBoolRun, .count = count, .bool_val = value});
  }
  // Raw bytes: every byte one item.
  void FlushBytes(const Bytes& bytes) {
    int64_t n = static_cast<int64_t>(bytes.size());
    push(n, n, Action{.kind = kBytes, .value = bytes});
  }
  // source[start, end), already encoded: `items` items with running sum `acc`, of which the first
  // `lit_items` continue a literal run whose header lies before start. `first_bool` is the value
  // of a boolean stretch's first run, when known.
  void Copy(ByteView source, int64_t start, int64_t end, int64_t lit_items, int64_t items, Acc acc,
            std::optional<bool> first_bool = std::nullopt) {
    if (start >= end) return;
    Action a{.kind = kCopy,
             .source = source,
             .start = start,
             .end = end,
             .count = items,
             .copy_acc = acc,
             .copy_bool = static_cast<int8_t>(first_bool ? (*first_bool ? 1 : 0) : -1)};
    if (lit_items >= 1) {
      pushLit(lit_items, items, std::move(a));
    } else {
      push(items, end - start, std::move(a));
    }
  }
  // Closes the slab being written when it holds anything; true when it did.
  bool ManualSlabBreak() {
    if (width_ < 1) return false;
    closeSlab();
    return true;
  }
  void SetAbs(int64_t abs) { abs_ = abs; }
  void SetInitAbs(int64_t abs) { init_abs_ = abs; }
  bool IsEmpty() const { return actions_.size() == 1; }
  int64_t AbsValue() const { return abs_; }

  // Appends the bytes of every action: the whole encoding, no trace of slabs.
  void Write(Bytes& out);
  // The slabs, with min and max left unset. Ends the writer's use.
  std::vector<Slab> Finish();

 private:
  enum Kind : uint8_t {
    kEmpty,
    kSlabBreak,
    kLitValue,
    kCopy,
    kLitHeader,
    kBoolRun,
    kRun,
    kNullRun,
    kBytes
  };
  struct Action {
    Kind kind = kEmpty;
    T value{};
    ByteView source{};
    int64_t start = 0;
    int64_t end = 0;
    int64_t count = 0;
    Acc copy_acc{};
    int8_t copy_bool = -1;
    bool bool_val = false;
    int64_t slab_len = 0;
    Acc slab_acc{};
    int64_t slab_abs = 0;
    int64_t slab_width = 0;
  };

  static int64_t headerWidth(int64_t n) { return n == 0 ? 0 : encoding::SLEBSize(-n); }
  int64_t copyWidth(const Action& a) const { return a.kind == kCopy ? a.end - a.start : 0; }
  Acc actionAcc(const Action& a) const;
  int64_t actionAbs(const Action& a) const;
  void writeAction(const Action& a, Bytes& out) const;

  void push(int64_t items, int64_t width, Action&& a);
  void pushLit(int64_t lit_items, int64_t items, Action&& a);
  void closeLit();
  void closeSlab();
  void checkMax() {
    if (width_ >= max_ && !locked_) closeSlab();
  }
  void checkCopyOverflow(int64_t n) {
    if (width_ + n > max_ && width_ >= 1 && !locked_) closeSlab();
  }
  void checkBoolState(const Action& a) {
    if (width_ != 0) return;
    if ((a.kind == kBoolRun && a.bool_val) || (a.kind == kCopy && a.copy_bool == 1)) {
      FlushBoolRun(0, false);
    }
  }

  static constexpr size_t kActionsAtOnce = 72;

  Packer<T> packer_;
  std::vector<Action> actions_;
  int64_t width_ = 0;
  int64_t items_ = 0;
  Acc acc_;
  int64_t abs_ = 0;
  int64_t init_abs_ = 0;
  int64_t lit_items_ = 0;
  size_t lit_head_ = 0;
  size_t slab_head_ = 0;
  int64_t num_slabs_ = 0;
  int64_t max_;
  bool locked_;
};

// ---- implementation ----

template <typename T>
Acc SlabWriter<T>::actionAcc(const Action& a) const {
  switch (a.kind) {
    case kLitValue:
      return Acc(packer_.ItemAgg(a.value).AsUint64());
    case kCopy:
      return a.copy_acc;
    case kBoolRun:
      return a.bool_val ? Acc(static_cast<uint64_t>(a.count)) : Acc();
    case kRun:
      return packer_.ItemAgg(a.value).MulUint(a.count);
    default:
      return Acc();
  }
}

template <typename T>
int64_t SlabWriter<T>::actionAbs(const Action& a) const {
  // Only the signed packer has a non-zero Abs; sums wrap.
  if (a.kind == kLitValue) return packer_.Abs(a.value);
  if (a.kind == kRun) {
    return static_cast<int64_t>(static_cast<uint64_t>(packer_.Abs(a.value)) *
                                static_cast<uint64_t>(a.count));
  }
  return 0;
}

template <typename T>
void SlabWriter<T>::writeAction(const Action& a, Bytes& out) const {
  switch (a.kind) {
    case kLitValue:
      packer_.Pack(a.value, out);
      break;
    case kCopy:
      out.insert(out.end(), a.source.begin() + a.start, a.source.begin() + a.end);
      break;
    case kLitHeader:
      encoding::AppendLiteralHeader(out, static_cast<uint64_t>(a.count));
      break;
    case kBoolRun:
      encoding::AppendBoolRun(out, static_cast<uint64_t>(a.count));
      break;
    case kRun:
      encoding::AppendRepeatHeader(out, static_cast<uint64_t>(a.count));
      packer_.Pack(a.value, out);
      break;
    case kNullRun:
      encoding::AppendNullRun(out, static_cast<uint64_t>(a.count));
      break;
    case kBytes:
      if constexpr (std::is_same_v<T, Bytes>) out.insert(out.end(), a.value.begin(), a.value.end());
      break;
    default:
      break;
  }
}

template <typename T>
void SlabWriter<T>::push(int64_t items, int64_t width, Action&& a) {
  if (width == 0) return;
  checkCopyOverflow(copyWidth(a));
  checkBoolState(a);
  abs_ = static_cast<int64_t>(static_cast<uint64_t>(abs_) + static_cast<uint64_t>(actionAbs(a)));
  acc_.AddAssign(actionAcc(a));
  width_ += width;
  items_ += items;
  closeLit();
  actions_.push_back(std::move(a));
  checkMax();
}

template <typename T>
void SlabWriter<T>::pushLit(int64_t lit_items, int64_t items, Action&& a) {
  int64_t width = a.kind == kLitValue ? packer_.Width(a.value) : a.end - a.start;
  if (width == 0) return;
  checkCopyOverflow(copyWidth(a));
  width += headerWidth(lit_items_ + lit_items) - headerWidth(lit_items_);
  abs_ = static_cast<int64_t>(static_cast<uint64_t>(abs_) + static_cast<uint64_t>(actionAbs(a)));
  acc_.AddAssign(actionAcc(a));
  width_ += width;
  items_ += items;
  if (lit_items_ == 0) {
    lit_head_ = actions_.size();
    actions_.push_back(Action{.kind = kLitHeader});
  }
  lit_items_ += lit_items;
  actions_.push_back(std::move(a));
  if (lit_items < items) closeLit();
  checkMax();
}

template <typename T>
void SlabWriter<T>::closeLit() {
  if (lit_items_ <= 0) return;
  actions_[lit_head_] = Action{.kind = kLitHeader, .count = lit_items_};
  lit_items_ = 0;
}

template <typename T>
void SlabWriter<T>::closeSlab() {
  closeLit();
  actions_[slab_head_] = Action{.kind = kSlabBreak,
                                .slab_len = items_,
                                .slab_acc = acc_,
                                .slab_abs = abs_,
                                .slab_width = width_};
  num_slabs_++;
  slab_head_ = actions_.size();
  actions_.emplace_back();
  width_ = 0;
  items_ = 0;
  acc_ = Acc();
}

template <typename T>
void SlabWriter<T>::Write(Bytes& out) {
  closeLit();
  for (const Action& a : actions_) writeAction(a, out);
}

template <typename T>
std::vector<Slab> SlabWriter<T>::Finish() {
  closeLit();
  if (items_ > 0) closeSlab();
  std::vector<Slab> slabs;
  if (num_slabs_ == 0) return slabs;
  actions_.resize(slab_head_);
  // One buffer holds every slab's bytes; the slabs share it.
  int64_t total = 0;
  for (const Action& a : actions_) {
    if (a.kind == kSlabBreak) total += a.slab_width;
  }
  auto buf = std::make_shared<Bytes>();
  buf->reserve(static_cast<size_t>(total));
  struct Head {
    size_t at;
    const Action* action;
  };
  std::vector<Head> heads;
  heads.reserve(static_cast<size_t>(num_slabs_));
  for (const Action& a : actions_) {
    if (a.kind == kSlabBreak) {
      heads.push_back({buf->size(), &a});
      continue;
    }
    writeAction(a, *buf);
  }
  slabs.reserve(heads.size());
  int64_t abs = init_abs_;
  for (size_t i = 0; i < heads.size(); i++) {
    size_t end = i + 1 < heads.size() ? heads[i + 1].at : buf->size();
    ByteView data(buf->data() + heads[i].at, end - heads[i].at);
    const Action& h = *heads[i].action;
    slabs.emplace_back(buf, data, h.slab_len, h.slab_acc, abs);
    abs = h.slab_abs;
  }
  return slabs;
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_SLAB_WRITER_H_
