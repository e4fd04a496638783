/*
 * Runs the text operators and turns shown strings into glyph items. DoText changes the text state,
 * which q and Q save, or the text object, whose matrices and pending clip BT resets. Strings are
 * recorded before they are shown, while the text matrix still marks their start; ShowString then
 * draws each code and moves the matrix on. In modes 4 to 7 glyph outlines gather in the text
 * object until EndText turns them into one clip.
 */
#include <string>
#include <utility>
#include <vector>

#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/operands.h"

namespace tavry::pdfrender::interp {

using content::Op;

namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

bool IsString(const content::Operand& a) {
  return a.kind == content::Kind::kString || a.kind == content::Kind::kHex;
}

// The bytes of the last string operand; empty when there is none or it is empty.
std::string LastString(std::span<const content::Operand> args) {
  std::string out;
  // Searching from the end means that of several strings before Tj the last one is shown.
  for (size_t i = args.size(); i > 0; i--) {
    if (IsString(args[i - 1])) {
      args[i - 1].Str(out);
      break;
    }
  }
  return out;
}

}  // namespace

std::optional<base::Error> GlyphError(const font::Font& f) {
  if (f.err) return f.err;
  // A simple font without a program has a substitute face; a composite one may have none.
  if (f.prog == nullptr && !f.Type3()) return font::ErrNotEmbedded;
  return std::nullopt;
}

namespace {

// Modes 4 to 6 paint like 0 to 2 and also add to the clip. Modes 3 and 7 paint nothing.
bool Fills(int mode) { return mode == 0 || mode == 2 || mode == 4 || mode == 6; }
bool Strokes(int mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6; }

}  // namespace

void Interpreter::DoText(Op op, std::span<const content::Operand> args) {
  TextState& ts = gstate_.text;
  // Operands that do not fit leave the field as it was.
  auto set = [&](double& field) {
    if (auto n = Nums<1>(args)) field = (*n)[0];
  };
  auto show_one = [&] {
    std::string s = LastString(args);
    if (s.empty()) return;
    RecordText({&s, 1}, {}, 0);
    ShowString(s);
  };
  switch (op) {
    case Op::kBT:
      // This also drops outlines still waiting from a text object that had no ET.
      text_obj_ = {};
      text_obj_.tm = text_obj_.tlm = kIdentity;
      return;
    case Op::kET:
      return EndText();
    case Op::kTc:
      return set(ts.char_space);
    case Op::kTw:
      return set(ts.word_space);
    case Op::kTz:
      // The operand is a percentage: 50 becomes 0.5.
      if (auto n = Nums<1>(args)) ts.scale = (*n)[0] / 100;
      return;
    case Op::kTL:
      return set(ts.leading);
    case Op::kTf: {
      auto n = Nums<1>(args);
      if (!n || args.size() < 2 || args[args.size() - 2].kind != content::Kind::kName) return;
      // The size is taken before the font is looked up, so a Tf whose font fails keeps the old
      // font at the new size.
      ts.size = (*n)[0];
      if (auto f = LoadFont(*args[args.size() - 2].NameStr())) gstate_.text.font = std::move(f);
      return;
    }
    case Op::kTr:
      // The range is checked before the fraction is cut off: 2.9 is mode 2, but 7.5 is refused.
      if (auto n = Nums<1>(args); n && (*n)[0] >= 0 && (*n)[0] <= 7) {
        ts.mode = static_cast<int>((*n)[0]);
      }
      return;
    case Op::kTs:
      return set(ts.rise);
    case Op::kTd:
      if (auto n = Nums<2>(args)) MoveLine((*n)[0], (*n)[1]);
      return;
    case Op::kTD:
      if (auto n = Nums<2>(args)) {
        // The leading is the downward step: 0 -12 TD sets it to 12, and a following T* moves down
        // 12 again.
        ts.leading = -(*n)[1];
        MoveLine((*n)[0], (*n)[1]);
      }
      return;
    case Op::kTm:
      if (auto n = Nums<6>(args)) {
        geom::Matrix m{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]};
        text_obj_.tm = text_obj_.tlm = m;
      }
      return;
    case Op::kTStar:
      return MoveLine(0, -ts.leading);
    case Op::kTj:
      return show_one();
    case Op::kQuote:
      // The line moves even when no string follows.
      MoveLine(0, -ts.leading);
      return show_one();
    case Op::kDoubleQuote:
      // The operands are word space, character space and string. Without two leading numbers the
      // spacing stays, but the line still moves and the string is shown.
      if (args.size() > 2 && args[0].kind == content::Kind::kNumber &&
          args[1].kind == content::Kind::kNumber) {
        ts.word_space = args[0].num;
        ts.char_space = args[1].num;
      }
      MoveLine(0, -ts.leading);
      return show_one();
    case Op::kTJ:
      RecordTJ(args);
      for (const content::Operand& a : args) {
        if (a.kind == content::Kind::kNumber) {
          Adjust(text_obj_.tm, a.num);
        } else if (IsString(a)) {
          str_buf_.clear();
          a.Str(str_buf_);
          if (!str_buf_.empty()) ShowString(str_buf_);
        }
      }
      return;
    default:
      return;
  }
}

// Starts from the line matrix, so text already shown on the line does not count. The shift is
// multiplied in first and is thus in the line's own units: under a Tm that doubles, 5 0 Td moves
// by 10.
void Interpreter::MoveLine(double tx, double ty) {
  text_obj_.tlm = geom::Mul(geom::Translate(tx, ty), text_obj_.tlm);
  text_obj_.tm = text_obj_.tlm;
}

void Interpreter::Adjust(geom::Matrix& tm, double n) const {
  const TextState& ts = gstate_.text;
  // A positive number moves back: 120 at size 10 is -1.2. Horizontal scaling applies to horizontal
  // fonts alone.
  const double c = n / -1000 * ts.size;
  const bool vertical = ts.font != nullptr && ts.font->Vertical();
  tm = geom::Mul(vertical ? geom::Translate(0, c) : geom::Translate(c * ts.scale, 0), tm);
}

// A null result tells Tf to keep the font it has. A name that leads to no dictionary or stream
// gets the stock font, whereas a font that fails to load gives null.
std::shared_ptr<const font::Font> Interpreter::LoadFont(std::string_view name) {
  if (svc_.fonts == nullptr) {
    Miss("font resource");
    return nullptr;
  }
  obj::Object raw = ResourceRaw("Font", name);
  obj::Object v = svc_.file->Resolve(raw);
  if (v.kind() == obj::Kind::kDict || v.kind() == obj::Kind::kStream) {
    auto f = svc_.fonts->Get(*svc_.file, raw);
    if (!f.ok()) {
      Miss(f.error().Text());
      return nullptr;
    }
    const std::shared_ptr<const font::Font>& font = *f;
    // A font with any other error is still returned, so that its strings are measured and
    // ShowString can report it.
    if (font->err && base::Is(*font->err, font::ErrBadDescendant)) {
      Warn(font->err->Text() + "; previous font kept, as PDFium");
      return nullptr;
    }
    return font;
  }
  auto stock = svc_.fonts->Stock(*svc_.file);
  if (!stock.ok()) {
    Miss("font resource");
    return nullptr;
  }
  Warn("font resource " + std::string(name) + " missing; set in Helvetica, as PDFium");
  return *stock;
}

void Interpreter::ShowString(std::string_view bytes) {
  const TextState ts = gstate_.text;  // a Type 3 procedure replaces the state while it runs
  if (ts.font == nullptr) return;
  const font::Font& font = *ts.font;
  for (const std::string& w : font.warnings) Warn(w);
  const std::optional<base::Error> err = GlyphError(font);
  // The loop below still runs for a font with an error: nothing is drawn, but the text matrix
  // moves on as usual.
  if (err) Miss(base::Is(*err, font::ErrNotEmbedded) ? "non-embedded font" : err->Text());

  bool fill = Fills(ts.mode), stroke = Strokes(ts.mode);
  if (fill && !gstate_.fill_ok) {
    Miss("fill color space");
    fill = false;
  }
  // SetPattern leaves -1 when it has no shade to offer.
  if (gstate_.fill.shade == -1) fill = false;
  if (gstate_.stroke.shade == -1) stroke = false;
  if (stroke && !gstate_.stroke_ok) {
    Miss("stroke color space");
    stroke = false;
  }
  const bool drawable = !err && !font.Type3();
  display::List& l = out_.list;
  int32_t font_index = 0, ctm_index = 0, pen_index = 0;
  if (drawable && (fill || stroke)) {
    // Font, matrix and pen are entered once for the string, and its glyphs share the indices.
    font_index = l.AddFont(ts.font);
    ctm_index = l.AddMatrix(gstate_.ctm);
  }
  if (drawable && stroke) pen_index = l.AddPen(gstate_.pen);

  const bool vertical = font.Vertical();
  while (!bytes.empty()) {
    auto [code, n] = font.Next(bytes);
    // A code of no bytes would loop forever. The min below covers a code reported longer than what
    // is left.
    if (n < 1) break;
    bytes.remove_prefix(std::min<size_t>(static_cast<size_t>(n), bytes.size()));
    // Takes glyph units through font size, horizontal scaling and rise, then the text matrix. Size
    // 10, scale 0.5 and rise 3 give [5 0 0 10 0 3] under an identity text matrix.
    geom::Matrix trm = geom::Mul({ts.size * ts.scale, 0, 0, ts.size, 0, ts.rise}, text_obj_.tm);
    if (vertical) {
      auto [vx, vy] = font.VertOrigin(code);
      // The shift goes in before the size, so it is in glyph units: an origin of (250, 880) at
      // size 10 moves the glyph by (-2.5, -8.8).
      trm = geom::Mul(
          geom::Translate(-static_cast<double>(vx) / 1000, -static_cast<double>(vy) / 1000), trm);
    }
    if (font.Type3() && ts.mode != 3) Type3Glyph(ts.font, code, trm);
    auto [gid, found] = font.Glyph(code);
    // A substitute glyph fitted to the font's width draws through its own matrix.
    const geom::Matrix glyph_trm = found ? geom::Mul(font.GlyphMatrix(code).first, trm) : trm;
    if (drawable && found && (fill || stroke)) {
      Emit({.kind = display::Kind::kGlyph,
            .ctm = ctm_index,
            .fill = gstate_.fill,
            .stroke = gstate_.stroke,
            .pen = pen_index,
            .font = font_index,
            .gid = static_cast<int32_t>(gid),
            .text = l.AddMatrix(glyph_trm),
            .fill_glyph = fill,
            .stroke_glyph = stroke});
    }
    // Does not look at fill or stroke, so a glyph with an unusable colour still clips.
    if (ts.mode >= 4 && drawable && found) {
      AddTextClip(font.Outline(gid), geom::Mul(glyph_trm, gstate_.ctm));
    }
    // Word spacing goes to the one-byte code 32; a two-byte code of value 32 gets none.
    const double e = (n == 1 && code == 32) ? ts.word_space : 0;
    if (vertical) {
      const double w1 = static_cast<double>(font.VertWidth(code));
      // Widths down the page are negative: -1000 at size 10 with character spacing 1 gives -10 + 1
      // = -9. Horizontal scaling plays no part.
      text_obj_.tm =
          geom::Mul(geom::Translate(0, w1 * ts.size / 1000 + ts.char_space + e), text_obj_.tm);
    } else {
      const double w0 = static_cast<double>(font.CharWidth(code));
      // Scaling covers the spacing too: width 500, size 10, spacing 2 and scale 0.5 give (5 + 2) *
      // 0.5 = 3.5.
      const double tx = (w0 / 1000 * ts.size + ts.char_space + e) * ts.scale;
      text_obj_.tm = geom::Mul(geom::Translate(tx, 0), text_obj_.tm);
    }
  }
}

void Interpreter::AddTextClip(const geom::Path& outline, const geom::Matrix& m) {
  // Set before the budget check and even for a blank outline, so ET still makes a clip when no
  // outline was kept.
  text_obj_.clipping = true;
  const geom::Path& clip = text_obj_.clip;
  // The outlines wait here until ET, so they count against the page's budget now.
  if (!Room(0, static_cast<int64_t>(clip.verbs.size() + clip.pts.size() + outline.verbs.size() +
                                    outline.pts.size()))) {
    return;
  }
  text_obj_.clip.verbs.insert(text_obj_.clip.verbs.end(), outline.verbs.begin(),
                              outline.verbs.end());
  // Points go to default space now, because the matrix may change before ET.
  for (const geom::Point& p : outline.pts) text_obj_.clip.pts.push_back(geom::Apply(m, p));
}

void Interpreter::EndText() {
  if (!text_obj_.clipping) return;
  // The pending clip is taken out first, so the text object is reset even when there is no room
  // for the path.
  geom::Path clip = std::move(text_obj_.clip);
  text_obj_.clip = {};
  text_obj_.clipping = false;
  if (!Room(1, static_cast<int64_t>(clip.verbs.size() + clip.pts.size()) + 3)) return;
  display::PathBuilder pb;
  pb.Begin(out_.list);
  // Text without contours, such as spaces, must clip everything away. A path shrunk to one point
  // does that.
  if (clip.verbs.empty()) {
    pb.MoveTo({0, 0});
    pb.LineTo({0, 0});
    pb.Close();
  }
  size_t p = 0;
  for (display::Verb v : clip.verbs) {
    const int k = display::Points(v);
    // Stops at a verb whose points are not all there, before any is read.
    if (p + static_cast<size_t>(k) > clip.pts.size()) break;
    switch (v) {
      case display::Verb::kMove:
        pb.MoveTo(clip.pts[p]);
        break;
      case display::Verb::kLine:
        pb.LineTo(clip.pts[p]);
        break;
      case display::Verb::kCubic:
        pb.CubicTo(clip.pts[p], clip.pts[p + 1], clip.pts[p + 2]);
        break;
      case display::Verb::kClose:
        pb.Close();
        break;
    }
    p += static_cast<size_t>(k);
  }
  // The points are already in default space, hence the identity.
  PushClip(pb.Ref(), out_.list.AddMatrix(kIdentity), display::Rule::kNonZero);
}

}  // namespace tavry::pdfrender::interp
