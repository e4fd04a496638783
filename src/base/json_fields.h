// Reading (nlohmann-json) and writing (base::JsonWriter) the fields of files whose byte strings
// are standard Base64 (or null) and whose fixed-size byte arrays are arrays of integers, as the
// key files have them. Readers check every type and range and name the key they were reading in
// their error; callers put their own prefix in front. Nothing is sized by the input beyond the text
// itself.
//
//   TAVRY_ASSIGN_OR_RETURN(Json o, jsonfields::Parse(text));
//   TAVRY_RETURN_IF_ERROR(jsonfields::ReadArray(o, "vaultId", vault_id));
#ifndef TAVRY_BASE_JSON_FIELDS_H_
#define TAVRY_BASE_JSON_FIELDS_H_

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::base::jsonfields {

using Json = nlohmann::ordered_json;

// The member `key` of `obj`, or nullptr when `obj` is not an object or the member is missing or
// null: the first step of every reader, for files that read members of kinds of their own.
template <class J>
const J* Member(const J& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// The readers' error for a member of the wrong kind: "\"key\" is not <want>".
base::Error NotA(std::string_view key, std::string_view want);

// Parses `text`, which must hold a JSON object.
base::Result<Json> Parse(std::string_view text);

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

}  // namespace tavry::base::jsonfields

#endif  // TAVRY_BASE_JSON_FIELDS_H_
