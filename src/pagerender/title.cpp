#include "pagerender/title.h"

#include <algorithm>
#include <array>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::pagerender {

namespace {

// Titles that name a file rather than the document.
constexpr std::array<std::string_view, 17> kFileExtensions = {
    ".pdf",  ".doc", ".docx", ".rtf",   ".odt", ".tex", ".dvi",  ".ps", ".ppt",
    ".pptx", ".xls", ".xlsx", ".pages", ".md",  ".txt", ".html", ".htm"};
// Titles that producers fill in when the author gave none.
constexpr std::array<std::string_view, 7> kNoTitles = {
    "none", "document", "no title", "untitled", "untitled1", "untitled 1", "untitled document"};

bool Plausible(std::string_view title) {
  if (base::RuneCount(title) <= 3) return false;
  if (title.find_first_of("/\\") != std::string_view::npos) return false;
  const std::string lower = base::ToLower(title);
  auto ends = [&](std::string_view ext) { return std::string_view(lower).ends_with(ext); };
  if (std::any_of(kFileExtensions.begin(), kFileExtensions.end(), ends)) return false;
  return std::find(kNoTitles.begin(), kNoTitles.end(), lower) == kNoTitles.end();
}

// The last element of the name, slashes of either kind, without its extension; a name that is
// its own extension (".pdf") is kept whole.
std::string FileStem(std::string_view file_name) {
  std::string name(file_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name.back() == '/') name.pop_back();
  std::string_view base = name;
  if (size_t slash = base.rfind('/'); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  if (base.empty() || base == ".") return "";
  if (size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  return std::string(base);
}

}  // namespace

std::string TitleFor(std::string_view meta_title, std::string_view file_name) {
  std::string_view meta = base::TrimSpace(meta_title);
  if (Plausible(meta)) return std::string(meta);
  std::string stem = FileStem(file_name);
  std::string_view trimmed = base::TrimSpace(stem);
  if (!trimmed.empty()) return std::string(trimmed);
  return std::string(kUntitledDocument);
}

}  // namespace tavry::pagerender
