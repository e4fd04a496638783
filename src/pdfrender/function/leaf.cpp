/*
 * Reads numbers out of dictionary values, following references and falling back to defaults
 * instead of reporting errors.
 */
#include "pdfrender/function/leaf.h"

namespace tavry::pdfrender::function {

std::vector<float> Floats(const xref::File& file, const obj::Object& o) {
  const obj::Object a = file.Resolve(o);
  auto [elems, ok] = a.Array();
  std::vector<float> out;
  if (!ok) return out;
  out.reserve(elems.size());
  for (const obj::Object& e : elems) {
    const obj::Object v = file.Resolve(e);
    auto [num, is_num] = v.Number();
    // A non-number still takes a slot, so the values after it keep their positions in pairs.
    out.push_back(is_num ? static_cast<float>(num) : 0.0f);
  }
  return out;
}

int64_t IntKey(const xref::File& file, const obj::Object& o) {
  auto [n, ok] = file.Resolve(o).Int();
  return ok ? n : 0;
}

}  // namespace tavry::pdfrender::function
