// The signed bytes of manifest statements: a label without a length, then each text or bytes
// field as a 32-bit big-endian length and its bytes, and each time as the length 8 and a 64-bit
// big-endian two's-complement integer.
//
//   ByteString b = Binding("tavry/member-removal/v1").Bytes(founder).Text(id).Time(at).Done();
//
// Thread safety: a value type.
#ifndef TAVRY_NOTEDOC_MANIFEST_BINDING_H_
#define TAVRY_NOTEDOC_MANIFEST_BINDING_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

class Binding {
 public:
  explicit Binding(std::string_view label) { Raw(label); }

  Binding& Bytes(std::span<const uint8_t> field);
  Binding& Text(std::string_view field);
  Binding& Time(int64_t t);
  // Fixed-width pieces for the bindings that depart from the length-prefixed form.
  Binding& Raw(std::string_view piece);
  Binding& Raw(std::span<const uint8_t> piece);
  Binding& BigEndian(uint64_t v, int width);

  ByteString Done() { return std::move(out_); }

 private:
  ByteString out_;
};

// The signed retirement of a record: "tavry/record-retirement/v1", the scope hex, the map the
// record stands in, its key (parts joined by "/"), the record's own time, the retirement's time
// and the remover.
ByteString RetirementBinding(std::string_view scope_hex, std::string_view map, std::string_view key,
                             int64_t record_at, int64_t at, std::string_view by);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_BINDING_H_
