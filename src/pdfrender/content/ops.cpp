#include "absl/container/flat_hash_map.h"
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

// ID and EI are left out: they mean something only inside an inline image.
Op Lookup(std::string_view keyword) {
  static const auto* table = [] {
    auto* t = new absl::flat_hash_map<std::string_view, Op>();
    for (int i = 2; i < kOpCount; i++) t->emplace(kNames[i], static_cast<Op>(i));
    return t;
  }();
  auto it = table->find(keyword);
  return it == table->end() ? Op::kUnknown : it->second;
}

}  // namespace internal
}  // namespace tavry::pdfrender::content
