/*
 * Builds the bytes to be signed by appending field after field to one buffer and returning the
 * same object, so the order of the chained calls is the order signed; the written lengths keep
 * "ab", "c" apart from "a", "bc".
 */
#include "notedoc/manifest/binding.h"

namespace tavry::notedoc {

Binding& Binding::Bytes(std::span<const uint8_t> field) {
  BigEndian(field.size(), 4);
  return Raw(field);
}

Binding& Binding::Text(std::string_view field) {
  BigEndian(field.size(), 4);
  return Raw(field);
}

Binding& Binding::Time(int64_t t) {
  BigEndian(8, 4);
  return BigEndian(static_cast<uint64_t>(t), 8);
}

Binding& Binding::Raw(std::string_view piece) {
  out_.insert(out_.end(), piece.begin(), piece.end());
  return *this;
}

Binding& Binding::Raw(std::span<const uint8_t> piece) {
  out_.insert(out_.end(), piece.begin(), piece.end());
  return *this;
}

Binding& Binding::BigEndian(uint64_t v, int width) {
  // Highest byte first: 258 at width 4 gives 0, 0, 1, 2. A width above 8 would shift by 64 or
  // more, which is undefined.
  for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

ByteString RetirementBinding(std::string_view scope_hex, std::string_view map, std::string_view key,
                             int64_t record_at, int64_t at, std::string_view by) {
  return Binding("tavry/record-retirement/v1")
      .Text(scope_hex)
      .Text(map)
      .Text(key)
      .Time(record_at)
      .Time(at)
      .Text(by)
      .Done();
}

}  // namespace tavry::notedoc
