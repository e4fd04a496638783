/*
 * Builds page elements, orders them, and places prose boxes docked beside pages. Placement runs in
 * steps: each docked box gets a site from its anchor, the boxes are grouped by page, stacked down
 * the page's right side, and moved at the end. The maps in between hold pointers and views into
 * the element vector, so it must not grow or change before that last step.
 */
#include "canvas/pages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "canvas/order_key.h"
#include "canvas/tiles.h"

namespace tavry::canvas {
namespace {

constexpr double kDockGap = 24;

struct Claim {
  std::string_view id;
  double top;
  double height;
};

struct Site {
  std::string page;
  double top = 0;
};

// The page and top of an anchor: the highlight's page and the top of its marked passage.
std::optional<Site> MarkSite(const std::unordered_map<std::string_view, const Element*>& by_id,
                             std::string_view anchor) {
  auto it = by_id.find(anchor);
  if (it == by_id.end() || it->second->kind != "highlight") return std::nullopt;
  std::vector<Rect> quads = Quads(*it->second);
  if (quads.empty()) return std::nullopt;
  double top = quads[0].bottom;
  // Board positions grow downwards, so the smallest `bottom` among the rectangles is the upper
  // edge of the passage.
  for (const Rect& r : quads) top = std::min(top, r.bottom);
  return Site{std::string(it->second->Get("anc")), top};
}

}  // namespace

Element NewPage(std::string id, int64_t page_number, std::string_view tile_source,
                std::string_view index_ref, int64_t rung, double x, double y, double width,
                double height) {
  Element e;
  e.id = std::move(id);
  e.kind = "page";
  e.Set("p", PackPos(x, y));
  e.Set("s", PackPos(width, height));
  // One tile starting at 0 covers the full height; it takes the absolute value, while "s" keeps
  // the sign.
  e.Set("tiles", PackTiles({Tile{std::string(tile_source), 0, std::abs(height)}}));
  e.Set("ix", index_ref);
  e.Set("pg", std::to_string(page_number));
  e.Set("lock", "1");
  if (rung != 0) e.Set("rung", std::to_string(rung));
  return e;
}

// Flips the vertical axis: `r` counts up from the page's bottom, the board counts down. On a page
// at y 100 and 800 high, a rectangle from 700 up to 750 gets y 150 and height 50.
Frame PageBox(const Element& page, const Rect& r) {
  auto [px, py] = page.Pos();
  double h = page.Size().second;
  return {px + r.left, py + h - r.top, r.right - r.left, r.top - r.bottom};
}

int64_t Ordinal(const Element& e) {
  std::string_view pg = e.Get("pg");
  // from_chars accepts no leading plus sign. Text that does not read whole as a number from 0 up,
  // such as "", "12a" or an overflowing one, becomes 0 below.
  if (pg.starts_with('+')) pg.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(pg.data(), pg.data() + pg.size(), v);
  if (ec != std::errc() || end != pg.data() + pg.size() || v < 0) return 0;
  return v;
}

std::vector<Element> SortPages(const std::vector<Element>& elements) {
  std::vector<Element> pages;
  for (Element& e : Live(elements)) {
    if (e.kind == "page") pages.push_back(std::move(e));
  }
  // Pages with equal numbers, unreadable ones included as 0, keep the order Live gave them.
  std::stable_sort(pages.begin(), pages.end(),
                   [](const Element& a, const Element& b) { return Ordinal(a) < Ordinal(b); });
  return pages;
}

std::vector<std::string> PagesBelow(const std::vector<Element>& elements, int64_t n) {
  if (n <= 0) return {};
  std::string_view lowest;
  for (const Element& e : elements) {
    if (!e.z.empty() && (lowest.empty() || e.z < lowest)) lowest = e.z;
  }
  // Each key is made from the one above it, so at most n keys exist and each is computed once.
  std::vector<std::string> keys;
  std::string above(lowest);
  for (int64_t i = 0; i < n; ++i) {
    // With "i" lowest, the first key is "9" and the next "4"; the reversal below returns them
    // ascending. Without any key on the board the first one is "i".
    above = Between("", above);
    keys.push_back(above);
  }
  std::reverse(keys.begin(), keys.end());
  return keys;
}

std::vector<Element> PlaceDocked(const std::vector<Element>& elements) {
  std::vector<Element> out = elements;
  PlaceDockedInPlace(out);
  return out;
}

namespace {

bool Docked(const Element& e) { return e.kind == "prose" && !e.Get("anc").empty(); }

}  // namespace

bool AnyDocked(const std::vector<Element>& elements) {
  return std::any_of(elements.begin(), elements.end(), Docked);
}

void PlaceDockedInPlace(std::vector<Element>& elements) {
  if (!AnyDocked(elements)) return;

  std::unordered_map<std::string_view, const Element*> by_id;
  for (const Element& e : elements) by_id.insert_or_assign(e.id, &e);
  std::vector<Element> pages = SortPages(elements);
  std::string first_page = pages.empty() ? "" : pages.front().id;

  std::map<std::string, std::vector<Claim>> claims;
  std::unordered_map<std::string_view, std::optional<Site>> sites;
  for (const Element& e : elements) {
    if (!Docked(e)) continue;
    // Many boxes may share one anchor: its rectangles are read once.
    auto [known, added] = sites.try_emplace(e.Get("anc"));
    if (added) known->second = MarkSite(by_id, e.Get("anc"));
    // An anchor that names no highlight with rectangles falls back to the first page, at top 0.
    Site site = known->second.value_or(Site{first_page, 0});
    claims[site.page].push_back(Claim{e.id, site.top, e.Size().second});
  }

  std::unordered_map<std::string_view, std::pair<double, double>> places;
  for (auto& [page_id, list] : claims) {
    // The id settles equal tops, so the stack does not depend on the order of the elements.
    std::sort(list.begin(), list.end(), [](const Claim& a, const Claim& b) {
      if (a.top != b.top) return a.top < b.top;
      return a.id < b.id;
    });
    double x = 0;
    // A page id that names no element leaves the column at x 0.
    if (auto it = by_id.find(page_id); it != by_id.end()) {
      x = it->second->Pos().first + it->second->Size().first + kDockGap;
    }
    double start = 0, prev_end = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      // A box keeps its own top unless the one before reaches past it: tops 100 and 120 with
      // heights of 50 give 100 and, after 50 and the gap of 24, 174.
      start = i == 0 ? list[i].top : std::max(list[i].top, prev_end);
      prev_end = start + list[i].height + kDockGap;
      places[list[i].id] = {x, start};
    }
  }

  std::vector<std::pair<Element*, std::string>> moves;
  for (Element& e : elements) {
    if (!Docked(e)) continue;
    auto it = places.find(e.id);
    if (it != places.end()) moves.emplace_back(&e, PackPos(it->second.first, it->second.second));
  }
  // Set only once every place is known: the places and claims view the ids of these elements.
  for (auto& [e, p] : moves) e->Set("p", p);
}

}  // namespace tavry::canvas
