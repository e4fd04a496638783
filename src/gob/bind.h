// C++ records bound to the codec. A record declares once, as a table, its peer's type name and
// each field's name beside the member that holds it; the codec's Type and both conversions come
// from that table, so a record's wire form is written down in one place.
//
//   struct PokeReq {
//     Rendezvous rendezvous{};
//     DeviceID device{};
//     static const gob::Record<PokeReq>& Gob();
//   };
//   const gob::Record<PokeReq>& PokeReq::Gob() {
//     static const gob::Record<PokeReq> record("PokeReq", "cloudproto.PokeReq",
//         gob::Bind("Rendezvous", &PokeReq::rendezvous), gob::Bind("Device", &PokeReq::device));
//     return record;
//   }
//   base::Result<std::string> body = gob::EncodeRecord(req);
//
// A member travels by its C++ type: bool; int64_t (Go's int and int64, which travel alike);
// uint8_t to uint64_t; double (float64); std::string (a Go string); Bytes (a Go []byte);
// std::array<uint8_t, N>
// ([N]byte); a named byte array (below); std::vector (a slice); std::map (a map); another record;
// std::optional of a record (a pointer to a struct, left out when absent).
//
// Members must be bound in the order they are declared, each once: a record whose table breaks
// that throws base::Panic when its table is built, so that two members of one type cannot be
// swapped unnoticed.
//
// Thread safety: a Record is immutable once built; function-local statics make it safe to build
// from any thread.
#ifndef TAVRY_GOB_BIND_H_
#define TAVRY_GOB_BIND_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "base/result.h"
#include "base/secret.h"
#include "gob/decoder.h"
#include "gob/encoder.h"
#include "gob/type.h"

namespace tavry::gob {

using Bytes = std::vector<uint8_t>;

// A named byte array, as Go's `type NoteID [16]byte`: a struct deriving from the array that
// names itself.
//
//   struct NoteID : std::array<uint8_t, 16> {
//     static constexpr std::string_view kGoName = "NoteID";
//     static constexpr std::string_view kGoSpelling = "cloudproto.NoteID";
//   };
template <typename T>
concept NamedByteArray = requires {
  { T::kGoName } -> std::convertible_to<std::string_view>;
  { T::kGoSpelling } -> std::convertible_to<std::string_view>;
}
&&std::is_base_of_v<std::array<uint8_t, sizeof(T)>, T>;

template <typename R>
class Record;

template <typename T>
concept GobRecord = requires {
  { T::Gob() } -> std::same_as<const Record<T>&>;
};

// How one C++ type travels: GobType() gives its Type (one object per type, as the encoder tells
// types apart by address), Put fills a fresh Value from it, Take moves a Value that fits GobType()
// (as the decoder guarantees) into it.
template <typename T>
struct Wire;

template <>
struct Wire<bool> {
  static const Type& GobType() { return BoolType(); }
  static void Put(bool v, Value& out) { out.b = v; }
  static void Take(Value&& in, bool& v) { v = in.b; }
};

template <>
struct Wire<int64_t> {
  static const Type& GobType() { return IntType(); }
  static void Put(int64_t v, Value& out) { out.i = v; }
  static void Take(Value&& in, int64_t& v) { v = in.i; }
};

// Go sends a float's bits with their bytes reversed, so that small whole numbers are short.
template <>
struct Wire<double> {
  static const Type& GobType() { return FloatType(); }
  static void Put(double v, Value& out) { out.u = ReverseBytes(std::bit_cast<uint64_t>(v)); }
  static void Take(Value&& in, double& v) { v = std::bit_cast<double>(ReverseBytes(in.u)); }
  static uint64_t ReverseBytes(uint64_t x) {
    uint64_t r = 0;
    for (int k = 0; k < 8; ++k, x >>= 8) r = (r << 8) | (x & 0xff);
    return r;
  }
};

template <typename U>
requires std::is_unsigned_v<U> &&(!std::is_same_v<U, bool>)struct Wire<U> {
  static const Type& GobType() { return UintType(8 * sizeof(U)); }
  static void Put(U v, Value& out) { out.u = v; }
  static void Take(Value&& in, U& v) { v = static_cast<U>(in.u); }
};

template <>
struct Wire<std::string> {
  static const Type& GobType() { return StringType(); }
  static void Put(const std::string& v, Value& out) { out.s = v; }
  static void Take(Value&& in, std::string& v) { v = std::move(in.s); }
};

template <>
struct Wire<Bytes> {
  static const Type& GobType() { return BytesType(); }
  static void Put(const Bytes& v, Value& out) { out.s.assign(v.begin(), v.end()); }
  static void Take(Value&& in, Bytes& v) { v.assign(in.s.begin(), in.s.end()); }
};

// Byte arrays, named or not.
template <typename A>
struct ByteArrayWire {
  static void Put(const A& v, Value& out) { out.s.assign(v.begin(), v.end()); }
  static void Take(Value&& in, A& v) {
    if (in.s.size() == v.size()) std::copy(in.s.begin(), in.s.end(), v.begin());
  }
};

template <size_t N>
struct Wire<std::array<uint8_t, N>> : ByteArrayWire<std::array<uint8_t, N>> {
  static const Type& GobType() {
    static const Type type = ByteArrayType("", "[" + std::to_string(N) + "]uint8", N);
    return type;
  }
};

// A secret array travels as the plain array of its size.
template <size_t N>
struct Wire<base::SecretArray<N>> {
  static const Type& GobType() { return Wire<std::array<uint8_t, N>>::GobType(); }
  static void Put(const base::SecretArray<N>& v, Value& out) { out.s.assign(v.begin(), v.end()); }
  static void Take(Value&& in, base::SecretArray<N>& v) {
    if (in.s.size() == N) std::copy(in.s.begin(), in.s.end(), v.data());
  }
};

// Outside the constrained specialisation below, whose function-local statics g++ 12 keeps one per
// translation unit, where the encoder needs one Type object per type.
template <typename A>
const Type& NamedByteArrayType() {
  static const Type type =
      ByteArrayType(std::string(A::kGoName), std::string(A::kGoSpelling), sizeof(A));
  return type;
}

template <NamedByteArray A>
struct Wire<A> : ByteArrayWire<A> {
  static const Type& GobType() { return NamedByteArrayType<A>(); }
};

template <typename T>
struct Wire<std::vector<T>> {
  static const Type& GobType() {
    static const Type type = SliceType(Wire<T>::GobType());
    return type;
  }
  static void Put(const std::vector<T>& v, Value& out) {
    out.items.resize(v.size());
    for (size_t k = 0; k < v.size(); ++k) Wire<T>::Put(v[k], out.items[k]);
  }
  static void Take(Value&& in, std::vector<T>& v) {
    v.clear();
    v.resize(in.items.size());
    for (size_t k = 0; k < v.size(); ++k) Wire<T>::Take(std::move(in.items[k]), v[k]);
  }
};

// A map goes out in key order; of keys that come twice the last is kept, as a Go peer keeps it.
template <typename K, typename V>
struct Wire<std::map<K, V>> {
  static const Type& GobType() {
    static const Type type = MapType(Wire<K>::GobType(), Wire<V>::GobType());
    return type;
  }
  static void Put(const std::map<K, V>& v, Value& out) {
    out.items.resize(2 * v.size());
    size_t k = 0;
    for (const auto& [key, value] : v) {
      Wire<K>::Put(key, out.items[k++]);
      Wire<V>::Put(value, out.items[k++]);
    }
  }
  static void Take(Value&& in, std::map<K, V>& v) {
    v.clear();
    for (size_t k = 0; k + 1 < in.items.size(); k += 2) {
      K key{};
      Wire<K>::Take(std::move(in.items[k]), key);
      V value{};
      Wire<V>::Take(std::move(in.items[k + 1]), value);
      v.insert_or_assign(std::move(key), std::move(value));
    }
  }
};

template <GobRecord R>
struct Wire<R> {
  static const Type& GobType() { return R::Gob().type(); }
  static void Put(const R& v, Value& out) { out = R::Gob().ToValue(v); }
  static void Take(Value&& in, R& v) { v = R::Gob().FromValue(std::move(in)); }
};

template <GobRecord R>
struct Wire<std::optional<R>> {
  static const Type& GobType() { return R::Gob().type(); }
  static void Put(const std::optional<R>& v, Value& out) {
    if (v.has_value()) {
      Wire<R>::Put(*v, out);
    } else {
      out.present = false;
    }
  }
  static void Take(Value&& in, std::optional<R>& v) {
    if (in.present) {
      v = R::Gob().FromValue(std::move(in));
    } else {
      v.reset();
    }
  }
};

// Any other optional member (a pointer to it on a Go peer): left out when absent.
template <typename T>
requires(!GobRecord<T>) struct Wire<std::optional<T>> {
  static const Type& GobType() { return Wire<T>::GobType(); }
  static void Put(const std::optional<T>& v, Value& out) {
    if (v.has_value()) {
      Wire<T>::Put(*v, out);
    } else {
      out.present = false;
    }
  }
  static void Take(Value&& in, std::optional<T>& v) {
    if (in.present) {
      v.emplace();
      Wire<T>::Take(std::move(in), *v);
    } else {
      v.reset();
    }
  }
};

// A record bound by a table that lives outside it (for records of other packages):
//   template <> struct Wire<Other> : TableWire<Other, &OtherTable> {};
template <typename R, const Record<R>& (*kTable)()>
struct TableWire {
  static const Type& GobType() { return kTable().type(); }
  static void Put(const R& v, Value& out) { out = kTable().ToValue(v); }
  static void Take(Value&& in, R& v) { v = kTable().FromValue(std::move(in)); }
};

template <typename M>
struct IsOptional : std::false_type {};
template <typename M>
struct IsOptional<std::optional<M>> : std::true_type {};

template <typename R, typename M>
struct Binding {
  std::string_view name;
  M R::*member;
};

template <typename R, typename M>
Binding<R, M> Bind(std::string_view name, M R::*member) {
  return {name, member};
}

template <typename R>
class Record {
 public:
  template <typename... M>
  Record(std::string name, std::string spelling, Binding<R, M>... bindings) {
    type_.kind = Kind::kStruct;
    type_.name = std::move(name);
    type_.spelling = std::move(spelling);
    (Add(bindings), ...);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const Type& type() const { return type_; }

  Value ToValue(const R& record) const {
    Value value;
    value.items.resize(slots_.size());
    for (size_t k = 0; k < slots_.size(); ++k) slots_[k]->Put(record, value.items[k]);
    return value;
  }

  // `value` must fit type(), as what Decode returns does.
  R FromValue(Value value) const {
    R record{};
    for (size_t k = 0; k < slots_.size() && k < value.items.size(); ++k) {
      slots_[k]->Take(std::move(value.items[k]), record);
    }
    return record;
  }

 private:
  struct Slot {
    virtual ~Slot() = default;
    virtual void Put(const R& record, Value& out) const = 0;
    virtual void Take(Value&& in, R& record) const = 0;
  };

  template <typename M>
  struct MemberSlot : Slot {
    explicit MemberSlot(M R::*m) : member(m) {}
    void Put(const R& record, Value& out) const override { Wire<M>::Put(record.*member, out); }
    void Take(Value&& in, R& record) const override {
      Wire<M>::Take(std::move(in), record.*member);
    }
    M R::*member;
  };

  template <typename M>
  void Add(Binding<R, M> binding) {
    static const R probe{};
    auto offset = reinterpret_cast<const char*>(&(probe.*binding.member)) -
                  reinterpret_cast<const char*>(&probe);
    if (!slots_.empty() && offset <= last_offset_) {
      throw base::Panic("gob: the members of " + type_.name +
                        " are not bound once each in their order (at " + std::string(binding.name) +
                        ")");
    }
    last_offset_ = offset;
    type_.fields.push_back({std::string(binding.name), &Wire<M>::GobType(), IsOptional<M>::value});
    slots_.push_back(std::make_unique<MemberSlot<M>>(binding.member));
  }

  Type type_;
  std::vector<std::unique_ptr<const Slot>> slots_;
  std::ptrdiff_t last_offset_ = 0;
};

// Encode and Decode of a bound record; the failures are theirs.
template <GobRecord R>
base::Result<std::string> EncodeRecord(const R& record) {
  return Encode(R::Gob().type(), R::Gob().ToValue(record));
}

template <GobRecord R>
base::Result<R> DecodeRecord(std::string_view body) {
  TAVRY_ASSIGN_OR_RETURN(Value value, Decode(body, R::Gob().type()));
  return R::Gob().FromValue(std::move(value));
}

}  // namespace tavry::gob

#endif  // TAVRY_GOB_BIND_H_
