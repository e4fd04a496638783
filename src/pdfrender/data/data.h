// The read-only files held inside the program for the PDF renderer: the compressed built-in
// faces, each a zlib stream, under the names "data/sans-regular.ttf.z" and so on.
//
//   std::optional<std::string_view> z = data::File("data/symbol.cff.z");
//
// The bytes live as long as the program; any thread may read them.
#ifndef TAVRY_PDFRENDER_DATA_DATA_H_
#define TAVRY_PDFRENDER_DATA_DATA_H_

#include <optional>
#include <string_view>

namespace tavry::pdfrender::data {

// The bytes of the file held under `path`, or nothing when the program holds no such file.
std::optional<std::string_view> File(std::string_view path);

}  // namespace tavry::pdfrender::data

#endif  // TAVRY_PDFRENDER_DATA_DATA_H_
