// Reading an image dictionary: full keys with the inline-image abbreviations as fallback, and
// the lenient integer and flag readings images use.
#ifndef TAVRY_PDFRENDER_IMAGE_DICT_READ_H_
#define TAVRY_PDFRENDER_IMAGE_DICT_READ_H_

#include <cstdint>
#include <string_view>

#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

// The value of `key` (a full key such as "Width"), resolved; when it is absent or null, that of
// its inline-image abbreviation ("W"). Null for a null dictionary.
obj::Object Get(const xref::File& file, const obj::Dict* d, std::string_view key);

// An integer unchanged, a real truncated toward zero inside the 64-bit range, anything else 0.
inline int64_t IntOf(const obj::Object& o) { return o.Int().first; }
// True for the boolean true and for a non-zero number.
bool FlagOf(const obj::Object& o);
// An integer converted, a real unchanged, anything else 0.
inline double NumberOf(const obj::Object& o) { return o.Number().first; }

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_DICT_READ_H_
