// Column spec numbers: what a column of the document format is called, how its bytes are encoded
// and whether they are stored DEFLATE-compressed.
//
//   ColumnSpec spec = NewColumnSpec(5, ColumnType::kValueMetadata, false);   // 0x56
//   spec.String();   // "ColumnSpec(id: 5, type: ValueMetadata, deflate: false)"
//
// Layout of the 32-bit number:
//   bits 4 and up  the column id
//   bit 3 (0x08)   the deflate flag: the stored bytes are a raw DEFLATE stream
//   bits 0 to 2    the column type
// Two specs that differ only in the deflate flag name the same column; specs compare and sort in
// their normalized form (flag cleared).
#ifndef TAVRY_CRDT_COLUMNAR_SPEC_H_
#define TAVRY_CRDT_COLUMNAR_SPEC_H_

#include <cstdint>
#include <string>

namespace tavry::crdt::columnar {

enum class ColumnType : uint8_t {
  kGroup = 0,
  kActor = 1,
  kInteger = 2,
  kDeltaInteger = 3,
  kBoolean = 4,
  kString = 5,
  kValueMetadata = 6,
  kValue = 7,
};

// "Group", "Actor", ..., "Value"; "Unknown(<code>)" for any other code.
std::string ToString(ColumnType type);

class ColumnSpec {
 public:
  static constexpr uint32_t kDeflateBit = 8;

  constexpr ColumnSpec() = default;
  constexpr explicit ColumnSpec(uint32_t raw) : raw_(raw) {}

  constexpr uint32_t ID() const { return raw_ >> 4; }
  constexpr bool Deflate() const { return (raw_ & kDeflateBit) != 0; }
  constexpr ColumnType Type() const { return static_cast<ColumnType>(raw_ & 7); }
  constexpr ColumnSpec Deflated() const { return ColumnSpec(raw_ | kDeflateBit); }
  constexpr ColumnSpec Inflated() const { return ColumnSpec(raw_ & ~kDeflateBit); }
  constexpr ColumnSpec Normalized() const { return Inflated(); }
  constexpr uint32_t Raw() const { return raw_; }
  std::string String() const;

  friend constexpr bool operator==(ColumnSpec, ColumnSpec) = default;

 private:
  uint32_t raw_ = 0;
};

constexpr ColumnSpec NewColumnSpec(uint32_t id, ColumnType type, bool deflate) {
  return ColumnSpec(id << 4 | (deflate ? ColumnSpec::kDeflateBit : 0) |
                    static_cast<uint32_t>(type));
}

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_SPEC_H_
