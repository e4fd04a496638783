#include "gob/filled_test_util.h"

#include <string>

namespace tavry::gob {

namespace {

void Fill(const Type& type, Value& out, int& n) {
  switch (type.kind) {
    case Kind::kBool:
      ++n;
      out.b = true;
      return;
    case Kind::kInt:
      ++n;
      out.i = int64_t{n} * 1000003 * (n % 2 == 1 ? -1 : 1);
      return;
    case Kind::kUint:
      ++n;
      out.u = (uint64_t(n) * 0x9E3779B97F4A7C15u) >> (64 - type.bits) | 1;
      return;
    case Kind::kFloat:
      ++n;
      out.u = uint64_t(n) * 0x9E3779B97F4A7C15u | 1;
      return;
    case Kind::kString:
      ++n;
      out.s = "s" + std::to_string(n) + "\xc3\xa9";
      return;
    case Kind::kBytes: {
      ++n;
      size_t size = n % 3 == 0 ? 130 : 1 + n % 7;
      out.s.clear();
      for (size_t k = 0; k < size; ++k) out.s.push_back(static_cast<char>(n * 31 + k * 7));
      return;
    }
    case Kind::kArray:
      ++n;
      out.s.clear();
      for (size_t k = 0; k < type.length; ++k) out.s.push_back(static_cast<char>(n * 13 + k * 11));
      return;
    case Kind::kSlice:
      out.items.assign(2, Value{});
      for (Value& item : out.items) Fill(*type.elem, item, n);
      return;
    case Kind::kMap:
      out.items.assign(2, Value{});
      Fill(*type.key, out.items[0], n);
      Fill(*type.elem, out.items[1], n);
      return;
    case Kind::kStruct:
      out.items.assign(type.fields.size(), Value{});
      for (size_t k = 0; k < type.fields.size(); ++k) Fill(*type.fields[k].type, out.items[k], n);
      return;
  }
}

}  // namespace

Value Filled(const Type& type) {
  Value value;
  int n = 0;
  Fill(type, value, n);
  return value;
}

}  // namespace tavry::gob
