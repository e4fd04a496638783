// The state of writing one page: the output, the list and matrix being written, the page's
// definition caches and the count of open groups. Lives for one call of Page.
#ifndef TAVRY_PDFRENDER_SVG_PAGE_WRITER_H_
#define TAVRY_PDFRENDER_SVG_PAGE_WRITER_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfrender/display/display.h"
#include "pdfrender/font/synth/synth.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::svg {

// How a shape is painted.
struct ShapeStyle {
  display::Paint fill;
  display::Paint stroke;
  display::Rule rule = display::Rule::kNonZero;
  display::StrokeStyle pen;
};

class PageWriter {
 public:
  PageWriter(std::string out, const display::List& l, const geom::Matrix& m, double w, double h,
             double precision, bool outlines, font::synth::Atlas* atlas);
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // The whole document.
  std::string Write() &&;

 private:
  void Header();

  // Text runs in page fonts (text.cpp).
  struct FontGlyph {
    std::shared_ptr<const font::synth::Encoded> encoded;
    int64_t shard = 0;
  };
  // How a glyph item is set as text; nothing when it is drawn as a path.
  std::optional<FontGlyph> TextFont(const display::Item& it);
  // The page's fonts, one per glyph source and shard, as a style element.
  void PlanText();
  // True when the glyph is taken care of: added to a run, or dropped as drawing nothing.
  bool TextGlyph(const display::Item& it);
  void FlushText();
  void WriteItem(const display::Item& it);
  // A fill, stroke, glyph or image item, without its composite group.
  void WritePainted(const display::Item& it);
  void Shape(std::span<const display::Verb> verbs, std::span<const geom::Point> pts, bool fill,
             bool stroke, const geom::Matrix& ctm, const ShapeStyle& style);
  void Clip(const display::Item& it);
  void Glyph(const display::Item& it);
  void Image(const display::Item& it);
  // How many image items of the list draw each of its images, counted on first use.
  const std::vector<int32_t>& ImageUses(const display::List& l);
  // The reference of a gradient or pattern paint: "" for a plain colour, "-" when it cannot be
  // made. `element` maps the painted element's user space to the page's; a new gradient's
  // definition is written first.
  std::string PaintRef(const display::Paint& p, const geom::Matrix& element);
  // The number of the gradient of shade `shade` (from 1), or -1 when it cannot be made.
  int Gradient(int32_t shade, const geom::Matrix& element);
  // The same for a picture shade; `inv` maps the page's user space to the element's.
  int PictureShade(const display::Shade& shade, const geom::Matrix& inv);
  // The number of the paint server in grad_key_ (its attributes and content), written as a
  // `tag` element on first use.
  int Define(std::string_view tag);
  void CloseGroup();
  // Opens a group around one painted item that carries a soft mask or a blend mode; the caller
  // closes it after the item. False, writing nothing, for an item with neither.
  bool Composite(const display::Item& it);
  // A begin-group item: a group element with its opacity, mask, blend and isolation, and a
  // second, isolating one inside a masked group, so that the mask applies to the group whole.
  void BeginGroup(const display::Item& it);
  // The attributes of a group element; `mask` -1 for none.
  void GroupAttrs(int mask, display::Blend blend, bool isolated, double alpha);
  // The number of mask `index` (from 1) of the current list, its filter and mask written on
  // first use.
  int Mask(int32_t index);
  // The attributes of the page-sized rectangle that filters and masks cover.
  void Region();
  // Writes another list as nested content, under `m`, with `decimals`, once per offset (a pass
  // at an offset other than (0, 0) is translated by it): each pass defines its clips and paint
  // servers anew and closes what it leaves open, and the writer's state is as before
  // afterwards. Ids keep counting across passes.
  void Sub(const display::List& l, int decimals, const geom::Matrix& m,
           std::span<const geom::Point> offsets = kOrigin);
  // The number of the pattern of tile `tile` (from 1) of the current list, laid out for an
  // element whose user space `element` maps to the page's; written on first use. -1 when none
  // can be made: an element matrix without inverse, a step that is zero or not finite, or
  // content that reaches no cell.
  int Pattern(int32_t tile, const geom::Matrix& element);

  static constexpr geom::Point kOriginPoint{0, 0};
  static constexpr std::span<const geom::Point> kOrigin{&kOriginPoint, 1};

  std::string out_;
  const display::List* l_;  // the list being written: the page's or a nested one
  geom::Matrix m_;
  double precision_;
  int decimals_;
  double w_, h_;
  absl::flat_hash_map<std::string, int> clips_;
  int next_clip_ = 0;
  std::vector<int> groups_;  // per open transparency group: the g elements it opened
  int open_ = 0;             // g elements opened by clips and groups, not yet closed
  std::string clip_key_;
  absl::flat_hash_map<std::string, int> gradients_;
  int next_gradient_ = 0;
  std::string grad_key_;
  absl::flat_hash_map<std::pair<const display::List*, int32_t>, int> masks_;
  int next_mask_ = 0;
  struct TileKey {
    const display::List* l;
    int32_t tile;
    std::array<double, 6> element;
    friend bool operator==(const TileKey&, const TileKey&) = default;
    template <typename H>
    friend H AbslHashValue(H h, const TileKey& k) {
      return H::combine(std::move(h), k.l, k.tile, k.element);
    }
  };
  absl::flat_hash_map<TileKey, int> tiles_;
  int next_tile_ = 0;
  absl::flat_hash_map<std::pair<const display::List*, int32_t>, int> images_;
  int next_image_ = 0;
  absl::flat_hash_map<const display::List*, std::vector<int32_t>> image_uses_;
  bool outlines_;
  bool nested_ = false;  // writing a tile's or a mask's content
  font::synth::Atlas* atlas_ = nullptr;
  std::unique_ptr<font::synth::Atlas> own_atlas_;
  absl::flat_hash_map<std::pair<int32_t, int64_t>, std::string> families_;  // (font, shard)
  struct TextRun {
    bool active = false;
    std::string family;
    double fs = 0;
    geom::Matrix t;
    display::Paint paint;
    std::vector<double> xs, ys;
    std::vector<uint32_t> carriers;
  };
  TextRun run_;
  std::vector<geom::Point> pts_;
  std::vector<display::Verb> verbs_;
};

}  // namespace tavry::pdfrender::svg

#endif  // TAVRY_PDFRENDER_SVG_PAGE_WRITER_H_
