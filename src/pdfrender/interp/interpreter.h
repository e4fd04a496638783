// The interpreter behind Run: the graphics state and its stack, the path under construction and
// the page's result, with the operators of each concern in a file of its own (paths and painting,
// colour, graphics-state dictionaries, forms, marked content).
#ifndef TAVRY_PDFRENDER_INTERP_INTERPRETER_H_
#define TAVRY_PDFRENDER_INTERP_INTERPRETER_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfrender/content/content.h"
#include "pdfrender/image/pixels.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/optional_content.h"
#include "pdfrender/interp/prefetch.h"
#include "pdfrender/interp/state.h"
#include "pdfrender/shading/shading.h"
#include "pdfrender/text/object.h"

namespace tavry::pdfrender::interp {

// The most graphics states saved at once.
inline constexpr size_t kMaxSaved = 1024;
// Forms nest this deep below the page.
inline constexpr int kMaxFormDepth = 32;
// Nested interpreters of soft masks and tiling cells, together, below the page.
inline constexpr int kMaxNest = 4;
// Tiles and soft masks a page builds, nested lists included: rebuilt direct patterns could
// otherwise multiply them without end.
inline constexpr int kMaxTiles = 4096;
inline constexpr int kMaxMasks = 4096;
inline constexpr std::string_view kPatternBudget = "pattern budget";
// Marked-content sections open at once; deeper ones are counted so that their EMC balances,
// but neither recorded nor applied.
inline constexpr size_t kMaxMarkDepth = 4096;
// Entries of a dash array; a longer one is drawn solid. Every saved state holds a copy.
inline constexpr size_t kMaxDash = 1024;

// The key of the run's image cache: equal keys draw one picture.
struct ImageKey {
  obj::Ref ref;                  // an image XObject's reference; zero for inline images
  std::string inline_;           // an inline image's raw text; empty for XObjects
  std::array<double, 3> fill{};  // a stencil's plain colour
  double alpha = 0;              // and its alpha
  bool ok = false;               // the picture may be cached at all

  friend bool operator==(const ImageKey&, const ImageKey&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ImageKey& k) {
    return H::combine(std::move(h), k.ref, k.inline_, k.fill, k.alpha, k.ok);
  }
};

struct ImageHit {
  int32_t idx = 0;     // into the list's images
  std::string approx;  // what was reported when the picture was made
};

// A shading recorded under one matrix: a shade of the list.
struct ShadeKey {
  obj::Ref ref;
  std::array<double, 6> m{};
  // A shade drawn as a picture covers only the clip box it was made under; zero otherwise.
  std::array<double, 4> clip{};

  friend bool operator==(const ShadeKey&, const ShadeKey&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ShadeKey& k) {
    return H::combine(std::move(h), k.ref, k.m, k.clip);
  }
};

// Everything needed to build, and rebuild, one tile.
struct TileSpec {
  std::shared_ptr<const obj::Stream> stream;
  obj::Ref ref;
  bool is_ref = false;  // only tiles of patterns given by reference are cached
  geom::Rect box;       // the cell, normalised
  geom::Matrix m;       // pattern space to default user space
  double xs = 0, ys = 0;
  std::optional<display::Color> force;  // an uncoloured pattern's colour
  std::array<double, 2> alpha{1, 1};    // fill and stroke alpha the cell is drawn with
};

struct TileKey {
  obj::Ref ref;
  std::array<double, 6> m{};
  std::array<double, 3> color{};  // the forced colour, black when none
  bool colored = false;           // a forced colour exists
  std::array<double, 2> alpha{};

  friend bool operator==(const TileKey&, const TileKey&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const TileKey& k) {
    return H::combine(std::move(h), k.ref, k.m, k.color, k.colored, k.alpha);
  }
};

// The area the cell's content marks, within its box: the box itself when the content holds
// anything but paths; empty (all zero) when it marks nothing.
geom::Rect ContentReach(const display::List& l, const geom::Rect& box);
// How many copies of content reaching `reach`, repeated at steps xs and ys, overlap one cell;
// 0 for an empty reach or a step that is zero or not finite. Saturates far above any count a
// caller compares with.
int64_t OverhangCopies(const geom::Rect& reach, double xs, double ys);

// A soft mask is one SMask dictionary under one CTM.
using MaskKey = ShadeKey;

// What painting with a shade needs beside the list's record.
struct ShadeInfo {
  std::optional<geom::Rect> bbox;  // shading space
  geom::Matrix matrix;             // shading space to default user space
  std::optional<display::Color> background;
  std::optional<geom::Matrix> domain;  // a picture's unit square, to which painting clips
};

// The box of the rectangle's four corners mapped by m.
geom::Rect MappedBounds(const geom::Rect& b, const geom::Matrix& m);

// The cache key of an inline image: only one in a device colour space (or none) is cached, as a
// named space may stand for something else in another resource dictionary.
ImageKey InlineKey(const obj::Dict& dict, std::string_view raw);

// A dash array stands when it has at most kMaxDash entries, none negative or NaN, adding up to
// more than 0.
bool ValidDash(const std::vector<double>& dash);

// Why the font's glyphs cannot be drawn; none for a drawable font or a Type 3 font.
std::optional<base::Error> GlyphError(const font::Font& f);

class Interpreter {
 public:
  Interpreter(const base::Context& ctx, const Services& svc, const geom::Rect& area,
              const Options& opt);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs the page's content and closes every state and clip still open.
  void RunPage(std::string_view content, const obj::Dict* resources);
  Result& out() { return out_; }

 private:
  // One content stream in this interpreter; `depth` is what Do inside it passes on.
  void RunStream(std::string_view content, const obj::Dict* resources, int depth);
  void Do(content::Op op, std::span<const content::Operand> args, int depth);

  // Reports.
  void Miss(std::string_view text);
  void Warn(std::string_view text);

  // Items and brackets.
  // Appends the item; false when it was dropped (hidden content, a spent budget).
  bool Emit(display::Item item);
  // Whether `items` more items and `entries` more path verbs and points fit the page's budget;
  // once one does not, nothing more fits and kTooComplex is reported.
  bool Room(int64_t items, int64_t entries);
  // A clip push of r under CTM index c; counted in gstate_.clip_depth unless too deep.
  void PushClip(display::PathRef r, int32_t c, display::Rule rule);
  void PopClips();
  void Unwind(size_t level);
  void Save();
  void Restore();

  // Paths and painting (path_ops.cpp).
  void EnsurePath();
  void PathOp(content::Op op, std::span<const content::Operand> args);
  void PaintPath(bool fill, bool stroke, bool even_odd, bool close);
  // The item between the clip of its shade's BBox, over the shade's background when filled.
  void EmitShaded(const display::Item& it, bool fill, bool stroke);
  void SetDash(std::span<const content::Operand> args);

  // Resources and colour (color_ops.cpp).
  obj::Object ResourceRaw(std::string_view category, std::string_view name) const;
  obj::Object Resource(std::string_view category, std::string_view name) const;
  void ColorOp(content::Op op, std::span<const content::Operand> args);
  void SetSpace(bool fill, std::string_view name);
  SpaceChoice SpaceNamed(std::string_view name, ColorSpaceValue* base);
  SpaceChoice SpaceObject(const obj::Object& o, ColorSpaceValue* base);
  void SetDevice(bool fill, ColorSpace kind, std::span<const content::Operand> args, int n);
  void SetComponents(bool fill, bool with_names, std::span<const content::Operand> args);
  void SetPattern(bool fill, std::string_view name, std::span<const content::Operand> args);
  // The colour of an uncoloured pattern: the components before the pattern's name in the
  // pattern space's base; black when they do not fit it.
  display::Color PatternColor(const ColorSpaceValue& base,
                              std::span<const content::Operand> args) const;

  // Tiling patterns (tile_ops.cpp). `pattern` is the resolved pattern stream, `m` its matrix
  // to default user space.
  void TilingPattern(bool fill, const obj::Object& raw, const obj::Object& pattern,
                     const geom::Matrix& m, std::span<const content::Operand> args);
  // The tile's number (from 1) in the list, or 0 when none can be built.
  int32_t BuildTile(const TileSpec& spec);
  // Rebuilds the paint's tile for the alphas in effect, and gives the paint alpha 1: the
  // cell's marks carry the alphas.
  void TilePaint(display::Paint& paint);

  // Shadings (shade_ops.cpp).
  base::Result<shading::ShadingPtr> LoadShading(const obj::Object& o);
  void ReportShading(const base::Error& err);
  // The shade's number (from 1), or 0 when nothing could be recorded.
  int32_t Shade(const shading::Shading& sh, obj::Ref ref, const geom::Matrix& m);
  void ShFill(std::string_view name);
  // Pushes the shade's BBox clip; how many clips were pushed.
  int ClipBBox(int32_t shade);
  // Pushes the clip of a picture shade to its own square; how many clips were pushed.
  int ClipDomain(int32_t shade);
  bool PushRectClip(const geom::Rect& r, const geom::Matrix& m);
  void PopShadeClips(int n);
  // Raster fallbacks (raster_shade.cpp): the shading as a picture shade; false when none could
  // be made.
  bool RasterShade(const shading::Shading& sh, const geom::Matrix& m, display::Shade& shade,
                   ShadeInfo& info);
  bool RadialPixels(const shading::Shading& sh, const geom::Matrix& inv, image::Pixels& pix);
  // A transparent picture within what is left of the page's raster budget.
  std::optional<image::Pixels> RasterPixels(int w, int h);

  // Graphics-state dictionaries and transparency (extgstate.cpp, soft_mask.cpp).
  void ExtGState(std::string_view name);
  display::Blend BlendMode(const obj::Object& value) const;
  void SoftMask(const obj::Object& value);
  // The mask's number (from 1) in the list, or 0 when none can be built.
  int32_t BuildMask(const obj::Dict& d);
  display::Color MaskBackdrop(const obj::Dict& d, const obj::Dict* group) const;
  bool FormGroup(bool is_group, bool isolated);
  void EndFormGroup();

  // XObjects (form.cpp).
  void XObject(std::string_view name, int depth);
  void Form(const obj::Stream& stream, int depth);
  // The form's decoded content, cached per page by reference; null when nothing decodes.
  std::shared_ptr<const std::string> FormContent(const obj::Stream& stream);

  // Text showing (text_ops.cpp), Type 3 glyphs (type3_glyph.cpp), recording (record.cpp).
  void DoText(content::Op op, std::span<const content::Operand> args);
  void MoveLine(double tx, double ty);
  // Moves tm by a TJ number n.
  void Adjust(geom::Matrix& tm, double n) const;
  std::shared_ptr<const font::Font> LoadFont(std::string_view name);
  void ShowString(std::string_view bytes);
  void AddTextClip(const geom::Path& outline, const geom::Matrix& m);
  void EndText();
  void Type3Glyph(const std::shared_ptr<const font::Font>& font, uint32_t code,
                  const geom::Matrix& trm);
  void RecordTJ(std::span<const content::Operand> args);
  void RecordText(std::span<const std::string> strings, std::span<const double> adjustments,
                  double lead);

  // Images (image_ops.cpp).
  void InlineImage(const content::InlineImage& in);
  void ImageXObject(const obj::Object& raw_ref, std::shared_ptr<const obj::Stream> stream);
  void Image(image::Source src, ImageKey key);
  // Whether the picture's claimed pixels fit what is left of the page's budget, taking them.
  bool TakePixels(const obj::Dict* dict);
  void EmitImage(int32_t idx, double src_alpha);
  void PatternStencil(const image::Source& src);
  void DrawDecoded(base::Result<image::Result> pic, std::optional<std::string> blob,
                   const ImageKey& key, double src_alpha);
  const image::Images& Images();

  // Nested runs of soft masks and tiling cells (nested.cpp): an interpreter with a list of its
  // own that shares this one's services, cancellation and budgets. Adopt takes the budgets back
  // and passes on what the nested run missed.
  std::unique_ptr<Interpreter> Nested(const geom::Rect& area);
  void Adopt(const Interpreter& sub);

  // Marked content and optional content (marked.cpp).
  // False, counting the section as unkept, when kMaxMarkDepth sections are open.
  bool OpenMark();
  void BeginMarked(std::span<const content::Operand> args);
  void EndMarked();
  bool OCVisible(const obj::Object& oc);

  const base::Context& ctx_;
  const Services svc_;
  const geom::Rect area_;
  Options opt_;
  Result out_;

  State gstate_;
  std::vector<State> saved_;
  size_t floor_ = 0;

  display::PathBuilder path_;
  geom::Point point_, sub_start_;
  bool clip_pending_ = false;
  bool clip_even_odd_ = false;

  absl::flat_hash_set<std::string> reported_, warned_;
  const obj::Dict* resources_ = nullptr;

  geom::Matrix form_matrix_{1, 0, 0, 1, 0, 0};
  int form_id_ = 0;
  int form_count_ = 0;

  text::Marks marks_;
  absl::flat_hash_map<const obj::Dict*, uint32_t> mark_ids_;  // properties resources
  uint32_t mark_count_ = 0;
  int64_t unkept_marks_ = 0;
  int hidden_ = 0;
  std::vector<bool> hidden_flags_;
  // The page's configuration and answers, shared with nested runs; made on first need.
  std::shared_ptr<OptionalContent> oc_;

  // The text object: BT resets it, q and Q leave it alone. All zero until the first BT or Tm.
  struct TextObject {
    geom::Matrix tm, tlm;
    geom::Path clip;  // outlines of clipping modes, in default user space
    bool clipping = false;
  };
  TextObject text_obj_;
  std::string str_buf_;                         // string operands of TJ, reused
  std::vector<const font::Font*> type3_fonts_;  // running glyph procedures, innermost last
  // While an uncoloured Type 3 glyph runs: its colour, colour operators ignored, and alpha fixed.
  std::optional<display::Color> force_color_;
  bool alpha_fixed_ = false;

  // An open form group. One that is not isolated and has only an opacity lets its blend modes
  // see the backdrop: once it holds a blended mark, its opacity moves onto its marks.
  struct OpenGroup {
    bool isolated = false;
    bool masked_backdrop = false;  // not isolated, with a soft mask: blends lose the backdrop
    bool carries = false;          // not isolated, an opacity and nothing else
    bool blended = false;          // a blended mark was painted in it
    size_t begin = 0;              // its group-begin item
  };
  std::vector<OpenGroup> groups_;
  // Multiplies the opacity of the group begun at item `begin` into the marks and the nested
  // groups after it, and removes it from the group.
  void CarryOpacity(size_t begin);
  int open_brackets_ = 0;  // clip pushes and groups open now

  int64_t operators_left_;
  int64_t pen_entries_ = 0;  // dash entries and pens in the list's pen table, for the budget
  // Items, and points, verbs and pen entries, of the page's other lists: the outer ones while
  // this one is nested, and the nested ones already built.
  int64_t outside_items_ = 0, outside_entries_ = 0;
  int tiles_made_ = 0, masks_made_ = 0;  // by the page's every list
  absl::flat_hash_map<MaskKey, int32_t> mask_cache_;
  absl::flat_hash_map<TileKey, int32_t> tile_cache_;
  std::vector<TileSpec> tile_specs_;  // one per tile of the list
  bool too_complex_ = false;
  absl::flat_hash_map<obj::Ref, std::shared_ptr<const std::string>> form_cache_;

  absl::flat_hash_map<obj::Ref, base::Result<shading::ShadingPtr>> shading_cache_;
  absl::flat_hash_map<ShadeKey, int32_t> shade_cache_;
  std::vector<ShadeInfo> shade_infos_;
  int64_t raster_pixels_left_;

  std::unique_ptr<image::Images> own_images_;
  std::unique_ptr<Prefetcher> prefetch_;  // the page's run only  // when the services bring none
  absl::flat_hash_map<ImageKey, ImageHit> image_cache_;
  bool own_mask_ = false;     // the image being emitted has a soft mask of its own
  bool stencil_run_ = false;  // a stencil's sub-run: no cache, no deferral
  int nest_ = 0;
  // Shared by the page's run and its stencil sub-runs.
  std::shared_ptr<int64_t> pixels_left_;
  int64_t form_cache_bytes_ = 0;
};

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_INTERPRETER_H_
