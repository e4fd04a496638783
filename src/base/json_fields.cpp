/*
 * Reads typed fields out of a parsed JSON object and writes byte fields through a JsonWriter. The
 * readers share one pattern: look the key up with Member, give an empty or zero value when it
 * yields null, and otherwise check type and range before converting. A mismatch becomes an error
 * from NotA that names the key and what was wanted.
 */
#include "base/json_fields.h"

#include <fmt/format.h>

namespace tavry::base::jsonfields {
// `want` completes the sentence, as in: "n" is not an integer from 0 to 255.
base::Error NotA(std::string_view key, std::string_view want) {
  return base::Error::New(fmt::format("\"{}\" is not {}", key, want));
}

base::Result<Json> Parse(std::string_view text) {
  // No exceptions: a malformed file is an expected failure. nlohmann parses and frees deep
  // nesting without recursion.
  Json value = Json::parse(text, nullptr, false);
  // With exceptions turned off, a syntax error shows only as a discarded value, so this test has
  // to come before any use of it.
  if (value.is_discarded()) {
    return base::Error::New("not valid JSON");
  }
  if (!value.is_object()) return base::Error::New("not a JSON object");
  return value;
}

// Writes the bytes as numbers, so 1 and 255 become [1,255], the form ReadArray accepts.
void ByteArray(base::JsonWriter& w, std::string_view key, base::ByteSpan bytes) {
  w.Key(key).BeginArray();
  for (uint8_t b : bytes) w.Uint(b);
  w.EndArray();
}

void WipeStrings(Json& value) {
  // An explicit stack: the depth of a document is not ours to choose.
  std::vector<Json*> pending = {&value};
  while (!pending.empty()) {
    Json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      // Taken by reference so that the document's own characters are overwritten and not those of
      // a copy.
      std::string& s = v->get_ref<std::string&>();
      base::Wipe(s.data(), s.size());
    } else if (v->is_structured()) {
      for (Json& child : *v) pending.push_back(&child);
    }
  }
}

void Base64OrNull(base::JsonWriter& w, std::string_view key,
                  const std::optional<std::vector<uint8_t>>& bytes) {
  w.Key(key);
  if (bytes) {
    w.Bytes(*bytes);
  } else {
    w.Null();
  }
}

// `out` is zeroed first, so an absent field leaves all zeros. A bad element stops the loop with
// the elements before it already stored, so `out` is meaningful only on success.
base::Result<void> ReadArray(const Json& obj, const char* key, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  const Json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  std::string want = fmt::format("an array of {} bytes", out.size());
  if (!v->is_array() || v->size() != out.size()) return NotA(key, want);
  for (size_t i = 0; i < out.size(); ++i) {
    const Json& e = (*v)[i];
    // The parser stores whole numbers from 0 up as unsigned, so -1 and 1.0 fail here, as does 256.
    if (!e.is_number_unsigned() || e.get<uint64_t>() > 255) return NotA(key, want);
    out[i] = uint8_t(e.get<uint64_t>());
  }
  return base::Ok();
}

base::Result<std::optional<std::vector<uint8_t>>> ReadBase64OrNull(const Json& obj,
                                                                   const char* key) {
  const Json* v = Member(obj, key);
  // An empty optional keeps an absent value apart from an empty text; ReadBase64 gives up that
  // difference and returns an empty vector for both.
  if (v == nullptr) return std::optional<std::vector<uint8_t>>();
  if (!v->is_string()) return NotA(key, "Base64 text");
  auto bytes = base::FromBase64(v->get_ref<const std::string&>());
  if (!bytes) return NotA(key, "Base64 text");
  return std::optional(std::move(*bytes));
}

base::Result<std::vector<uint8_t>> ReadBase64(const Json& obj, const char* key) {
  TAVRY_ASSIGN_OR_RETURN(auto bytes, ReadBase64OrNull(obj, key));
  return bytes ? std::move(*bytes) : std::vector<uint8_t>();
}

base::Result<uint64_t> ReadUint(const Json& obj, const char* key, uint64_t max) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return uint64_t{0};
  // The type is tested first, since get would convert a negative or fractional number instead of
  // refusing it.
  if (!v->is_number_unsigned() || v->get<uint64_t>() > max) {
    return NotA(key, fmt::format("an integer from 0 to {}", max));
  }
  return v->get<uint64_t>();
}

base::Result<int64_t> ReadInt(const Json& obj, const char* key) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return int64_t{0};
  if (!v->is_number_integer()) return NotA(key, "an integer");
  // An unsigned value also counts as an integer, so 9223372036854775808 would pass the test above
  // and turn negative in the conversion.
  if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)) {
    return NotA(key, "an integer");
  }
  return v->get<int64_t>();
}

base::Result<bool> ReadBool(const Json& obj, const char* key) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) return NotA(key, "true or false");
  return v->get<bool>();
}

base::Result<std::string> ReadString(const Json& obj, const char* key) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return std::string();
  if (!v->is_string()) return NotA(key, "a text");
  return v->get<std::string>();
}

}  // namespace tavry::base::jsonfields
