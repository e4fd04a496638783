#include "pagerender/root_tag.h"

#include <array>
#include <cmath>

#include "base/floats.h"

namespace tavry::pagerender {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Where the root start tag ends, just past its ">"; nothing when the picture does not begin
// with "<svg" as a whole word, after white space, and close it within kRootTagLimit.
std::optional<size_t> RootTagEnd(std::string_view svg) {
  svg = svg.substr(0, kRootTagLimit);
  size_t at = 0;
  while (at < svg.size() && IsSpace(svg[at])) ++at;
  if (svg.substr(at, 4) != "<svg") return std::nullopt;
  at += 4;
  if (at < svg.size() && IsWordChar(svg[at])) return std::nullopt;
  size_t close = svg.find('>', at);
  if (close == std::string_view::npos) return std::nullopt;
  return close + 1;
}

// A number as the attribute patterns take one: an optional minus sign, then digits and dots.
// Advances `at` past it; false when none stands there.
bool ScanNumber(std::string_view s, size_t& at, std::string_view& number) {
  size_t start = at;
  if (at < s.size() && s[at] == '-') ++at;
  size_t digits = at;
  while (at < s.size() && IsNumberChar(s[at])) ++at;
  if (at == digits) return false;
  number = s.substr(start, at - start);
  return true;
}

void SkipSpace(std::string_view s, size_t& at) {
  while (at < s.size() && IsSpace(s[at])) ++at;
}

struct Found {
  size_t begin = 0, end = 0;  // the whole attribute
  std::array<std::string_view, 4> numbers;
};

// The first place where `name` stands in `tag` and `rest` reads what follows it (after white
// space), moving `at` past the attribute's end.
template <typename Rest>
std::optional<Found> FindFirst(std::string_view tag, std::string_view name, Rest rest) {
  for (size_t from = tag.find(name); from != std::string_view::npos;
       from = tag.find(name, from + 1)) {
    Found f;
    f.begin = from;
    size_t at = from + name.size();
    SkipSpace(tag, at);
    if (rest(at, f)) {
      f.end = at;
      return f;
    }
  }
  return std::nullopt;
}

// The first view box attribute of four numbers in `tag`.
std::optional<Found> FindViewBox(std::string_view tag) {
  return FindFirst(tag, "viewBox=\"", [&](size_t& at, Found& f) {
    for (size_t i = 0; i < 4; ++i) {
      if (i > 0) {
        size_t sep = at;
        while (at < tag.size() && (tag[at] == ',' || IsSpace(tag[at]))) ++at;
        if (at == sep) return false;
      }
      if (!ScanNumber(tag, at, f.numbers[i])) return false;
    }
    SkipSpace(tag, at);
    if (at >= tag.size() || tag[at] != '"') return false;
    ++at;
    return true;
  });
}

// The first height attribute in points in `tag`.
std::optional<Found> FindHeight(std::string_view tag) {
  return FindFirst(tag, "height=\"", [&](size_t& at, Found& f) {
    if (!ScanNumber(tag, at, f.numbers[0])) return false;
    SkipSpace(tag, at);
    if (tag.substr(at, 3) != "pt\"") return false;
    at += 3;
    return true;
  });
}

bool Near(std::string_view text, double want) {
  base::Result<double> v = base::ParseFloat(text);
  return v.ok() && std::fabs(*v - want) < 0.01;
}

std::string Replaced(std::string_view s, const Found& f, std::string_view with) {
  std::string out(s.substr(0, f.begin));
  out += with;
  out += s.substr(f.end);
  return out;
}

}  // namespace

std::optional<std::string> Reheight(std::string_view svg, double width, double height,
                                    double new_height) {
  std::optional<size_t> end = RootTagEnd(svg);
  if (!end) return std::nullopt;
  std::string_view tag = svg.substr(0, *end);
  std::optional<Found> vb = FindViewBox(tag);
  if (!vb || !Near(vb->numbers[0], 0) || !Near(vb->numbers[1], 0) || !Near(vb->numbers[2], width) ||
      !Near(vb->numbers[3], height)) {
    return std::nullopt;
  }
  const std::string h = base::FormatFloatF(new_height);
  std::string changed =
      Replaced(tag, *vb, "viewBox=\"0 0 " + std::string(vb->numbers[2]) + " " + h + "\"");
  std::optional<Found> ht = FindHeight(changed);
  if (!ht) return std::nullopt;
  std::string out = Replaced(changed, *ht, "height=\"" + h + "pt\"");
  out += svg.substr(*end);
  return out;
}

std::string WithPaper(std::string_view svg) {
  std::optional<size_t> end = RootTagEnd(svg);
  if (!end) return std::string(svg);
  std::string attrs = "x=\"0\" y=\"0\" width=\"100%\" height=\"100%\"";
  if (std::optional<Found> vb = FindViewBox(svg.substr(0, *end))) {
    attrs = "x=\"" + std::string(vb->numbers[0]) + "\" y=\"" + std::string(vb->numbers[1]) +
            "\" width=\"" + std::string(vb->numbers[2]) + "\" height=\"" +
            std::string(vb->numbers[3]) + "\"";
  }
  std::string out(svg.substr(0, *end));
  out += "<rect " + attrs + " fill=\"#ffffff\"/>";
  out += svg.substr(*end);
  return out;
}

std::pair<double, double> CropToContent(pdfrender::Page& page, int rotation, double width,
                                        double height) {
  const pdfrender::Box& box = page.content_box;
  if (rotation != 0 || !(box.w > 0 && box.h > 0)) return {width, height};
  const double new_height = std::ceil((box.y + box.h) * 1000) / 1000;
  if (!(new_height > 0) || !(new_height < height)) return {width, height};
  std::optional<std::string> svg = Reheight(page.svg, width, height, new_height);
  if (!svg) return {width, height};
  page.svg = std::move(*svg);
  const double shift = height - new_height;
  for (pdfrender::Char& c : page.chars) {
    c.origin.y -= shift;
    c.box.bottom -= shift;
    c.box.top -= shift;
  }
  return {width, new_height};
}

}  // namespace tavry::pagerender
