// The value types of the PDF reader: Object (one PDF value of any kind), Ref (an indirect
// reference), Dict (a dictionary that keeps its keys in file order) and Stream (a stream's
// dictionary and where its data lies).
//
//   Object o = ...;
//   if (auto [n, ok] = o.Int(); ok) use(n);
//   auto [d, is_dict] = o.Dict();
//   Object len = d->Get("Length");          // null when absent, also on a null d
//
// Every accessor is total: one of the wrong kind gives the documented answer instead of failing,
// and callers throughout the renderer rely on those exact answers.
//
// Ownership: an Object is a small value copied freely; the array, Dict and Stream behind it are
// shared by every copy. Objects handed out by the file layer are read by many threads at once and
// are never changed once handed out.
#ifndef TAVRY_PDFRENDER_PDF_OBJ_OBJECT_H_
#define TAVRY_PDFRENDER_PDF_OBJ_OBJECT_H_

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::pdfrender::obj {

enum class Kind : uint8_t {
  kNull = 0,  // also the default Object
  kBool = 1,
  kInt = 2,
  kReal = 3,
  kString = 4,  // literal or hexadecimal; bytes, not text
  kName = 5,
  kArray = 6,
  kDict = 7,
  kStream = 8,
  kRef = 9,
};

// "null", "bool", "int", "real", "string", "name", "array", "dict", "stream" or "ref".
// REQUIRES: one of the ten kinds.
std::string_view ToString(Kind kind);

struct Ref {
  uint32_t num = 0;
  uint16_t gen = 0;

  // "12 0 R".
  std::string String() const;
  friend bool operator==(Ref a, Ref b) = default;
  friend auto operator<=>(Ref a, Ref b) = default;
  template <typename H>
  friend H AbslHashValue(H h, Ref r) {
    return H::combine(std::move(h), r.num, r.gen);
  }
};

// The bytes of a string or name. Common names point at one shared copy without a count (see
// Intern), so copying one costs no atomic operation.
using SharedBytes = std::shared_ptr<const std::string>;

class Dict;
struct Stream;

class Object {
 public:
  Object() = default;  // null

  static Object Bool(bool v) { return Object(Kind::kBool, v ? 1 : 0); }
  static Object Int(int64_t v) { return Object(Kind::kInt, static_cast<uint64_t>(v)); }
  static Object Real(double v);
  static Object String(std::string bytes);
  // A name holding `text`, the shared copy when it is a common name.
  static Object Name(std::string_view text);
  static Object NameShared(SharedBytes bytes);
  // REQUIRES: num < 2^32 (the parser never makes a larger one).
  static Object MakeRef(uint64_t num, uint16_t gen) { return Object(Kind::kRef, num << 16 | gen); }
  static Object ArrayOf(std::vector<Object> list);
  // An array of `items`, moved out of them.
  static Object ArrayOf(std::span<Object> items);
  static Object DictOf(std::shared_ptr<obj::Dict> dict);
  static Object StreamOf(std::shared_ptr<obj::Stream> stream);

  Kind kind() const { return k_; }
  bool IsNull() const { return k_ == Kind::kNull; }
  // The first result is computed from the number field whatever the kind (0 for an array).
  std::pair<bool, bool> Bool() const { return {k_ != Kind::kArray && n_ != 0, k_ == Kind::kBool}; }
  // An integer, or a real strictly between -2^63 and 2^63 truncated toward zero; else (0, false).
  std::pair<int64_t, bool> Int() const;
  std::pair<double, bool> Number() const;
  // The bytes whatever the kind (empty for kinds without bytes); true only for a name.
  std::pair<std::string_view, bool> Name() const { return {Bytes(), k_ == Kind::kName}; }
  // Likewise; true only for a string.
  std::pair<std::string_view, bool> Str() const { return {Bytes(), k_ == Kind::kString}; }
  std::pair<std::span<const Object>, bool> Array() const;
  // The dictionary of a dict or of a stream; (null, false) for any other kind.
  std::pair<obj::Dict*, bool> Dict() const;
  std::pair<obj::Stream*, bool> Stream() const;
  std::pair<obj::Ref, bool> Ref() const;

  // The dictionary and stream as owning pointers, for holders that outlive this object (null
  // for other kinds).
  std::shared_ptr<obj::Dict> SharedDict() const;
  std::shared_ptr<obj::Stream> SharedStream() const;

 private:
  Object(Kind k, uint64_t n) : k_(k), n_(n) {}
  std::string_view Bytes() const {
    if (k_ != Kind::kString && k_ != Kind::kName) return {};
    return *static_cast<const std::string*>(p_.get());
  }

  Kind k_ = Kind::kNull;
  // Bool: 1 or 0. Int: the value in two's complement. Real: the IEEE 754 bits. Ref: the object
  // number in bits 16 to 47 and the generation in bits 0 to 15. Array: the number of elements.
  // Otherwise 0.
  uint64_t n_ = 0;
  // By kind: the bytes (a std::string) of a string or name, the elements (an Object[] of n_) of
  // an array, null for an empty one, the Dict of a dictionary, the Stream of a stream (whose
  // dictionary is its own); else null. One pointer for all keeps an Object at four words and a
  // container at one allocation.
  std::shared_ptr<void> p_;
};

// Keys are decoded names without the slash, kept in the order they were added (file order for a
// parsed dictionary) and compared byte for byte; lookups search from the front.
class Dict {
 public:
  Dict() = default;
  explicit Dict(size_t capacity) { entries_.reserve(capacity); }

  size_t Len() const { return entries_.size(); }
  // The value of the first equal key; null when there is none.
  Object Get(std::string_view key) const;
  const Object* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Replaces the first equal key's value in place, else appends the key last.
  void Set(std::string_view key, Object value);
  void Set(SharedBytes key, Object value);
  // REQUIRES: i < Len().
  std::pair<std::string_view, const Object&> At(size_t i) const {
    return {*entries_[i].key, entries_[i].value};
  }

 private:
  struct Entry {
    SharedBytes key;
    Object value;
  };
  Object* MutableFind(std::string_view key, const std::string* shared);

  std::vector<Entry> entries_;
};

// Null-safe forms of the Dict operations for an absent dictionary: Len 0, Get null, Has false.
inline size_t Len(const Dict* d) { return d ? d->Len() : 0; }
inline Object Get(const Dict* d, std::string_view key) { return d ? d->Get(key) : Object(); }
inline bool Has(const Dict* d, std::string_view key) { return d && d->Has(key); }

struct Stream {
  std::shared_ptr<obj::Dict> dict;
  int64_t offset = 0;   // of the first data byte within the file's bytes
  int64_t length = -1;  // number of data bytes; -1 until the file layer knows it
  // The bytes of a stream that carries its own data; empty for a stream read from a file, whose
  // bytes are the file's from `offset` for `length`.
  std::string data;
  obj::Ref ref;  // the stream's own object number and generation, for decryption
};

// The shared copy of `bytes` when they are one of the common names, else a new copy.
SharedBytes Intern(std::string_view bytes);

}  // namespace tavry::pdfrender::obj

#endif  // TAVRY_PDFRENDER_PDF_OBJ_OBJECT_H_
