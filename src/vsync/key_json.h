// Reading (nlohmann-json) and writing (base::JsonWriter) the JSON forms of the key files: fixed-size byte arrays as arrays of
// integers, byte strings as standard Base64 (or null). Readers check every type and range and
// report the key they were reading; nothing is sized by the input beyond the text itself.
#ifndef TAVRY_VSYNC_KEY_JSON_H_
#define TAVRY_VSYNC_KEY_JSON_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::vsync::keyjson {

using Json = nlohmann::ordered_json;

// Parses `text`; an error names what was being read.
base::Result<Json> Parse(std::string_view text, std::string_view what);

// Writes `bytes` as an array of integers (the form of fixed-size byte arrays).
void ByteArray(base::JsonWriter& w, std::string_view key, base::ByteSpan bytes);
// Writes Base64 text, or null when there are no bytes.
void Base64OrNull(base::JsonWriter& w, std::string_view key,
                  const std::optional<std::vector<uint8_t>>& bytes);
// Overwrites every text inside `value` (the Base64 of a private key in a sealed plaintext).
void WipeStrings(Json& value);

// The readers answer an error naming `key` when the member has the wrong type or range. A missing
// member (or null, where the writer writes null) reads as the zero value.
base::Result<void> ReadArray(const Json& obj, const char* key, std::span<uint8_t> out);
template <size_t N>
base::Result<void> ReadArray(const Json& obj, const char* key, std::array<uint8_t, N>& out) {
  return ReadArray(obj, key, std::span<uint8_t>(out));
}
base::Result<std::vector<uint8_t>> ReadBase64(const Json& obj, const char* key);
base::Result<std::optional<std::vector<uint8_t>>> ReadBase64OrNull(const Json& obj,
                                                                   const char* key);
base::Result<uint64_t> ReadUint(const Json& obj, const char* key, uint64_t max);
base::Result<int64_t> ReadInt(const Json& obj, const char* key);
base::Result<bool> ReadBool(const Json& obj, const char* key);
base::Result<std::string> ReadString(const Json& obj, const char* key);

}  // namespace tavry::vsync::keyjson

#endif  // TAVRY_VSYNC_KEY_JSON_H_
