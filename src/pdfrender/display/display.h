// The display list: one page's picture in the renderer's own terms, between the content
// interpreter that appends to it and the SVG writer that reads it in order. Items (filled and
// stroked paths, glyphs, images, clip and group brackets) point by index into side tables that
// the list owns; soft masks and tiling cells carry display lists of their own, whose indices
// refer to their own tables.
//
//   List l;
//   PathBuilder pb;
//   pb.Begin(l);
//   pb.MoveTo({0, 0});
//   pb.LineTo({10, 0});
//   pb.Close();
//   l.items.push_back({.kind = Kind::kFill, .path = pb.Ref(), .ctm = l.AddMatrix(identity)});
//   auto [box, found] = l.Extent(page_matrix, 612, 792);
//
// Invariants: tables only grow (except PathBuilder::Discard, which takes an unpainted path back
// off the end); every index an item holds is valid for its own list. Reading the list never
// changes it, so several threads may read one list at once; writing needs one owner.
#ifndef TAVRY_PDFRENDER_DISPLAY_DISPLAY_H_
#define TAVRY_PDFRENDER_DISPLAY_DISPLAY_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::display {

enum class Kind : uint8_t {
  kFill = 0,        // path, ctm, rule, fill, mask, blend
  kStroke = 1,      // path, ctm, stroke, pen, mask, blend
  kFillStroke = 2,  // both of the above
  kClipPush = 3,    // path, ctm, rule: intersect the clip with the path's interior
  kClipPop = 4,
  kGlyph = 5,  // font, gid, text, ctm, fill, stroke, pen, fill_glyph, stroke_glyph, mask, blend
  kImage = 6,  // img, ctm (the image fills its unit square), fill.alpha, mask, blend
  kGroupBegin = 7,  // fill.alpha (group opacity), mask, blend, isolated
  kGroupEnd = 8,
};

// The path verbs of the geometry layer, so that glyph outlines copy verb for verb.
using Verb = geom::PathVerb;
// Points a verb consumes: 1 for move and line, 3 for a cubic, 0 for close and any other value.
int Points(Verb v);

struct PathRef {
  int32_t v0 = 0, v1 = 0;  // verbs [v0, v1)
  int32_t p0 = 0;          // their first point
  bool Empty() const { return v0 >= v1; }
};

enum class Rule : uint8_t { kNonZero = 0, kEvenOdd = 1 };
enum class Cap : uint8_t { kButt = 0, kRound = 1, kSquare = 2 };
enum class Join : uint8_t { kMiter = 0, kRound = 1, kBevel = 2 };

struct StrokeStyle {
  double width = 1;  // user space; 0 is the thinnest line the output can show
  Cap cap = Cap::kButt;
  Join join = Join::kMiter;
  double miter_limit = 10;
  std::vector<double> dash;  // empty: solid
  double dash_phase = 0;
};

// Same width, cap, join, limit, phase and dash entries, compared as numbers: NaN equals nothing.
bool PenEqual(const StrokeStyle& a, const StrokeStyle& b);

struct Color {
  double r = 0, g = 0, b = 0;  // sRGB, 0 to 1
  friend bool operator==(const Color&, const Color&) = default;
};

struct Paint {
  Color color;
  double alpha = 1;
  // > 0: shades[shade - 1]; 0: none; -1: paints nothing (a pattern or colour that cannot be used).
  int32_t shade = 0;
  // When shade is not > 0 and tile > 0: tiles[tile - 1].
  int32_t tile = 0;
};

struct Stop {
  double offset = 0;
  Color color;
};

enum class ShadeKind : uint8_t { kAxial = 0, kRadial = 1, kPicture = 2 };

struct Shade {
  ShadeKind kind = ShadeKind::kAxial;
  std::array<double, 6> coords{};  // axial x0 y0 x1 y1; radial x0 y0 r0 x1 y1 r1
  geom::Matrix matrix;             // shading space (a picture's unit square) to default space
  std::vector<Stop> stops;
  std::array<bool, 2> extend{};
  int32_t img = 0;  // pictures: index into images
};

// An SVG page names its deferred image n (from 0) as this prefix followed by n; stored page
// containers hold these very bytes.
inline constexpr std::string_view kImagePlaceholder = "quirnalt:image/";

struct ImageData {
  std::string mime;
  std::string data;
  int64_t w = 0, h = 0;
  bool smooth = false;
  // 0: data is the picture; n > 0: the n-th (from 1) deferred blob of the page's result.
  int32_t deferred = 0;
};

struct List;

struct Mask {
  bool luminosity = false;
  Color backdrop;
  std::optional<std::array<uint8_t, 256>> transfer;
  std::shared_ptr<List> content;  // in the page's default user space
};

struct Tile {
  std::shared_ptr<List> content;  // in pattern space; its first item clips to bbox
  std::array<double, 2> step{};
  geom::Rect bbox;
  geom::Rect reach;
  geom::Matrix matrix;  // pattern space to default user space
  bool colored = true;
};

// Where glyph outlines come from: the PDF fonts. Two items share a source exactly when they
// hold the same object.
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  // In glyph space, one em as one unit, y up; no verbs for a glyph without contours.
  virtual geom::Path Outline(int64_t gid) const = 0;
  // The units per em of the source's program and whether its outlines were quadratic, for a
  // source whose glyphs may go into per-page fonts; nothing for one always drawn as outlines.
  virtual std::optional<std::pair<int, bool>> AtlasUnits() const { return std::nullopt; }
};

enum class Blend : uint8_t {
  kNormal = 0,
  kMultiply,
  kScreen,
  kOverlay,
  kDarken,
  kLighten,
  kColorDodge,
  kColorBurn,
  kHardLight,
  kSoftLight,
  kDifference,
  kExclusion,
  kHue,
  kSaturation,
  kColor,
  kLuminosity,
};
inline constexpr int kBlendCount = 16;
// The CSS mix-blend-mode name ("normal", "color-dodge", ...); "normal" past the table.
std::string_view CSS(Blend b);
// The PDF name of a blend mode ("Normal", "ColorDodge", ...); "Normal" past the table.
std::string_view PDFName(Blend b);

struct Item {
  Kind kind = Kind::kFill;
  PathRef path{};
  int32_t ctm = 0;  // into matrices: user space to default user space
  Rule rule = Rule::kNonZero;
  Paint fill{};
  Paint stroke{};
  int32_t pen = 0;   // into pens
  int32_t img = 0;   // into images
  int32_t font = 0;  // into fonts
  int32_t gid = 0;
  int32_t text = 0;  // into matrices: glyph space to user space
  bool fill_glyph = false;
  bool stroke_glyph = false;
  int32_t mask = 0;  // > 0: masks[mask - 1]
  Blend blend = Blend::kNormal;
  bool isolated = false;
};

struct List {
  std::vector<Item> items;
  std::vector<Verb> verbs;
  std::vector<geom::Point> points;
  std::vector<geom::Matrix> matrices;
  std::vector<StrokeStyle> pens;
  std::vector<std::shared_ptr<const GlyphSource>> fonts;
  std::vector<ImageData> images;
  std::vector<Shade> shades;
  std::vector<Mask> masks;
  std::vector<Tile> tiles;

  // The last pen's index when it equals `style` (PenEqual), else the index of `style` appended.
  int32_t AddPen(const StrokeStyle& style);
  // The last matrix's index when all six numbers equal m, else the index of m appended.
  int32_t AddMatrix(const geom::Matrix& m);
  // The index of `source`, appended on its first use. REQUIRES: source is not null.
  int32_t AddFont(std::shared_ptr<const GlyphSource> source);

  // REQUIRES: r lies within the tables (as every PathRef the list's writers make does).
  std::span<const Verb> PathVerbs(PathRef r) const;
  std::span<const geom::Point> PathPoints(PathRef r) const;

  // The box that the painted items cover in picture coordinates (m maps default user space to
  // the picture, which is width by height), and whether anything counts. Clips, groups and masks
  // do not change it; filled-only paths covering the page to within one unit are backgrounds
  // and left out; each box is cut to the page. (0, 0, 0, 0, false) when nothing counts.
  std::pair<geom::Rect, bool> Extent(const geom::Matrix& m, double width, double height) const;

 private:
  absl::flat_hash_map<const GlyphSource*, int32_t> font_index_;
};

// Builds one path at a time straight into a list's verb and point tables.
//
//   pb.Begin(list); pb.MoveTo(p); pb.LineTo(q); PathRef r = pb.Ref();
class PathBuilder {
 public:
  // Starts a path at the current ends of the tables; the path is open.
  void Begin(List& list);
  // REQUIRES: Begin was called.
  void MoveTo(geom::Point p) { Add(Verb::kMove, &p, 1); }
  void LineTo(geom::Point p) { Add(Verb::kLine, &p, 1); }
  void CubicTo(geom::Point c1, geom::Point c2, geom::Point p);
  void Close() { Add(Verb::kClose, nullptr, 0); }
  // The path from Begin to now; the path is no longer open.
  PathRef Ref();
  // The same without closing the path.
  PathRef Peek() const;
  // Cuts the tables back to their lengths at Begin and closes the path.
  void Discard();
  bool open() const { return open_; }
  // Points written since Begin.
  size_t PointCount() const;

 private:
  void Add(Verb v, const geom::Point* pts, int n);

  List* list_ = nullptr;
  size_t v0_ = 0, p0_ = 0;
  bool open_ = false;
};

}  // namespace tavry::pdfrender::display

#endif  // TAVRY_PDFRENDER_DISPLAY_DISPLAY_H_
