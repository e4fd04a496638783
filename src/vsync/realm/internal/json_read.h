// Reading the organisation records from JSON as their writers write them: fixed-size byte arrays
// as arrays of numbers 0 to 255 (exactly as many as the array holds), byte strings as standard
// padded Base64, integers in the range of their field. A missing key or null reads as the zero
// value; unknown keys are ignored. Every reader answers false on the first value of a wrong kind
// or range, and callers turn that into their record's one error.
//
//   bool ok = internal::ReadField(obj, "gen", env.gen) && internal::ReadField(obj, "seed",
//   env.seed);
//
// A record type joins in by declaring `bool ReadValue(const Json&, T&)` beside itself (found by
// argument-dependent lookup); vectors, optionals and text-keyed maps of it then read themselves.
// Nothing is sized by a count the input claims: every container grows by the elements present.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_JSON_READ_H_
#define TAVRY_VSYNC_REALM_INTERNAL_JSON_READ_H_

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/secret.h"

namespace tavry::vsync::internal {

// Objects as sorted maps: a document's maps hold thousands of keys, which an insertion-ordered
// object would compare one by one on every insertion.
using Json = nlohmann::json;

// The JSON object `text` holds; nothing for anything else.
std::optional<Json> ParseObject(std::string_view text);

bool ReadValue(const Json& v, std::string& out);
bool ReadValue(const Json& v, bool& out);
bool ReadValue(const Json& v, int64_t& out);
bool ReadValue(const Json& v, std::vector<uint8_t>& out);  // a byte string: Base64
bool ReadBytesInto(const Json& v, std::span<uint8_t> out);

template <typename T>
requires(std::is_unsigned_v<T> && !std::is_same_v<T, bool>) bool ReadValue(const Json& v, T& out) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > std::numeric_limits<T>::max()) return false;
  out = T(v.get<uint64_t>());
  return true;
}

template <size_t N>
bool ReadValue(const Json& v, std::array<uint8_t, N>& out) {
  return ReadBytesInto(v, out);
}
template <size_t N>
bool ReadValue(const Json& v, base::SecretArray<N>& out) {
  return ReadBytesInto(v, out.mutable_span());
}

// Declared before any is defined, so that each finds the others whatever the nesting.
template <typename T>
bool ReadNullable(const Json& v, T& out);
template <typename T>
bool ReadValue(const Json& v, std::optional<T>& out);
template <typename T>
requires(!std::is_same_v<T, uint8_t>) bool ReadValue(const Json& v, std::vector<T>& out);
template <typename T>
bool ReadValue(const Json& v, std::map<std::string, T>& out);

template <typename T>
bool ReadValue(const Json& v, std::optional<T>& out) {
  out.emplace();
  return ReadValue(v, *out);
}

template <typename T>
requires(!std::is_same_v<T, uint8_t>) bool ReadValue(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return false;
  out.clear();
  for (const Json& item : v) {
    if (!ReadNullable(item, out.emplace_back())) return false;
  }
  return true;
}

template <typename T>
bool ReadValue(const Json& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return false;
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!ReadNullable(it.value(), out[it.key()])) return false;
  }
  return true;
}

// null reads as the zero value (an absent optional).
template <typename T>
bool ReadNullable(const Json& v, T& out) {
  if (v.is_null()) {
    out = T{};
    return true;
  }
  return ReadValue(v, out);
}

// The member `key` of the object `obj`; missing reads as the zero value.
template <typename T>
bool ReadField(const Json& obj, std::string_view key, T& out) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    out = T{};
    return true;
  }
  return ReadNullable(*it, out);
}

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_REALM_INTERNAL_JSON_READ_H_
