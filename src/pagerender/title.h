// The name an imported document's note gets: its own title when that looks like one, else the
// file's name without its extension, else a fixed text.
//
//   TitleFor("report.pdf", "C:\\scans\\Invoice 2024.pdf");   // "Invoice 2024"
#ifndef TAVRY_PAGERENDER_TITLE_H_
#define TAVRY_PAGERENDER_TITLE_H_

#include <string>
#include <string_view>

namespace tavry::pagerender {

inline constexpr std::string_view kUntitledDocument = "Untitled document";

// Never empty.
std::string TitleFor(std::string_view meta_title, std::string_view file_name);

}  // namespace tavry::pagerender

#endif  // TAVRY_PAGERENDER_TITLE_H_
