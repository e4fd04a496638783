/*
 * Looks up one key and converts its value when the stored JSON type fits, with no exception for a
 * missing key.
 */
#include "app/state_json.h"

namespace tavry::app {

std::optional<std::string> JsonText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A value written as 3.0 is a float to the parser, so it reads as missing.
std::optional<int64_t> JsonNumber(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

bool JsonFlag(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace tavry::app
