// Edits of a page picture's root start tag: its height cut down (captured pages) and white paper
// laid under everything it draws (stored pictures on show).
//
// Pictures come from other devices, so these are plain scanners over the root tag, which must
// close within the first 64 KiB: linear in what they look at, with no recursion.
#ifndef TAVRY_PAGERENDER_ROOT_TAG_H_
#define TAVRY_PAGERENDER_ROOT_TAG_H_

#include <optional>
#include <string>
#include <string_view>

#include "pdfrender/renderer.h"

namespace tavry::pagerender {

// The furthest into a picture that its root start tag is looked for.
inline constexpr size_t kRootTagLimit = 64 * 1024;

// `svg` with its root's view box set to 0 0 width new_height and its height attribute to
// new_height "pt". Nothing when the picture starts with no root tag, the tag lacks a view box of
// four numbers each within 0.01 of 0, 0, width, height, or lacks a height attribute in points.
std::optional<std::string> Reheight(std::string_view svg, double width, double height,
                                    double new_height);

// `svg` with a white rect of its view box (else of 100% by 100%) as the root's first child; a
// picture without a root tag comes back unchanged.
std::string WithPaper(std::string_view svg);

// Cuts an upright page with painted content to the bottom of that content, rounded up to a
// thousandth of a point, lowering every character by what was cut. Returns the page's size
// after the cut, its size unchanged when nothing is cut (a turned page, nothing painted, content
// reaching the bottom, a root tag that does not read).
std::pair<double, double> CropToContent(pdfrender::Page& page, int rotation, double width,
                                        double height);

}  // namespace tavry::pagerender

#endif  // TAVRY_PAGERENDER_ROOT_TAG_H_
