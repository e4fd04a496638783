// Reading the fields of the suggestion state files leniently: a field of another type reads as
// missing, so one odd record is left out rather than failing the file.
//
// Thread safety: pure functions.
#ifndef TAVRY_APP_STATE_JSON_H_
#define TAVRY_APP_STATE_JSON_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavry::app {

std::optional<std::string> JsonText(const nlohmann::json& j, const char* key);
std::optional<int64_t> JsonNumber(const nlohmann::json& j, const char* key);
bool JsonFlag(const nlohmann::json& j, const char* key);

}  // namespace tavry::app

#endif  // TAVRY_APP_STATE_JSON_H_
