/*
 * Answers in both directions from one table, extension to type and type to extension. Lookups use
 * lower-cased text, so the table's keys must be in lower case and keep their dot. The table is
 * built on first use and only read afterwards.
 */
#include "reconcile/coordinator/media_types.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/trim_space.h"

namespace tavry::reconcile {
namespace {

const std::map<std::string, std::string, std::less<>>& Types() {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".heic", "image/heic"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".m4a", "audio/mp4"},
      {".md", "text/markdown; charset=utf-8"},
      {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".ogg", "audio/ogg"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".txt", "text/plain; charset=utf-8"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  return kTypes;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned because tolower is undefined for negative char values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "text/html; charset=utf-8" -> "text/html".
std::string Essence(std::string_view type) {
  // Without a ";" find gives npos, and substr then keeps the whole string.
  return Lower(base::TrimSpace(type.substr(0, type.find(';'))));
}

}  // namespace

std::string MediaTypeOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: in "v1.2/README" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  auto it = Types().find(Lower(path.substr(dot)));
  return it == Types().end() ? "" : it->second;
}

std::string ExtensionForType(std::string_view media_type) {
  const std::string want = Essence(media_type);
  if (want.empty()) return "";
  // The map is ordered by extension, so the first listed is the first in byte order.
  for (const auto& [ext, type] : Types()) {
    // The table's own types may carry a charset, so both sides are reduced first; "text/html"
    // meets ".htm" before ".html".
    if (Essence(type) == want) return ext;
  }
  return "";
}

}  // namespace tavry::reconcile
