#include "pdfrender/pdf/obj/object.h"

#include <bit>
#include <cmath>

namespace tavry::pdfrender::obj {

// An array sets `arr`; a dictionary sets `dict`; a stream sets both `stream` and `dict`, which is
// then the stream's own dictionary.
struct Object::Compound {
  std::vector<Object> arr;
  std::shared_ptr<obj::Dict> dict;
  std::shared_ptr<obj::Stream> stream;
};

std::string_view ToString(Kind kind) {
  static constexpr std::string_view kNames[] = {"null", "bool",  "int",  "real",   "string",
                                                "name", "array", "dict", "stream", "ref"};
  return kNames[static_cast<size_t>(kind)];
}

std::string Ref::String() const { return std::to_string(num) + " " + std::to_string(gen) + " R"; }

Object Object::Real(double v) { return Object(Kind::kReal, std::bit_cast<uint64_t>(v)); }

Object Object::String(std::string bytes) {
  Object o(Kind::kString, 0);
  o.s_ = std::make_shared<const std::string>(std::move(bytes));
  return o;
}

Object Object::Name(std::string_view text) { return NameShared(Intern(text)); }

Object Object::NameShared(SharedBytes bytes) {
  Object o(Kind::kName, 0);
  o.s_ = std::move(bytes);
  return o;
}

Object Object::ArrayOf(std::vector<Object> list) {
  Object o(Kind::kArray, 0);
  o.c_ = std::make_shared<Compound>(Compound{std::move(list), nullptr, nullptr});
  return o;
}

Object Object::DictOf(std::shared_ptr<obj::Dict> dict) {
  Object o(Kind::kDict, 0);
  o.c_ = std::make_shared<Compound>(Compound{{}, std::move(dict), nullptr});
  return o;
}

Object Object::StreamOf(std::shared_ptr<obj::Stream> stream) {
  Object o(Kind::kStream, 0);
  std::shared_ptr<obj::Dict> dict = stream->dict;
  o.c_ = std::make_shared<Compound>(Compound{{}, std::move(dict), std::move(stream)});
  return o;
}

std::pair<int64_t, bool> Object::Int() const {
  if (k_ == Kind::kInt) return {static_cast<int64_t>(n_), true};
  if (k_ == Kind::kReal) {
    double v = std::bit_cast<double>(n_);
    // 2^63 is exact as a double; NaN fails both comparisons.
    if (v > -9223372036854775808.0 && v < 9223372036854775808.0) {
      return {static_cast<int64_t>(v), true};
    }
  }
  return {0, false};
}

std::pair<double, bool> Object::Number() const {
  if (k_ == Kind::kInt) return {static_cast<double>(static_cast<int64_t>(n_)), true};
  if (k_ == Kind::kReal) return {std::bit_cast<double>(n_), true};
  return {0, false};
}

std::pair<std::span<const Object>, bool> Object::Array() const {
  if (k_ != Kind::kArray) return {{}, false};
  return {c_->arr, true};
}

std::pair<obj::Dict*, bool> Object::Dict() const {
  if (k_ != Kind::kDict && k_ != Kind::kStream) return {nullptr, false};
  return {c_->dict.get(), true};
}

std::pair<obj::Stream*, bool> Object::Stream() const {
  if (k_ != Kind::kStream) return {nullptr, false};
  return {c_->stream.get(), true};
}

std::pair<obj::Ref, bool> Object::Ref() const {
  if (k_ != Kind::kRef) return {{}, false};
  return {obj::Ref{static_cast<uint32_t>(n_ >> 16), static_cast<uint16_t>(n_ & 0xFFFF)}, true};
}

std::shared_ptr<obj::Dict> Object::SharedDict() const {
  if (k_ != Kind::kDict && k_ != Kind::kStream) return nullptr;
  return c_->dict;
}

std::shared_ptr<obj::Stream> Object::SharedStream() const {
  if (k_ != Kind::kStream) return nullptr;
  return c_->stream;
}

const Object* Dict::Find(std::string_view key) const {
  for (size_t i = 0; i < keys_.size(); i++) {
    if (*keys_[i] == key) return &vals_[i];
  }
  return nullptr;
}

Object Dict::Get(std::string_view key) const {
  const Object* v = Find(key);
  return v ? *v : Object();
}

void Dict::Set(std::string_view key, Object value) {
  if (const Object* v = Find(key)) {
    *const_cast<Object*>(v) = std::move(value);
    return;
  }
  keys_.push_back(Intern(key));
  vals_.push_back(std::move(value));
}

void Dict::Set(SharedBytes key, Object value) {
  if (const Object* v = Find(*key)) {
    *const_cast<Object*>(v) = std::move(value);
    return;
  }
  keys_.push_back(std::move(key));
  vals_.push_back(std::move(value));
}

}  // namespace tavry::pdfrender::obj
