/*
 * Judges whether a capture can be imported and derives its name, height and text index from its
 * fields. Validation goes through address, width, strips and character boxes in turn and hands
 * back the first fault it meets. Naming picks a raw form from the title or the address, then
 * cleans and shortens it in one last step. Nothing is cached and nothing here requires validation
 * to have run, so results follow the fields as they stand.
 */
#include "webcapture/capture.h"

#include <fmt/format.h>

#include <cmath>

#include "base/quote.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "webcapture/page_address.h"

namespace tavry::webcapture {
namespace {

// The eight bytes every PNG file starts with, then the length (13) and type of its IHDR chunk.
constexpr std::string_view kPngStart("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);

base::Error Fault(std::string text) { return base::Error::New("webcapture: " + std::move(text)); }

bool Positive(double v, double most) { return std::isfinite(v) && v > 0 && v <= most; }

bool Finite(const pagerender::Rect& r) {
  return std::isfinite(r.left) && std::isfinite(r.bottom) && std::isfinite(r.right) &&
         std::isfinite(r.top);
}

// The scheme is judged before the host, so an address wrong in both is reported for its scheme.
// The comparison is with lower case and relies on ParseAddress folding "HTTP" to "http".
base::Result<void> CheckAddress(const std::string& url) {
  std::optional<Address> a = ParseAddress(url);
  if (!a || a->scheme.empty()) return Fault(base::Quote(url) + " is not a page address");
  if (a->scheme != "http" && a->scheme != "https") {
    return Fault(a->scheme + " is not a scheme this captures");
  }
  if (a->host.empty()) return Fault(base::Quote(url) + " is not a page address");
  return {};
}

base::Result<void> CheckStrips(const std::vector<Strip>& strips) {
  if (strips.empty()) return Fault("the capture has no picture");
  // Counted before the loop: 4097 strips of height 1000 would otherwise stop at strip 1000 with a
  // height fault.
  if (strips.size() > kMaxStrips) {
    return Fault(
        fmt::format("the capture has {} strips, over the {} limit", strips.size(), kMaxStrips));
  }
  double height = 0;
  int64_t bytes = 0;
  for (size_t i = 0; i < strips.size(); ++i) {
    const Strip& s = strips[i];
    height += s.h;
    // The running sum is tested at each strip, so the index names the one that crosses the limit:
    // 1000 + 1000 + 998,001 is 1,000,001 and fails at strip 2.
    if (!Positive(s.h, kMaxExtent) || height > kMaxExtent) {
      return Fault(fmt::format("strip {} has no height", i));
    }
    if (s.png.empty()) return Fault(fmt::format("strip {} has no bytes", i));
    if (!s.png.starts_with(kPngStart)) {
      return Fault(fmt::format("strip {} is not a PNG picture", i));
    }
    bytes += static_cast<int64_t>(s.png.size());
  }
  if (bytes > kMaxPictureBytes) {
    return Fault(
        fmt::format("the capture is {} bytes, over the {} limit", bytes, kMaxPictureBytes));
  }
  return {};
}

// The last segment of the path, "/" trimmed from both ends first, without a final ".html".
std::string_view LastSegment(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  // The match is case-sensitive, so "page.HTML" stays whole; ".html" alone becomes empty and
  // RawName falls back to the host.
  if (path.size() > 4 && path.ends_with(".html")) path.remove_suffix(5);
  return path;
}

std::string FileSafe(std::string_view name) {
  std::string out;
  // Counts kept code points only, so dropped control characters do not use up the limit.
  size_t runes = 0;
  for (size_t i = 0; i < name.size() && runes < kMaxNameRunes;) {
    const base::DecodedRune r = base::DecodeRune(name, i);
    const bool control = r.rune < 0x20 || (r.rune >= 0x7f && r.rune < 0xa0);
    if (!control) {
      out.append(name.substr(i, r.width));
      ++runes;
    }
    i += r.width;
  }
  return out;
}

std::string RawName(const Capture& c) {
  if (std::string_view title = base::TrimSpace(c.title); !title.empty()) return std::string(title);
  std::optional<Address> a = ParseAddress(c.url);
  if (!a) return c.url;
  // A view into a->path, so it has to be copied into the result while a is alive.
  std::string_view segment = LastSegment(a->path);
  return segment.empty() ? a->host : a->host + "/" + std::string(segment);
}

}  // namespace

base::Result<void> Capture::Validate() const {
  if (base::Result<void> r = CheckAddress(url); !r.ok()) return r;
  if (!Positive(width, kMaxExtent)) return Fault("the capture has no width, so it has no paper");
  if (base::Result<void> r = CheckStrips(strips); !r.ok()) return r;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (!Finite(chars[i].box)) {
      return Fault(fmt::format("the box of character {} is not finite", i));
    }
  }
  return {};
}

std::string Capture::Name() const { return FileSafe(RawName(*this)); }

double Capture::Height() const {
  double h = 0;
  for (const Strip& s : strips) h += s.h;
  return h;
}

pagerender::Index Capture::Index() const {
  pagerender::Index ix{.box = Box(), .text = {}, .boxes = {}};
  ix.boxes.reserve(chars.size());
  for (const pagerender::Char& c : chars) {
    // A code point takes one to four bytes of text but a single box, so boxes pair with code
    // points, not byte offsets.
    base::AppendRune(ix.text, static_cast<char32_t>(c.rune));
    ix.boxes.push_back(c.box);
  }
  return ix;
}

bool operator==(const Capture& a, const Capture& b) {
  auto same_chars = [](const std::vector<pagerender::Char>& x,
                       const std::vector<pagerender::Char>& y) {
    // Has to come before the loop, which indexes y by the length of x.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i].rune != y[i].rune || !(x[i].box == y[i].box)) return false;
    }
    return true;
  };
  return a.url == b.url && a.title == b.title && a.captured_at == b.captured_at &&
         a.width == b.width && a.scale == b.scale && a.strips == b.strips &&
         same_chars(a.chars, b.chars);
}

}  // namespace tavry::webcapture
