/*
 * Builds the character list from shown text. RecordTJ splits an operand array into strings and the
 * adjustments between them, and RecordText decodes those into codes, places them and appends a
 * text::Object to out_.text if it may be visible.
 */
#include <memory>
#include <string>
#include <vector>

#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {

void Interpreter::RecordTJ(std::span<const content::Operand> args) {
  std::vector<std::string> strings;
  std::vector<double> adjustments;
  // Both vectors stay the same length, with numbers before the first string going to lead. [-50
  // (A) 20 30 () 10 (B)] gives lead -50, strings A and B, and adjustments 60 and 0.
  double lead = 0;
  for (const content::Operand& a : args) {
    if (a.kind == content::Kind::kNumber) {
      (strings.empty() ? lead : adjustments.back()) += a.num;
    } else if (a.kind == content::Kind::kString || a.kind == content::Kind::kHex) {
      std::string s;
      a.Str(s);
      if (s.empty()) continue;
      strings.push_back(std::move(s));
      adjustments.push_back(0);
    }
  }
  RecordText(strings, adjustments, lead);
}

void Interpreter::RecordText(std::span<const std::string> strings,
                             std::span<const double> adjustments, double lead) {
  const TextState& ts = gstate_.text;
  // Only text that is drawn enters the character list: not hidden optional content.
  if (ts.font == nullptr || strings.empty() || !type3_fonts_.empty() || hidden_ > 0) return;
  auto o = std::make_shared<text::Object>();
  o->font = ts.font;
  o->size = ts.size;
  o->char_space = ts.char_space;
  o->word_space = ts.word_space;
  for (size_t i = 0; i < strings.size(); i++) {
    std::string_view s = strings[i];
    while (!s.empty()) {
      auto [code, n] = ts.font->Next(s);
      // A code of no length would loop forever, so the rest of this string is dropped.
      if (n < 1) break;
      // A code may claim more bytes than remain, and remove_prefix past the end is undefined.
      s.remove_prefix(std::min<size_t>(static_cast<size_t>(n), s.size()));
      o->codes.push_back(code);
      o->code_lens.push_back(static_cast<uint8_t>(n));
      o->kernings.push_back(0);
    }
    if (i + 1 < strings.size() && !adjustments.empty() && !o->kernings.empty()) {
      o->kernings.back() = adjustments[i];
    }
  }
  if (o->codes.empty()) return;

  // A copy, so applying lead does not move the interpreter's own text matrix.
  geom::Matrix t = text_obj_.tm;
  if (lead != 0) Adjust(t, lead);
  auto [inv, ok] = geom::Invert(form_matrix_);
  if (!ok) inv = {1, 0, 0, 1, 0, 0};
  // Takes the form's matrix back out of the CTM, as the object holds it separately in form.
  const geom::Matrix u = geom::Mul(gstate_.ctm, inv);
  o->matrix = geom::Mul(geom::Mul({ts.scale, 0, 0, 1, 0, ts.rise}, t), u);
  o->form = form_matrix_;
  o->holder = form_id_;
  o->marks = marks_;
  const bool strokes = ts.mode == 1 || ts.mode == 2 || ts.mode == 5 || ts.mode == 6;
  // A stroke reaches half the pen width beyond the outline.
  o->Layout(strokes && !GlyphError(*ts.font) ? gstate_.pen.width / 2 : 0);
  // Nor text clipped away whole, such as a form drawn many times through small windows.
  const geom::Rect page = text::TransformRect(o->form, o->rect).Normalize();
  const geom::Rect& clip = gstate_.clip_box;
  if (clip.x0 > clip.x1 || clip.y0 > clip.y1 || page.x1 < clip.x0 || page.x0 > clip.x1 ||
      page.y1 < clip.y0 || page.y0 > clip.y1) {
    return;
  }
  o->seq = static_cast<int>(out_.text.size());
  out_.text.push_back(std::move(o));
}

}  // namespace tavry::pdfrender::interp
