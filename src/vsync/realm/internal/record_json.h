// One list of JSON keys per record, read and written alike. A record joins in by declaring
//
//   void Fields(auto& v, Either<NodeRef> auto& r) { v("addr", r.addr); v.Skip("ws", r.ws); }
//
// in namespace vsync: `v(key, field)` names a field that is always written, `v.Skip(key, field)`
// one that is left out when empty. The writing rules: a fixed-size byte array is an array of
// numbers and always written (also where it would be skipped); a byte string is Base64; an empty
// list, map or byte string under an unskipped key is null (an absent one); integers are numbers.
// Reading takes what internal/json_read.h reads.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_RECORD_JSON_H_
#define TAVRY_VSYNC_REALM_INTERNAL_RECORD_JSON_H_

#include <array>
#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/secret.h"
#include "vsync/realm/internal/json_read.h"
#include "vsync/realm/internal/json_write.h"

namespace tavry::vsync {

// A record, read (T) or written (const T).
template <typename P, typename T>
concept Either = std::same_as<std::remove_const_t<P>, T>;

namespace internal {

template <typename T>
struct IsFixedBytes : std::false_type {};
template <size_t N>
struct IsFixedBytes<std::array<uint8_t, N>> : std::true_type {};
template <size_t N>
struct IsFixedBytes<base::SecretArray<N>> : std::true_type {};

template <typename T>
concept Container = requires(const T& t) {
  t.empty();
}
&&!std::is_convertible_v<T, std::string_view>;

class FieldWriter {
 public:
  explicit FieldWriter(base::JsonWriter& w) : w_(w) {}
  template <typename T>
  void operator()(std::string_view key, const T& v) {
    Write(key, v, false);
  }
  template <typename T>
  void Skip(std::string_view key, const T& v) {
    Write(key, v, true);
  }

 private:
  template <typename T>
  void Write(std::string_view key, const T& v, bool skip_empty) {
    if constexpr (IsFixedBytes<T>::value) {
      base::jsonfields::ByteArray(w_, key, v);
    } else if constexpr (Container<T> || requires { v.has_value(); }) {
      bool empty;
      if constexpr (Container<T>) {
        empty = v.empty();
      } else {
        empty = !v.has_value();
      }
      if (empty) {
        if (!skip_empty) w_.Key(key).Null();
      } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        w_.Key(key).Bytes(v);
      } else if constexpr (std::is_same_v<T, std::vector<Hash32>>) {
        WriteHashes(w_, key, v);
      } else {
        w_.Field(key, v);
      }
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (!skip_empty || v != T{}) w_.Field(key, v);
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
      if (!skip_empty || !std::string_view(v).empty()) w_.Field(key, v);
    } else {
      w_.Field(key, v);  // a record, always written
    }
  }

  base::JsonWriter& w_;
};

class FieldReader {
 public:
  explicit FieldReader(const Json& obj) : obj_(obj) {}
  template <typename T>
  void operator()(std::string_view key, T& v) {
    ok_ = ok_ && ReadField(obj_, key, v);
  }
  template <typename T>
  void Skip(std::string_view key, T& v) {
    (*this)(key, v);
  }
  bool ok() const { return ok_; }

 private:
  const Json& obj_;
  bool ok_ = true;
};

template <typename T>
concept JsonRecord = requires(FieldWriter& w, const T& t) {
  Fields(w, t);
};

}  // namespace internal

template <internal::JsonRecord T>
void WriteJson(base::JsonWriter& w, const T& record) {
  w.BeginObject();
  internal::FieldWriter fields(w);
  Fields(fields, record);
  w.EndObject();
}

template <internal::JsonRecord T>
bool ReadValue(const internal::Json& v, T& record) {
  if (!v.is_object()) return false;
  internal::FieldReader fields(v);
  Fields(fields, record);
  return fields.ok();
}

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_INTERNAL_RECORD_JSON_H_
