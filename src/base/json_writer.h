// The one JSON writer for files and signed bodies whose bytes must be exact.
//
// It writes as the formats expect: compact, or indented with a given unit per level ("key": value,
// empty objects and arrays stay "{}" and "[]"); fields in the order the caller writes them; map
// keys sorted in byte order; `<` `>` `&` U+2028 U+2029 escaped as \u003c style; each invalid UTF-8
// byte as \ufffd; numbers in their shortest form (1, not 1.0; 1e+21, 1e-7); bytes as standard
// base64.
//
//   JsonWriter w;                         // JsonWriter w("  ") for two-space indentation
//   w.BeginObject();
//   w.Field("kind", "heading").Field("start", 3);
//   w.FieldUnlessEmpty("heading", text);  // left out when empty, zero or false
//   w.EndObject();
//   std::string out = w.Finish().value(); // {"kind":"heading","start":3}
//
// A record type joins in by declaring `void WriteJson(base::JsonWriter&, const T&)` beside itself
// (found by argument-dependent lookup); vectors, optionals and maps of such records then write
// themselves. A vector writes as an array, also when empty; an absent list is a std::optional
// without value, or NullIfEmpty(v), and writes `null`.
//
// Thread safety: a writer is used by one thread at a time.
#ifndef TAVRY_BASE_JSON_WRITER_H_
#define TAVRY_BASE_JSON_WRITER_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavry::base {

// Identity of the failure of a writer that was handed an infinity or NaN (the text is
// "json: unsupported value: <value>").
inline const Error ErrJsonUnsupportedValue = Error::New("json: unsupported value");

// A list written as `null` when it has no element.
template <typename T>
struct NullIfEmptyList {
  const std::vector<T>& list;
};
template <typename T>
NullIfEmptyList<T> NullIfEmpty(const std::vector<T>& list) {
  return {list};
}

// Bytes to be written as a base64 string.
struct JsonBytes {
  std::span<const uint8_t> bytes;
};

class JsonWriter {
 public:
  // `indent` empty: compact output; else the unit written once per level of nesting.
  explicit JsonWriter(std::string indent = "") : indent_(std::move(indent)) {}

  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();

  // The key of the next value inside an object.
  JsonWriter& Key(std::string_view key);

  JsonWriter& Null();
  JsonWriter& Bool(bool v);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  // Infinities and NaN make Finish fail.
  JsonWriter& Double(double v);
  JsonWriter& String(std::string_view s);
  // A number with the digits it was given ("1.50"); a text outside the JSON number grammar is
  // written as the number it parses as, or as a string when it parses as none.
  JsonWriter& NumberText(std::string_view text);
  JsonWriter& Bytes(std::span<const uint8_t> bytes);

  // Any value this writer knows: scalars, strings, vectors, optionals, string-keyed maps, and
  // records with a WriteJson overload.
  template <typename T>
  JsonWriter& Value(const T& v);

  // Key followed by the value.
  template <typename T>
  JsonWriter& Field(std::string_view key, const T& v) {
    Key(key);
    return Value(v);
  }

  // The field, left out when the value is empty: false, 0, an empty string or container, or an
  // optional without value (a field tagged "omitempty").
  template <typename T>
  JsonWriter& FieldUnlessEmpty(std::string_view key, const T& v) {
    if (IsEmptyValue(v)) return *this;
    return Field(key, v);
  }

  // Room for `bytes` of output, so that a large text is written without growing its buffer.
  JsonWriter& Reserve(size_t bytes) {
    out_.reserve(bytes);
    return *this;
  }
  // The text written so far; fails with ErrJsonUnsupportedValue after a non-finite number.
  // REQUIRES: every object and array begun has ended.
  Result<std::string> Finish();

 private:
  template <typename T>
  static bool IsEmptyValue(const T& v);

  void BeforeValue();
  void NewLine();

  std::string indent_;
  std::string out_;
  std::vector<bool> has_items_;  // one per open object or array
  bool after_key_ = false;
  std::optional<std::string> unsupported_;
};

// Appends `s` as a JSON string literal with the writer's escaping.
void AppendJsonString(std::string& out, std::string_view s);

// `v` in the shortest form the writer gives it; "" for infinities and NaN.
std::string FormatJsonNumber(double v);

// Standard base64 with padding.
std::string Base64Encode(std::span<const uint8_t> bytes);
// The same appended to `dst`, which grows by Base64Size(bytes.size()) only.
void AppendBase64(std::string& dst, std::span<const uint8_t> bytes);
// The length of the padded base64 text of n bytes.
constexpr size_t Base64Size(size_t n) { return 4 * ((n + 2) / 3); }

namespace json_internal {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};
template <typename V, typename H, typename E, typename A>
struct IsStringMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

}  // namespace json_internal

template <typename T>
JsonWriter& JsonWriter::Value(const T& v) {
  using namespace json_internal;
  if constexpr (std::is_same_v<T, bool>) {
    return Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    return Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Double(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return String(v);
  } else if constexpr (std::is_same_v<T, JsonBytes>) {
    return Bytes(v.bytes);
  } else if constexpr (IsOptional<T>::value) {
    return v ? Value(*v) : Null();
  } else if constexpr (IsVector<T>::value) {
    BeginArray();
    for (const auto& item : v) Value(item);
    return EndArray();
  } else if constexpr (IsStringMap<T>::value) {
    std::vector<const typename T::value_type*> entries;
    for (const auto& entry : v) entries.push_back(&entry);
    if constexpr (!std::is_same_v<T, std::map<std::string, typename T::mapped_type>>) {
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
    }
    BeginObject();
    for (const auto* entry : entries) Field(entry->first, entry->second);
    return EndObject();
  } else {
    if constexpr (requires { v.list; }) {
      if (v.list.empty()) return Null();
      return Value(v.list);
    } else {
      WriteJson(*this, v);
      return *this;
    }
  }
}

template <typename T>
bool JsonWriter::IsEmptyValue(const T& v) {
  using namespace json_internal;
  if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(v).empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else {
    return v.empty();
  }
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_JSON_WRITER_H_
