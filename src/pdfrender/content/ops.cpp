#include <array>
#include <cstdint>

#include "pdfrender/content/content.h"

namespace tavry::pdfrender::content {
namespace {

constexpr std::string_view kNames[kOpCount] = {
    "?",  "EOF", "w",  "J",  "j",  "M",  "d",  "ri", "i",   "gs",  "q",   "Q",   "cm", "m",  "l",
    "c",  "v",   "y",  "h",  "re", "S",  "s",  "f",  "F",   "f*",  "B",   "B*",  "b",  "b*", "n",
    "W",  "W*",  "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf",  "Tr",  "Ts",  "Td",  "TD", "Tm", "T*",
    "Tj", "TJ",  "'",  "\"", "d0", "d1", "CS", "cs", "SC",  "SCN", "sc",  "scn", "G",  "g",  "RG",
    "rg", "K",   "k",  "sh", "Do", "BI", "MP", "DP", "BMC", "BDC", "EMC", "BX",  "EX",
};
static_assert(static_cast<int>(Op::kEX) == kOpCount - 1);

}  // namespace

std::string_view ToString(Op op) {
  auto i = static_cast<size_t>(op);
  return i < std::size(kNames) ? kNames[i] : "?";
}

namespace internal {
namespace {

// Operators are one to three bytes: packed into an integer they index a small open-addressed
// table, cheaper than hashing text for every operator of every page.
constexpr size_t kSlots = 256;

uint32_t Pack(std::string_view k) {
  uint32_t v = 0;
  for (char c : k) v = v << 8 | static_cast<uint8_t>(c);
  return v;
}

size_t Slot(uint32_t packed) { return (packed * 2654435761u) >> 24; }

struct OpTable {
  std::array<uint32_t, kSlots> keys{};
  std::array<Op, kSlots> ops{};

  OpTable() {
    for (int i = 2; i < kOpCount; i++) {
      uint32_t k = Pack(kNames[i]);
      size_t s = Slot(k);
      while (keys[s] != 0) s = (s + 1) % kSlots;
      keys[s] = k;
      ops[s] = static_cast<Op>(i);
    }
  }
};

const OpTable kTable;

}  // namespace

// ID and EI are left out: they mean something only inside an inline image.
Op Lookup(std::string_view keyword) {
  if (keyword.empty() || keyword.size() > 3) return Op::kUnknown;
  const uint32_t k = Pack(keyword);
  for (size_t s = Slot(k); kTable.keys[s] != 0; s = (s + 1) % kSlots) {
    if (kTable.keys[s] == k) return kTable.ops[s];
  }
  return Op::kUnknown;
}

}  // namespace internal
}  // namespace tavry::pdfrender::content
