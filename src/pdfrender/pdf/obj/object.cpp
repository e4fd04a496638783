/*
 * Builds and reads the tagged values of a PDF. Factories pair a kind with a number packed into 64
 * bits or with a type-erased shared pointer, and accessors check the kind before casting back, so
 * both sides must agree on the stored type. Copies share what the pointer refers to. Dict is a
 * flat list that keeps insertion order and is searched from the front.
 */
#include "pdfrender/pdf/obj/object.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tavry::pdfrender::obj {

std::string_view ToString(Kind kind) {
  static constexpr std::string_view kNames[] = {"null", "bool",  "int",  "real",   "string",
                                                "name", "array", "dict", "stream", "ref"};
  // Indexed by the enum value, so the names must stay in the order of Kind.
  return kNames[static_cast<size_t>(kind)];
}

std::string Ref::String() const { return std::to_string(num) + " " + std::to_string(gen) + " R"; }

Object Object::Real(double v) { return Object(Kind::kReal, std::bit_cast<uint64_t>(v)); }

Object Object::String(std::string bytes) {
  Object o(Kind::kString, 0);
  o.p_ = std::make_shared<std::string>(std::move(bytes));
  return o;
}

Object Object::Name(std::string_view text) { return NameShared(Intern(text)); }

Object Object::NameShared(SharedBytes bytes) {
  Object o(Kind::kName, 0);
  // The cast only fits the bytes into the non-const pointer field. They may be shared with other
  // names and must not be written.
  o.p_ = std::const_pointer_cast<std::string>(std::move(bytes));
  return o;
}

Object Object::ArrayOf(std::vector<Object> list) { return ArrayOf(std::span<Object>(list)); }

// Leaves the elements of `items` moved from: they keep their kind but lose their pointer, so
// callers must not read them afterwards.
Object Object::ArrayOf(std::span<Object> items) {
  Object o(Kind::kArray, items.size());
  // An empty array has a null pointer and count 0, which Array() turns into an empty span with
  // true.
  if (items.empty()) return o;
  std::shared_ptr<Object[]> elems = std::make_shared_for_overwrite<Object[]>(items.size());
  std::move(items.begin(), items.end(), elems.get());
  o.p_ = std::move(elems);
  return o;
}

Object Object::DictOf(std::shared_ptr<obj::Dict> dict) {
  Object o(Kind::kDict, 0);
  o.p_ = std::move(dict);
  return o;
}

Object Object::StreamOf(std::shared_ptr<obj::Stream> stream) {
  Object o(Kind::kStream, 0);
  o.p_ = std::move(stream);
  return o;
}

std::pair<int64_t, bool> Object::Int() const {
  if (k_ == Kind::kInt) return {static_cast<int64_t>(n_), true};
  if (k_ == Kind::kReal) {
    // The range test has to precede the cast, since converting a double that does not fit is
    // undefined.
    double v = std::bit_cast<double>(n_);
    // 2^63 is exact as a double; NaN fails both comparisons.
    if (v > -9223372036854775808.0 && v < 9223372036854775808.0) {
      return {static_cast<int64_t>(v), true};
    }
  }
  return {0, false};
}

std::pair<double, bool> Object::Number() const {
  // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
  if (k_ == Kind::kInt) return {static_cast<double>(static_cast<int64_t>(n_)), true};
  if (k_ == Kind::kReal) return {std::bit_cast<double>(n_), true};
  return {0, false};
}

std::pair<std::span<const Object>, bool> Object::Array() const {
  if (k_ != Kind::kArray) return {{}, false};
  return {std::span<const Object>(static_cast<const Object*>(p_.get()), n_), true};
}

std::pair<obj::Dict*, bool> Object::Dict() const {
  if (k_ == Kind::kDict) return {static_cast<obj::Dict*>(p_.get()), true};
  if (k_ == Kind::kStream) return {static_cast<obj::Stream*>(p_.get())->dict.get(), true};
  return {nullptr, false};
}

std::pair<obj::Stream*, bool> Object::Stream() const {
  if (k_ != Kind::kStream) return {nullptr, false};
  return {static_cast<obj::Stream*>(p_.get()), true};
}

std::pair<obj::Ref, bool> Object::Ref() const {
  if (k_ != Kind::kRef) return {{}, false};
  // Undoes the packing of MakeRef: 12 5 R is stored as 12 * 65536 + 5 = 786437, whose upper part
  // is 12 and low 16 bits are 5.
  return {obj::Ref{static_cast<uint32_t>(n_ >> 16), static_cast<uint16_t>(n_ & 0xFFFF)}, true};
}

std::shared_ptr<obj::Dict> Object::SharedDict() const {
  if (k_ == Kind::kDict) return std::static_pointer_cast<obj::Dict>(p_);
  // Shares ownership of the dictionary alone, so it can outlive its stream.
  if (k_ == Kind::kStream) return static_cast<obj::Stream*>(p_.get())->dict;
  return nullptr;
}

std::shared_ptr<obj::Stream> Object::SharedStream() const {
  if (k_ != Kind::kStream) return nullptr;
  return std::static_pointer_cast<obj::Stream>(p_);
}

// Keys of a parsed dictionary are mostly the shared copies of common names, which compare by
// pointer before any byte is looked at.
Object* Dict::MutableFind(std::string_view key, const std::string* shared) {
  for (Entry& e : entries_) {
    if (e.key.get() == shared || *e.key == key) return &e.value;
  }
  return nullptr;
}

// The pointer refers into the entry list and goes stale when a later Set appends and the list
// grows.
const Object* Dict::Find(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (*e.key == key) return &e.value;
  }
  return nullptr;
}

// A missing key and a key whose value is null give the same answer; Has tells them apart.
Object Dict::Get(std::string_view key) const {
  const Object* v = Find(key);
  return v ? *v : Object();
}

void Dict::Set(std::string_view key, Object value) {
  // Without a shared copy to compare, the search goes by bytes. Interning waits until the key is
  // known to be new.
  if (Object* v = MutableFind(key, nullptr)) {
    *v = std::move(value);
    return;
  }
  entries_.push_back({Intern(key), std::move(value)});
}

void Dict::Set(SharedBytes key, Object value) {
  // On a match the stored key and its position stay, and the key passed in is dropped.
  if (Object* v = MutableFind(*key, key.get())) {
    *v = std::move(value);
    return;
  }
  entries_.push_back({std::move(key), std::move(value)});
}

}  // namespace tavry::pdfrender::obj
