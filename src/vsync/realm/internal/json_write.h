// Writing the organisation records' JSON: what base::JsonWriter does not know by itself.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_JSON_WRITE_H_
#define TAVRY_VSYNC_REALM_INTERNAL_JSON_WRITE_H_

#include <span>
#include <string_view>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync::internal {

// An array of fixed 32-byte arrays, each an array of 32 numbers.
void WriteHashes(base::JsonWriter& w, std::string_view key, std::span<const Hash32> hashes);

// A byte string as Base64, or null when empty (an absent byte string).
inline void BytesOrNull(base::JsonWriter& w, std::string_view key, base::ByteSpan bytes) {
  w.Key(key);
  if (bytes.empty()) {
    w.Null();
  } else {
    w.Bytes(bytes);
  }
}

// A list or map, or null when empty (an absent one).
template <typename C>
void OrNull(base::JsonWriter& w, std::string_view key, const C& container) {
  w.Key(key);
  if (container.empty()) {
    w.Null();
  } else {
    w.Value(container);
  }
}

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_REALM_INTERNAL_JSON_WRITE_H_
