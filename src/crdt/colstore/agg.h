// Agg, Acc and Run: the small values the column engine passes around.
//
//   Agg a = AggFrom(7);                 // the weight of one item; AggFrom(0) is none
//   Acc sum = a.MulUint(3);             // 21: a running sum of weights
//   Run<uint64_t> r{3, 7};              // three items equal to 7
//
// An Agg is either none or a non-zero unsigned 32-bit value, so it is stored as that value with 0
// meaning none. Acc is an unsigned 64-bit sum: additions and products wrap, the Sub* forms other
// than Sub stop at 0. All are plain values, free to copy and share between threads.
#ifndef TAVRY_CRDT_COLSTORE_AGG_H_
#define TAVRY_CRDT_COLSTORE_AGG_H_

#include <cstdint>
#include <optional>

namespace tavry::crdt::colstore {

class Acc;

class Agg {
 public:
  constexpr Agg() = default;
  // None for 0, else the value.
  static constexpr Agg From(uint32_t v) { return Agg(v); }

  constexpr bool IsSome() const { return val_ != 0; }
  constexpr bool IsNone() const { return val_ == 0; }
  constexpr uint64_t AsUint64() const { return val_; }

  // b when this is none or b is a greater value; ties keep this; none never wins over a value.
  constexpr Agg Maximize(Agg b) const {
    return IsNone() || (b.IsSome() && val_ < b.val_) ? b : *this;
  }
  constexpr Agg Minimize(Agg b) const {
    return IsNone() || (b.IsSome() && b.val_ < val_) ? b : *this;
  }
  // False when either side is none.
  constexpr bool Less(Agg b) const { return IsSome() && b.IsSome() && val_ < b.val_; }
  constexpr bool Greater(Agg b) const { return IsSome() && b.IsSome() && val_ > b.val_; }
  constexpr bool Equal(Agg b) const { return val_ == b.val_; }
  // None unless both are values; else the 32-bit wrapping difference (none when equal).
  constexpr Agg Sub(Agg b) const {
    return IsSome() && b.IsSome() ? Agg(static_cast<uint32_t>(val_ - b.val_)) : Agg();
  }
  // n items of this weight, on 64 bits (wrapping); 0 for none.
  constexpr Acc MulUint(int64_t n) const;

  friend constexpr bool operator==(Agg a, Agg b) { return a.val_ == b.val_; }

 private:
  explicit constexpr Agg(uint32_t v) : val_(v) {}
  uint32_t val_ = 0;
};

constexpr Agg AggFrom(uint32_t v) { return Agg::From(v); }
// The low 32 bits, with no range check: 2^32 gives none and 2^32 + 5 gives 5.
constexpr Agg AggFromUint64(uint64_t v) { return Agg::From(static_cast<uint32_t>(v)); }
// The value when it lies in 1..4294967295, else none.
constexpr Agg AggFromInt64(int64_t v) {
  return v >= 1 && v <= 0xffffffffLL ? Agg::From(static_cast<uint32_t>(v)) : Agg();
}

class Acc {
 public:
  constexpr Acc() = default;
  explicit constexpr Acc(uint64_t v) : val_(v) {}

  constexpr uint64_t Val() const { return val_; }
  constexpr bool IsZero() const { return val_ == 0; }

  constexpr Acc Add(Acc y) const { return Acc(val_ + y.val_); }
  constexpr Acc AddAgg(Agg g) const { return Acc(val_ + g.AsUint64()); }
  constexpr Acc Sub(Acc y) const { return Acc(val_ - y.val_); }
  constexpr Acc SubSaturating(Acc y) const { return Acc(y.val_ > val_ ? 0 : val_ - y.val_); }
  constexpr Acc SubUint(int64_t n) const { return SubSaturating(Acc(static_cast<uint64_t>(n))); }
  constexpr void AddAssign(Acc y) { val_ += y.val_; }
  constexpr void AddAssignAgg(Agg g) { val_ += g.AsUint64(); }
  constexpr void SubAssign(Acc y) { *this = SubSaturating(y); }
  constexpr Acc MulUint(int64_t n) const { return Acc(val_ * static_cast<uint64_t>(n)); }
  // Whole items of weight g that the sum covers; 0 for none.
  constexpr int64_t DivAgg(Agg g) const {
    return g.IsNone() ? 0 : static_cast<int64_t>(val_ / g.AsUint64());
  }
  constexpr bool Less(Acc y) const { return val_ < y.val_; }
  constexpr bool LessEqual(Acc y) const { return val_ <= y.val_; }
  constexpr bool Equal(Acc y) const { return val_ == y.val_; }

  friend constexpr bool operator==(Acc a, Acc b) { return a.val_ == b.val_; }

 private:
  uint64_t val_ = 0;
};

constexpr Acc Agg::MulUint(int64_t n) const {
  return Acc(uint64_t{val_} * static_cast<uint64_t>(n));
}

// `count` items equal to `value`; a run of nulls has no value.
template <typename T>
struct Run {
  int64_t count = 0;
  std::optional<T> value;

  bool IsNull() const { return !value.has_value(); }
  // The run less one item; nothing when it holds one item or fewer.
  std::optional<Run> Pop() const { return PopN(1); }
  std::optional<Run> PopN(int64_t n) const {
    if (count <= n) return std::nullopt;
    return Run{count - n, value};
  }
};

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_AGG_H_
