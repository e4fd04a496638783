/*
 * Draws one Type 3 glyph by running its content stream inside the interpreter that met it. The
 * caller's path, text object, floor and colour overrides go into locals and its graphics state
 * onto saved_. The glyph then runs in a fresh state, and everything is put back in the opposite
 * sense. type3_fonts_ lists the fonts whose glyphs are now running and gives the nesting depth.
 */
#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/open_path.h"

namespace tavry::pdfrender::interp {

namespace {

// Type 3 procedures running inside one another; a deeper glyph draws nothing.
constexpr size_t kMaxType3Depth = 4;

}  // namespace

void Interpreter::Type3Glyph(const std::shared_ptr<const font::Font>& font, uint32_t code,
                             const geom::Matrix& trm) {
  for (const font::Font* f : type3_fonts_) {
    if (f == font.get()) return;  // a glyph drawn through its own font would never end
  }
  if (type3_fonts_.size() >= kMaxType3Depth || saved_.size() >= kMaxSaved) return;
  std::shared_ptr<const font::Type3Glyph> glyph = font->Type3GlyphOf(code);
  if (glyph == nullptr || glyph->data.empty()) return;
  std::shared_ptr<obj::Dict> own = font->Type3Resources();
  const obj::Dict* resources = own != nullptr ? own.get() : resources_;

  display::Paint paint = gstate_.fill;
  if (!gstate_.fill_ok || paint.shade != 0 || paint.tile != 0) {
    // A fill that is no plain colour is replaced; only its alpha survives.
    paint = {.color = {}, .alpha = paint.alpha, .shade = -1, .tile = 0};
  }

  const OpenPath caller_path(out_.list, path_);
  const size_t caller_floor = floor_;
  TextObject caller_text = std::move(text_obj_);
  const std::optional<display::Color> caller_force = force_color_;
  const bool caller_alpha_fixed = alpha_fixed_;
  path_ = {};
  // Pushed before gstate_ is overwritten below, so entry h - 1 is the caller's state.
  saved_.push_back(gstate_);
  const size_t h = saved_.size();
  floor_ = h;

  State glyph_state;
  // Glyph space goes through the font's matrix, then trm, then the caller's CTM.
  glyph_state.ctm = geom::Mul(geom::Mul(font->Type3Matrix(), trm), gstate_.ctm);
  glyph_state.smask = gstate_.smask;
  glyph_state.blend = gstate_.blend;
  glyph_state.fill = glyph_state.stroke = paint;
  gstate_ = std::move(glyph_state);
  text_obj_ = {};
  if (!glyph->colored) {
    // An uncoloured glyph is a shape painted in the text's colour, whatever it sets itself.
    force_color_ = paint.color;
    alpha_fixed_ = true;
  }

  type3_fonts_.push_back(font.get());
  RunStream(glyph->data, resources, static_cast<int>(type3_fonts_.size()));
  type3_fonts_.pop_back();

  path_ = {};
  Unwind(h);
  // The first call discards what the glyph left saved above h, this one takes back the caller's
  // entry.
  Unwind(h - 1);
  // If the caller's path has to move and Room refuses its size, the caller continues with an empty
  // path.
  path_ = caller_path.Moves(out_.list) && !Room(0, caller_path.Size())
              ? display::PathBuilder{}
              : caller_path.Restore(out_.list);
  floor_ = caller_floor;
  text_obj_ = std::move(caller_text);
  force_color_ = caller_force;
  alpha_fixed_ = caller_alpha_fixed;
}

}  // namespace tavry::pdfrender::interp
