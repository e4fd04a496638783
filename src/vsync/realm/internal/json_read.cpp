/*
 * Parses JSON text without exceptions and reads single values strictly by kind. The ReadValue
 * overloads check before they assign, so a refused value leaves `out` as it was.
 */
#include "vsync/realm/internal/json_read.h"

#include "base/crypto.h"

namespace tavry::vsync::internal {

std::optional<Json> ParseObject(std::string_view text) {
  // No exceptions: malformed input is expected. nlohmann parses and frees deep nesting without
  // recursion.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool ReadValue(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool ReadValue(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool ReadValue(const Json& v, int64_t& out) {
  if (!v.is_number_integer()) return false;
  // A larger unsigned number, such as 9223372036854775808, would turn negative in the conversion
  // below.
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
  out = v.get<int64_t>();
  return true;
}

bool ReadValue(const Json& v, std::vector<uint8_t>& out) {
  if (!v.is_string()) return false;
  auto bytes = base::FromBase64(v.get_ref<const std::string&>());
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

// Elements are written as they are checked, so a bad one leaves the earlier bytes already in
// `out`; callers must not use it after false.
bool ReadBytesInto(const Json& v, std::span<uint8_t> out) {
  if (!v.is_array() || v.size() != out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    const Json& e = v[i];
    // Negative numbers and fractions fail the unsigned test, even 1.0.
    if (!e.is_number_unsigned() || e.get<uint64_t>() > 255) return false;
    out[i] = uint8_t(e.get<uint64_t>());
  }
  return true;
}

}  // namespace tavry::vsync::internal
