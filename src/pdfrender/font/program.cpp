/*
 * Puts TrueType, CFF and Type 1 parsers behind the common Program interface and chooses among them
 * by the first bytes of a decoded stream. Each Parse moves the bytes to the heap, parses a view of
 * them and hands both to the new program. Outline applies the font's scale or matrix, while
 * Advance and ControlBox return values without it. A glyph id outside the font gives an empty
 * path, a zero advance or no box.
 */
#include "pdfrender/font/program.h"

#include <fmt/format.h>

#include <cmath>

namespace tavry::pdfrender::font {

namespace {

// The view borrows the string's characters, so the string must outlive whatever keeps the view.
std::span<const uint8_t> View(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

bool StartsWith(std::string_view data, std::string_view prefix) {
  return data.size() >= 4 && data.substr(0, prefix.size()) == prefix;
}

// A glyph without points, such as a space, has no box, which differs from a box of zero size.
std::optional<geom::Rect> BoxOf(const geom::Path& path) {
  if (path.pts.empty()) return std::nullopt;
  return path.Bounds();
}

// Passes an error through, or turns sole ownership of a concrete program into shared ownership of
// a const Program.
template <typename P>
base::Result<std::shared_ptr<const Program>> Shared(base::Result<std::unique_ptr<P>> made) {
  if (!made.ok()) return made.error();
  return std::shared_ptr<const Program>(std::move(made).value());
}

}  // namespace

Program::~Program() = default;

base::Result<std::unique_ptr<TrueTypeProgram>> TrueTypeProgram::Parse(std::string bytes) {
  // The string lives on the heap because moving a short std::string can move its characters too,
  // which would leave the parser's view dangling. Moving the unique_ptr keeps them in place.
  auto owned = std::make_unique<std::string>(std::move(bytes));
  base::Result<truetype::Font> font = truetype::Parse(View(*owned));
  if (!font.ok()) return font.error();
  return std::unique_ptr<TrueTypeProgram>(
      new TrueTypeProgram(std::move(owned), std::move(font).value()));
}

geom::Path TrueTypeProgram::Outline(int64_t gid) const {
  if (gid < 0 || gid >= font_.num_glyphs) return {};
  // Scales to an em of 1: with 2048 units per em, a coordinate of 1024 becomes 0.5.
  double s = 1.0 / font_.units_per_em;
  return font_.Outline(static_cast<int>(gid)).Transform(geom::Scale(s, s));
}

double TrueTypeProgram::Advance(int64_t gid) const {
  if (gid < 0 || gid >= font_.num_glyphs) return 0;
  return font_.Advance(static_cast<int>(gid));
}

std::optional<geom::Rect> TrueTypeProgram::ControlBox(int64_t gid) const {
  if (gid < 0 || gid >= font_.num_glyphs) return std::nullopt;
  return font_.ControlBox(static_cast<int>(gid));
}

base::Result<std::unique_ptr<CffProgram>> CffProgram::Parse(std::string bytes) {
  auto owned = std::make_unique<std::string>(std::move(bytes));
  base::Result<cff::Font> font = cff::Parse(View(*owned));
  if (!font.ok()) return font.error();
  return std::unique_ptr<CffProgram>(new CffProgram(std::move(owned), std::move(font).value()));
}

geom::Path CffProgram::Outline(int64_t gid) const {
  if (gid < 0 || gid >= font_.NumGlyphs()) return {};
  int g = static_cast<int>(gid);
  // The matrix is asked for per glyph, whereas Units looks only at the font-wide matrix.
  return font_.Outline(g).path.Transform(font_.GlyphMatrix(g));
}

std::pair<int, bool> CffProgram::Units() const { return {ScaleUnits(font_.font_matrix), false}; }

double CffProgram::Advance(int64_t gid) const {
  if (gid < 0 || gid >= font_.NumGlyphs()) return 0;
  return font_.Outline(static_cast<int>(gid)).width;
}

std::optional<geom::Rect> CffProgram::ControlBox(int64_t gid) const {
  if (gid < 0 || gid >= font_.NumGlyphs()) return std::nullopt;
  return BoxOf(font_.Outline(static_cast<int>(gid)).path);
}

Type1Program::Type1Program(std::unique_ptr<std::string> bytes, type1::Font font)
    : bytes_(std::move(bytes)), font_(std::move(font)) {
  const std::vector<std::string>& names = font_.GlyphNames();
  // A glyph id is the position in GlyphNames. If a name occurs twice, the later position wins.
  for (size_t i = 0; i < names.size(); ++i) index_[names[i]] = static_cast<int>(i);
}

base::Result<std::unique_ptr<Type1Program>> Type1Program::Parse(std::string bytes) {
  auto owned = std::make_unique<std::string>(std::move(bytes));
  base::Result<type1::Font> font = type1::Parse(View(*owned));
  if (!font.ok()) return font.error();
  return std::unique_ptr<Type1Program>(new Type1Program(std::move(owned), std::move(font).value()));
}

geom::Path Type1Program::Outline(int64_t gid) const {
  const std::vector<std::string>& names = font_.GlyphNames();
  // The range check must come before names[gid], as vector indexing does no checking of its own.
  if (gid < 0 || gid >= static_cast<int64_t>(names.size())) return {};
  return font_.Outline(names[gid]).path.Transform(font_.font_matrix);
}

std::pair<int, bool> Type1Program::Units() const { return {ScaleUnits(font_.font_matrix), false}; }

double Type1Program::Advance(int64_t gid) const {
  const std::vector<std::string>& names = font_.GlyphNames();
  if (gid < 0 || gid >= static_cast<int64_t>(names.size())) return 0;
  return font_.Outline(names[gid]).width;
}

std::optional<geom::Rect> Type1Program::ControlBox(int64_t gid) const {
  const std::vector<std::string>& names = font_.GlyphNames();
  if (gid < 0 || gid >= static_cast<int64_t>(names.size())) return std::nullopt;
  return BoxOf(font_.Outline(names[gid]).path);
}

std::optional<int> Type1Program::Index(std::string_view name) const {
  auto it = index_.find(std::string(name));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

// Derives units per em from a font matrix, with 1000 as the answer for a matrix that is skewed,
// unevenly scaled or not positive. A scale of 0.001 gives 1000 and 1/2048 gives 2048; 0.0003 gives
// 3333.33, which is no whole number, so 1000 again.
int ScaleUnits(const geom::Matrix& m) {
  // Written so that a NaN fails every test.
  if (!(m.b == 0 && m.c == 0 && m.a == m.d && m.a > 0)) return 1000;
  double inv = 1 / m.a;
  double r = std::round(inv);
  // The tolerance absorbs rounding in the reciprocal. The range test also keeps the cast to int
  // within bounds.
  if (std::fabs(inv - r) < 1e-9 && r >= 16 && r <= 16384) return static_cast<int>(r);
  return 1000;
}

base::Result<std::shared_ptr<const Program>> LoadProgram(const xref::File& file,
                                                         std::string_view key,
                                                         const obj::Stream& stream) {
  filter::Decoded decoded = file.Decode(stream);
  // Bytes decoded before an error are still tried as a font; the error is returned only when there
  // are none.
  if (decoded.error && decoded.bytes.empty()) return *decoded.error;
  std::string bytes = std::move(decoded.bytes);
  // head points into bytes, so it must not be read after bytes has been moved into a parser.
  std::string_view head = bytes;
  bool cff_head = head.size() >= 4 && head[0] == 1 && head[1] == 0;
  if (StartsWith(head, "OTTO") || (cff_head && key == "FontFile3")) {
    return Shared(CffProgram::Parse(std::move(bytes)));
  }
  // The length is given explicitly because the signature starts with a NUL, at which a plain
  // literal would end.
  if (StartsWith(head, std::string_view("\0\1\0\0", 4)) || StartsWith(head, "true") ||
      StartsWith(head, "ttcf")) {
    // Parses a copy, because bytes is needed again if the font turns out to hold CFF outlines.
    base::Result<std::unique_ptr<TrueTypeProgram>> tt = TrueTypeProgram::Parse(bytes);
    if (!tt.ok() && base::Is(tt.error(), truetype::ErrCFFOutlines)) {
      return Shared(CffProgram::Parse(std::move(bytes)));
    }
    return Shared(std::move(tt));
  }
  // Type 1 data starts with '%' as text or 0x80 as a PFB segment marker. The cast is needed where
  // char is signed, since 0x80 would then compare as -128.
  if (head.size() >= 2 && (head[0] == '%' || static_cast<uint8_t>(head[0]) == 0x80)) {
    return Shared(Type1Program::Parse(std::move(bytes)));
  }
  // Accepts a bare CFF header under any other key, so a program stored under the wrong key still
  // loads.
  if (cff_head) return Shared(CffProgram::Parse(std::move(bytes)));
  return base::Error::New(fmt::format("font: unrecognized program in {}", key));
}

}  // namespace tavry::pdfrender::font
