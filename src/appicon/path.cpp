#include "appicon/path.h"

#include <charconv>
#include <cstddef>

namespace tavry::appicon {
namespace {

bool IsCommand(char c) { return c == 'M' || c == 'L' || c == 'C' || c == 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers in `text`, at most `want` of them: an optional minus, digits with at most one
// point, ending in a digit; anything else separates.
size_t ReadNumbers(std::string_view text, size_t want, std::array<double, 6>& out) {
  size_t got = 0;
  size_t i = 0;
  while (i < text.size() && got < want) {
    size_t start = i;
    if (text[i] == '-') ++i;
    size_t digits = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
      ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
    }
    if (i == digits) {  // no digit here: a separator (or a lone minus)
      i = start + 1;
      continue;
    }
    double v = 0;
    std::from_chars(text.data() + start, text.data() + i, v);
    out[got++] = v;
  }
  return got;
}

// The value of the first attribute whose name (with what precedes it) is `name`, up to the
// closing quote; empty when there is none.
std::string_view AttributeValue(std::string_view svg, std::string_view name) {
  size_t at = svg.find(name);
  if (at == std::string_view::npos) return {};
  size_t open = at + name.size();
  if (open >= svg.size() || (svg[open] != '"' && svg[open] != '\'')) return {};
  size_t close = svg.find(svg[open], open + 1);
  if (close == std::string_view::npos) return {};
  return svg.substr(open + 1, close - open - 1);
}

}  // namespace

std::vector<PathSeg> ParsePath(std::string_view text) {
  std::vector<PathSeg> segs;
  size_t i = 0;
  while (i < text.size()) {
    char op = text[i];
    if (op == 'Z') {
      segs.push_back({'Z', {}});
      ++i;
      continue;
    }
    if (!IsCommand(op)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && !IsCommand(text[end])) ++end;
    size_t want = op == 'C' ? 6 : 2;
    PathSeg seg{op, {}};
    if (ReadNumbers(text.substr(i + 1, end - i - 1), want, seg.p) == want) segs.push_back(seg);
    i = end;
  }
  return segs;
}

MarkDoc ParseMarkDoc(std::string_view svg) {
  MarkDoc doc;
  std::string_view box = AttributeValue(svg, "viewBox=");
  double fields[4] = {};
  size_t n = 0;
  size_t i = 0;
  while (i < box.size() && n < 4) {
    while (i < box.size() && (box[i] == ' ' || box[i] == '\t' || box[i] == '\n')) ++i;
    size_t start = i;
    while (i < box.size() && box[i] != ' ' && box[i] != '\t' && box[i] != '\n') ++i;
    if (i > start) std::from_chars(box.data() + start, box.data() + i, fields[n++]);
  }
  doc.width = fields[2];
  doc.height = fields[3];
  doc.segs = ParsePath(AttributeValue(svg, " d="));
  return doc;
}

}  // namespace tavry::appicon
