/*
 * Lays out the text of a prose box and converts its run styling between the packed "wf" string,
 * ProseLine values and tspan markup. StyledFor is the gate: the packed form counts only when its
 * run lengths add up to each text line exactly, and otherwise the box is laid out as plain text.
 * Sizes, baselines, extent and drawn runs are worked out from what it returns. Stored coordinates
 * are relative to the inset box: drawing adds its left and top, and ReadProseFmt subtracts the
 * ones it is given.
 */
#include "canvas/prose.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/floats.h"
#include "base/utf8.h"
#include "canvas/internal/fields.h"
#include "canvas/internal/number.h"
#include "canvas/xml_reader.h"

namespace tavry::canvas {
namespace {

constexpr double kProseInset = 6;
constexpr double kDefaultProseSize = 15.5;

std::optional<double> ReadFloat(std::string_view s) { return internal::ParseNumber(s); }

bool IsLowerHex6(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string HashColour(std::string_view hex) {
  std::string out = "#";
  out += hex;
  return out;
}

// The fields are length, x, style letters, colour or ink, size and tracking, with empty ones at
// the end cut off: a bold run of 5 that is not first in its line and has no x packs as 5::b. The
// first run carries its x even when has_x is unset.
std::string PackFrag(const ProseFrag& f, bool first) {
  std::string fields[6];
  fields[0] = std::to_string(f.len);
  if (f.has_x || first) fields[1] = Num(f.x);
  for (auto [on, letter] : {std::pair{f.bold, 'b'},
                            {f.italic, 'i'},
                            {f.mono, 'm'},
                            {f.underline, 'u'},
                            {f.strike, 's'}}) {
    if (on) fields[2].push_back(letter);
  }
  fields[3] = f.color.empty() ? f.ink : f.color.substr(1);
  if (f.size != 0) fields[4] = Num(f.size);
  if (f.track != 0) fields[5] = Num(f.track);
  int last = 5;
  while (last > 0 && fields[last].empty()) --last;
  std::string out = fields[0];
  for (int i = 1; i <= last; ++i) {
    out.push_back(':');
    out += fields[i];
  }
  return out;
}

std::optional<ProseFrag> ParseFrag(std::string_view text) {
  std::array<std::string_view, 6> fields;
  // Fewer than six fields are fine, since PackFrag cuts the empty tail; the rest stay empty views
  // and keep their defaults.
  if (internal::SplitInto(text, ':', fields) > 6) return std::nullopt;
  ProseFrag f;
  std::string_view len = fields[0];
  if (len.starts_with('+')) len.remove_prefix(1);
  auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), f.len);
  if (len.empty() || ec != std::errc() || end != len.data() + len.size() || f.len < 0) {
    return std::nullopt;
  }
  if (!fields[1].empty()) {
    auto x = ReadFloat(fields[1]);
    if (!x) return std::nullopt;
    f.x = *x;
    f.has_x = true;
  }
  // Unknown letters are passed over, unlike an unknown colour, which rejects the run and with it
  // the whole format.
  for (char c : fields[2]) {
    if (c == 'b') f.bold = true;
    if (c == 'i') f.italic = true;
    if (c == 'm') f.mono = true;
    if (c == 'u') f.underline = true;
    if (c == 's') f.strike = true;
  }
  if (!fields[3].empty()) {
    if (IsLowerHex6(fields[3])) {
      f.color = HashColour(fields[3]);
    } else if (IsInk(fields[3])) {
      f.ink = std::string(fields[3]);
    } else {
      return std::nullopt;
    }
  }
  if (!fields[4].empty()) {
    auto s = ReadFloat(fields[4]);
    // Written as a negation so that NaN is refused too.
    if (!s || !(*s > 0)) return std::nullopt;
    f.size = *s;
  }
  if (!fields[5].empty()) {
    auto t = ReadFloat(fields[5]);
    // 0 means no tracking and PackFrag leaves it out, so a written 0 is refused; negative tracking
    // is allowed.
    if (!t || *t == 0 || !std::isfinite(*t)) return std::nullopt;
    f.track = *t;
  }
  return f;
}

std::optional<ProseLine> ParseLine(std::string_view text) {
  std::array<std::string_view, 3> fields;
  if (internal::SplitInto(text, ';', fields) != 3) return std::nullopt;
  ProseLine line;
  if (!fields[0].empty()) {
    auto y = ReadFloat(fields[0]);
    if (!y) return std::nullopt;
    line.y = *y;
    line.has_y = true;
  }
  auto size = ReadFloat(fields[1]);
  if (!size || !(*size > 0)) return std::nullopt;
  line.size = *size;
  if (fields[2].empty()) return line;
  for (std::string_view run : internal::SplitAll(fields[2], ',')) {
    auto f = ParseFrag(run);
    if (!f) return std::nullopt;
    line.frags.push_back(std::move(*f));
  }
  return line;
}

// The first `n` code points of `s` from byte `pos`, advancing `pos`.
std::string_view TakeRunes(std::string_view s, size_t& pos, int64_t n) {
  size_t start = pos;
  for (int64_t i = 0; i < n && pos < s.size(); ++i) pos += base::DecodeRune(s, pos).width;
  return s.substr(start, pos - start);
}

// "wf" when it reads and fits `lines` run for run; else empty.
std::vector<ProseLine> StyledFor(const Element& e, const std::vector<std::string_view>& lines) {
  auto styled = ParseProseFmt(e.Get("wf"));
  if (!styled || styled->size() != lines.size()) return {};
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lengths are in code points, not bytes: héllo needs runs that add up to 5, though its UTF-8
    // form can take 6 bytes.
    uint64_t chars = base::RuneCount(lines[i]);
    uint64_t sum = 0;
    for (const ProseFrag& f : (*styled)[i].frags) {
      sum += static_cast<uint64_t>(f.len);
      // Checking after each addition keeps the sum from wrapping: it is at most chars before a
      // length below 2^63 is added.
      if (sum > chars) return {};
    }
    if (sum != chars) return {};
  }
  return *std::move(styled);
}

std::vector<double> SizesFor(const Element& e, size_t n, const std::vector<ProseLine>& styled) {
  std::vector<double> sizes(n, ProseFontSize(e));
  if (styled.size() == n) {
    for (size_t i = 0; i < n; ++i) sizes[i] = styled[i].size;
  }
  return sizes;
}

std::vector<double> BaselinesFor(const Element& e, size_t n, const std::vector<ProseLine>& styled) {
  if (n == 0) return {};
  double top = ProseBox(e).y;
  std::vector<double> out(n);
  // Looking at the first line is enough, because ParseProseFmt refuses a mix of lines with and
  // without y.
  if (!styled.empty() && styled.front().has_y) {
    for (size_t i = 0; i < n; ++i) out[i] = styled[i].y + top;
    return out;
  }
  std::vector<double> sizes = SizesFor(e, n, styled);
  for (size_t i = 0; i < n; ++i) {
    double h = LineHeight(sizes[i]);
    // The first baseline sits three quarters of a line below the top, and each later one adds its
    // own line's height: heights 20 and 30 give top + 15 and top + 45.
    out[i] = i == 0 ? top + 0.75 * h : out[i - 1] + h;
  }
  return out;
}

}  // namespace

bool IsInk(std::string_view name) {
  static constexpr std::string_view kInks[] = {"link",    "dim",      "faint",  "comment",
                                               "keyword", "string",   "number", "fn",
                                               "type",    "property", "var",    "op"};
  return std::find(std::begin(kInks), std::end(kInks), name) != std::end(kInks);
}

Frame ProseBox(const Element& e) {
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  return {px + kProseInset, py + kProseInset, w - 2 * kProseInset, h - 2 * kProseInset};
}

double ProseFontSize(const Element& e) {
  double fs = e.Num("fs");
  return fs == 0 ? kDefaultProseSize : fs;
}

std::vector<std::string_view> ProseLines(const Element& e) {
  // "wrap" wins over "tx" when both are set. The lines are views of the element's own text, so the
  // element must outlive them.
  std::string_view text = e.Get("wrap");
  if (text.empty()) text = e.Get("tx");
  if (text.empty()) return {};
  return internal::SplitAll(text, '\n');
}

std::optional<std::pair<double, double>> ProseExtent(const Element& e) {
  if (e.kind != "prose") return std::nullopt;
  std::vector<std::string_view> lines = ProseLines(e);
  if (lines.empty()) return std::nullopt;
  std::vector<ProseLine> styled = StyledFor(e, lines);
  std::vector<double> baselines = BaselinesFor(e, lines.size(), styled);
  std::vector<double> sizes = SizesFor(e, lines.size(), styled);
  // Reaches one font size above the first baseline and 0.3 of one below the last: size 10 with
  // baselines 20 and 40 gives 10 to 43.
  return std::make_pair(baselines.front() - sizes.front(), baselines.back() + 0.3 * sizes.back());
}

// A line is written as y;size;runs. With y 12, size 15.5, a bold run of 5 at x 8 and a plain run
// of 3 after it, that is 12;15.5;5:8:b,3.
std::string PackProseFmt(const std::vector<ProseLine>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ProseLine& l = lines[i];
    if (i > 0) out.push_back('\n');
    if (l.has_y) out += Num(l.y);
    out.push_back(';');
    out += Num(l.size);
    out.push_back(';');
    for (size_t k = 0; k < l.frags.size(); ++k) {
      if (k > 0) out.push_back(',');
      out += PackFrag(l.frags[k], k == 0);
    }
  }
  return out;
}

std::optional<std::vector<ProseLine>> ParseProseFmt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<ProseLine> lines;
  for (std::string_view piece : internal::SplitAll(text, '\n')) {
    auto line = ParseLine(piece);
    if (!line || (!lines.empty() && line->has_y != lines.front().has_y)) return std::nullopt;
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::vector<ProseLine> ProseStyledLines(const Element& e) { return StyledFor(e, ProseLines(e)); }

std::vector<double> ProseLineSizes(const Element& e, size_t line_count) {
  return SizesFor(e, line_count, ProseStyledLines(e));
}

std::vector<double> ProseBaselines(const Element& e) {
  std::vector<std::string_view> lines = ProseLines(e);
  return BaselinesFor(e, lines.size(), StyledFor(e, lines));
}

std::vector<DrawnProseRun> DrawnProseRuns(const Element& e) {
  std::vector<std::string_view> lines = ProseLines(e);
  std::vector<ProseLine> styled = StyledFor(e, lines);
  std::vector<double> baselines = BaselinesFor(e, lines.size(), styled);
  double left = ProseBox(e).x;
  double default_size = ProseFontSize(e);
  std::vector<DrawnProseRun> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // In a format that fits, a line has no runs only when its text is empty, so leaving the text
    // out loses nothing; the run still marks the line's place.
    if (styled.empty() || styled[i].frags.empty()) {
      DrawnProseRun r;
      if (styled.empty()) r.text = std::string(lines[i]);
      r.starts_line = r.has_x = true;
      r.x = left;
      r.y = baselines[i];
      out.push_back(std::move(r));
      continue;
    }
    size_t pos = 0;
    for (size_t k = 0; k < styled[i].frags.size(); ++k) {
      const ProseFrag& f = styled[i].frags[k];
      DrawnProseRun r;
      r.text = std::string(TakeRunes(lines[i], pos, f.len));
      r.bold = f.bold, r.italic = f.italic, r.mono = f.mono;
      r.underline = f.underline, r.strike = f.strike;
      r.color = f.color;
      r.track = f.track;
      if (f.color.empty()) r.ink = f.ink;
      if (k == 0) {
        r.starts_line = true;
        r.y = baselines[i];
      }
      if (k == 0 || f.has_x) {
        r.has_x = true;
        r.x = f.x + left;
      }
      double s = f.size != 0 ? f.size : styled[i].size;
      // 0 stands for the default size: with a default of 15.5, a run at 15.5 gets 0 and one at 20
      // gets 20. This lets ProseFmtSaysNothing see a restated default as no change.
      r.size = s != default_size ? s : 0;
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::optional<std::vector<ProseLine>> ReadProseFmt(std::string_view inner, double left, double top,
                                                   double default_size) {
  if (inner.find('<') == std::string_view::npos) return std::nullopt;
  std::vector<ProseLine> lines;
  std::optional<ProseLine> line;
  std::optional<ProseFrag> run;
  int64_t collected = 0;
  // A run is kept only if text was counted for it, so an empty tspan adds no run, though it can
  // still open a line.
  auto close_run = [&] {
    if (run && collected > 0 && line) {
      run->len = collected;
      line->frags.push_back(*run);
    }
    run.reset();
    collected = 0;
  };
  XmlReader r(inner);
  XmlToken tok;
  // A read error ends the loop just as the end of input does, and what was collected until then is
  // kept.
  while (r.Next(&tok).ok() && tok.kind != XmlToken::kEof) {
    if (tok.kind == XmlToken::kText) {
      // End tags are passed over, so a run goes on collecting until the next tspan starts; text
      // before the first tspan counts for nothing.
      if (run) collected += static_cast<int64_t>(base::RuneCount(tok.text));
      continue;
    }
    if (tok.kind != XmlToken::kStart || tok.name.local != "tspan") continue;
    // The open run must be closed before a y below moves the current line into the list, or it
    // would land on the next line.
    close_run();
    auto attr = [&tok](std::string_view name) {
      const std::string* v = tok.Attr(name);
      return v == nullptr ? std::string_view() : std::string_view(*v);
    };
    double size = default_size;
    if (auto fs = ReadFloat(attr("font-size")); fs && *fs > 0) size = *fs;
    if (!attr("y").empty()) {
      if (line) lines.push_back(std::move(*line));
      line = ProseLine{};
      line->size = size;
      if (auto y = ReadFloat(attr("y"))) {
        line->y = *y - top;
        line->has_y = true;
      }
    } else if (!line) {
      line = ProseLine{};
      line->size = size;
    }
    ProseFrag f;
    f.bold = attr("font-weight") == "bold";
    f.italic = attr("font-style") == "italic";
    f.mono = attr("font-family") == "monospace";
    f.underline = attr("text-decoration").find("underline") != std::string_view::npos;
    f.strike = attr("text-decoration").find("line-through") != std::string_view::npos;
    if (IsInk(attr("data-v-ink"))) f.ink = std::string(attr("data-v-ink"));
    if (auto t = ReadFloat(attr("letter-spacing"))) f.track = *t;
    std::string_view fill = attr("fill");
    if (fill.starts_with('#')) fill.remove_prefix(1);
    // The fill counts only when there is no ink, as a packed run has one field for both.
    if (f.ink.empty() && IsLowerHex6(fill)) f.color = HashColour(fill);
    if (auto x = ReadFloat(attr("x"))) {
      f.x = *x - left;
      f.has_x = true;
    }
    if (size != line->size) f.size = size;
    run = std::move(f);
  }
  close_run();
  if (line) lines.push_back(std::move(*line));
  if (lines.empty()) return std::nullopt;
  for (ProseLine& l : lines) {
    // PackFrag writes the first x in any case and ParseFrag then sets has_x, so setting it here
    // keeps the flag the same after packing and reading back.
    if (!l.frags.empty()) l.frags.front().has_x = true;
  }
  return lines;
}

bool ProseFmtSaysNothing(const Element& e) {
  Element plain = e;
  plain.props.erase("wf");
  // Compares what is drawn, not the format text, so a "wf" that only spells out the defaults says
  // nothing; nor does one that does not fit the text.
  return DrawnProseRuns(e) == DrawnProseRuns(plain);
}

}  // namespace tavry::canvas
