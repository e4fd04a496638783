/*
 * Turns a board into SVG text, working on a private copy of its live elements. Picture docks the
 * prose boxes, fixes the frame, replaces the sources of images and page tiles, writes the SVG and
 * hands the text to CheckerMissing. A source becomes either the resolver's answer or a marker,
 * which stands for one that is out of view, refused or unanswered. That marker links the element
 * step to the text step, which finds it again by pattern.
 */
#include "canvas/picture.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/re2_latin1.h"
#include "canvas/pages.h"
#include "canvas/svg.h"
#include "canvas/tiles.h"

namespace tavry::canvas {
namespace {

// CheckerMissing spells this value out in its pattern, so the two must change together.
constexpr std::string_view kMissing = "data:,";
constexpr std::string_view kAssetPrefix = "tavry-asset:";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "tavry-asset:", 64 lower-case hexadecimal digits, then optionally "." and 1 to 8 letters or
// digits: an attachment held in the vault's store.
bool IsAssetRef(std::string_view s) {
  if (!s.starts_with(kAssetPrefix)) return false;
  s.remove_prefix(kAssetPrefix.size());
  if (s.size() < 64 || !std::all_of(s.begin(), s.begin() + 64, IsHex)) return false;
  s.remove_prefix(64);
  if (s.empty()) return true;
  return s[0] == '.' && s.size() >= 2 && s.size() <= 9 &&
         std::all_of(s.begin() + 1, s.end(), IsAlnum);
}

// Whether a source may be handed to the resolver: an attachment reference, or a relative path
// that does not leave the vault. The resolver reads what it is given, so a board must not be able
// to make it read an absolute path, fetch a URL or climb out of the vault.
bool InsideVault(std::string_view src) {
  // This has to come before the colon test, which would refuse an attachment reference for the
  // colon in its prefix.
  if (IsAssetRef(src)) return true;
  if (src.starts_with('/') || src.starts_with('\\') || src.find(':') != std::string_view::npos) {
    return false;
  }
  // Folding first shows where the path ends up: a/../../b.png becomes ../b.png and is refused. The
  // slash in the prefix test lets a name such as ..notes through.
  const std::string clean = base::CleanPath(src);
  return clean != ".." && !clean.starts_with("../");
}

std::string Resolved(std::string_view src, const Resolver& resolve) {
  if (src.empty() || !InsideVault(src)) return std::string(kMissing);
  std::string answer = resolve(src);
  return answer.empty() ? std::string(kMissing) : answer;
}

std::optional<Box> RotatedBox(const Element& e) {
  const std::optional<Box> box = ElementBounds(e);
  if (!box) return std::nullopt;
  return RotatedBounds(e, *box);
}

void ResolveTiles(Element& page, const Box& view, const Resolver& resolve) {
  const bool meets = BoxMeets(page, view);
  // Tile offsets are measured on the unturned page, so they can't tell where a turned tile lies.
  // On a turned page each tile is therefore asked for once the page itself meets the view.
  const bool turned = page.Num("rot") != 0;
  const auto [px, py] = page.Pos();
  const double w = std::abs(page.Size().first);
  std::vector<Tile> tiles = Tiles(page);
  for (Tile& t : tiles) {
    const bool wanted = meets && (turned || (px < view.x1 && px + w > view.x0 &&
                                             py + t.y < view.y1 && py + t.y + t.h > view.y0));
    t.src = wanted ? Resolved(t.src, resolve) : std::string(kMissing);
  }
  page.props["tiles"] = PackTiles(tiles);
}

}  // namespace

bool BoxMeets(const Element& e, const Box& view) {
  const std::optional<Box> box = RotatedBox(e);
  return box && view.x0 < box->x1 && view.x1 > box->x0 && view.y0 < box->y1 && view.y1 > box->y0;
}

std::optional<std::string> Picture(const std::vector<Element>& elements, std::string_view focus,
                                   const Resolver& resolve, const Doc& doc) {
  // Docking comes before framing because it moves boxes: a focused docked box must be framed where
  // it will be drawn.
  std::vector<Element> drawn = PlaceDocked(Live(elements));
  Frame frame;
  if (focus.empty()) {
    frame = ViewBox(drawn);
  } else {
    const auto it =
        std::find_if(drawn.begin(), drawn.end(), [&](const Element& e) { return e.id == focus; });
    if (it == drawn.end()) return std::nullopt;
    const std::optional<Box> box = RotatedBox(*it);
    if (!box) return std::nullopt;
    const double bw = box->x1 - box->x0, bh = box->y1 - box->y0;
    const double m = std::max(16.0, 0.08 * std::max(bw, bh));
    frame = {box->x0 - m, box->y0 - m, bw + 2 * m, bh + 2 * m};
  }
  const Box view{frame.x, frame.y, frame.x + frame.w, frame.y + frame.h};
  for (Element& e : drawn) {
    if (e.kind == "page") {
      ResolveTiles(e, view, resolve);
    } else if (e.kind == "image") {
      e.props["src"] = BoxMeets(e, view) ? Resolved(e.Get("src"), resolve) : std::string(kMissing);
    }
  }
  return CheckerMissing(MarshalLive(drawn, frame.x, frame.y, frame.w, frame.h, doc),
                        std::max(frame.w, frame.h));
}

// The three groups keep the other attributes, while href and preserveAspectRatio are dropped. The
// pattern relies on href being written before preserveAspectRatio, and on the quote right after
// the comma, which leaves images with real data alone. It is compiled on the first call and kept
// for the life of the program.
std::string CheckerMissing(std::string_view svg, double size) {
  // Latin-1, so that any byte the writer kept is one character to the pattern.
  static const RE2* missing =
      new RE2(R"(<image\b([^>]*?) href="data:,"([^>]*?) preserveAspectRatio="none"([^>]*)/>)",
              base::Latin1Options());
  std::string out(svg);
  if (RE2::GlobalReplace(&out, *missing, R"re(<rect\1\2\3 fill="url(#v-missing)"/>)re") == 0) {
    return out;
  }
  // A size of 960 gives cells of 20; a size of 100 gives 2, raised to 4.
  const double cell = std::max(4.0, std::round(size / 48));
  const std::string c = Num(cell);
  const std::string c2 = Num(2 * cell);
  const std::string defs = "\n<defs><pattern id=\"v-missing\" width=\"" + c2 + "\" height=\"" + c2 +
                           "\" patternUnits=\"userSpaceOnUse\"><rect width=\"" + c2 +
                           "\" height=\"" + c2 + "\" fill=\"#e6e6e6\"/><rect width=\"" + c +
                           "\" height=\"" + c + "\" fill=\"#f5f5f5\"/><rect x=\"" + c + "\" y=\"" +
                           c + "\" width=\"" + c + "\" height=\"" + c +
                           "\" fill=\"#f5f5f5\"/></pattern></defs>";
  // The first '>' closes the root tag only while the text starts with that tag; with a prolog
  // before it, the definition would land outside the root.
  const size_t root_end = out.find('>');
  if (root_end != std::string::npos) out.insert(root_end + 1, defs);
  return out;
}

}  // namespace tavry::canvas
