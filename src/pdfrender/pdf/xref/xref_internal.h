// What the files of the package share and nothing outside it needs.
#ifndef TAVRY_PDFRENDER_PDF_XREF_XREF_INTERNAL_H_
#define TAVRY_PDFRENDER_PDF_XREF_XREF_INTERNAL_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdfrender/pdf/filter/filter.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::xref::internal {

// References followed in a row by Resolve, and the nesting depth of loads inside loads.
inline constexpr int kMaxRefDepth = 32;

// The text of the dictionary's /Type (a name, or a string with that text) is `type`.
inline bool TypeIs(const obj::Dict* d, std::string_view type) {
  return obj::Get(d, "Type").Name().first == type;
}
inline bool IsXRefDict(const obj::Dict* d) { return TypeIs(d, "XRef"); }
inline bool IsXRefStream(const obj::Object& o) {
  return o.kind() == obj::Kind::kStream && IsXRefDict(o.Dict().first);
}

// The first Crypt step of the chain names no filter or the identity one.
bool IdentityCrypt(const std::vector<filter::Step>& chain);

// The offsets of every occurrence of `needle` in `data`, ascending.
std::vector<int64_t> FindAll(std::string_view data, std::string_view needle);

// The offset of the first occurrence of `needle` at or after `from`, or -1.
int64_t FindFrom(std::string_view data, std::string_view needle, int64_t from);

}  // namespace tavry::pdfrender::xref::internal

#endif  // TAVRY_PDFRENDER_PDF_XREF_XREF_INTERNAL_H_
