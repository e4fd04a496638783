/*
 * Turns the raw path of a page request into a decoded path that the asset handler may use, and
 * picks content types by extension. Decoding happens once and before the segment check, so the
 * check sees the same text that the handler gets. The content types have two levels: a guess for
 * the page's own files, and a narrower rule for attachments that reuses the guess and turns
 * whatever is not on its list into plain bytes.
 */
#include "appshell/assets.h"

#include <absl/strings/ascii.h>

#include <array>
#include <utility>

#include "base/hex_digit.h"
#include "base/path.h"

namespace tavry::appshell {
namespace {

const base::Error ErrBadPath = base::Error::New("asset path refused");

base::Error Refused(std::string_view path) {
  return base::Error::Wrap(std::string(path) + ": ", ErrBadPath);
}

}  // namespace

std::string AssetRequest::Header(std::string_view name) const {
  // Names are compared exactly, so ask in lower case; the first match wins.
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return "";
}

base::Result<std::string> CheckAssetPath(std::string_view raw) {
  if (raw.empty() || raw[0] != '/') return Refused(raw);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\' || c == '\0') return Refused(raw);
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both hex digits must exist: in "/a%2" the escape starts at 2 and 2 + 2 reaches the size, 4,
    // so it is refused.
    if (i + 2 >= raw.size()) return Refused(raw);
    int hi = base::HexDigitValue(raw[i + 1]), lo = base::HexDigitValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return Refused(raw);
    // Decoded only once: "%252e" becomes the literal text "%2e". Callers must not decode the
    // result again.
    char decoded = static_cast<char>(hi * 16 + lo);
    // Encoded separators and dots are how a path hides a segment from a check that looks only at
    // the raw text; a name of ours never needs them.
    if (decoded == '.' || decoded == '/' || decoded == '\\' || decoded == '\0') {
      return Refused(raw);
    }
    out.push_back(decoded);
    i += 2;
  }
  size_t start = 1;
  // With <=, a trailing slash yields one last empty segment, which is allowed; "/" itself passes
  // this way.
  while (start <= out.size()) {
    size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    std::string_view segment(out.data() + start, end - start);
    if (segment == "." || segment == "..") return Refused(raw);
    start = end + 1;
  }
  return out;
}

std::string GuessContentType(std::string_view path) {
  // The size must equal the number of rows, since spare rows would be empty pairs that match an
  // empty extension.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".wav", "audio/wav"},
      {".flac", "audio/flac"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".webm", "video/webm"},
      {".ogv", "video/ogg"},
      {".mov", "video/quicktime"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
  }};
  std::string ext(base::ExtPath(path));
  absl::AsciiStrToLower(&ext);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::string AttachmentContentType(std::string_view path) {
  // For example, "a.md" is guessed as plain text and kept, while "a.html" is guessed as a page and
  // becomes application/octet-stream.
  return InertContentType(GuessContentType(path));
}

std::string InertContentType(std::string_view type) {
  // Only kinds that cannot run: no script, style sheet, page, font or module of any kind.
  for (std::string_view shown : {"image/", "audio/", "video/", "application/pdf", "text/plain;"}) {
    if (type.starts_with(shown)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace tavry::appshell
