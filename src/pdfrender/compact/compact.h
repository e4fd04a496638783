// The compact page container: a page picture whose images are placeholders, packed with the
// deferred image blobs they stand for into one byte string, the form in which a page's picture
// is stored. Expanding decodes every blob and puts its data URI where its placeholder stood.
//
//   std::string stored = Compact(page.svg, page.images);
//   base::Result<std::string> svg = ExpandCompact(stored);          // self-contained SVG
//   base::Result<PageImages> found = CompactImages(stored);         // what it shows, and where
//
// Format: the 16 bytes "quirnalt-compact" and a zero byte, the version byte 1, then the part
// count and every part as its length and bytes, all lengths unsigned LEB128. Part 0 is the SVG,
// part n + 1 the blob of placeholder "quirnalt:image/n". Stored containers depend on it.
//
// Containers come from other devices: every reader checks each length against the bytes that
// are there, and every entry point runs under the renderer's guard, so damaged input gives an
// error (ErrNotCompact, "quirnalt: compact page of an unknown version", "quirnalt: damaged
// compact page", or the texts below) and never a crash. Thread safety: the functions share
// nothing; Expand decodes on the process's worker pool.
#ifndef TAVRY_PDFRENDER_COMPACT_COMPACT_H_
#define TAVRY_PDFRENDER_COMPACT_COMPACT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tavry::pdfrender::compact {

// The bytes every container begins with.
inline constexpr std::string_view kCompactMagic("quirnalt-compact\0", 17);

// Returned unwrapped when the bytes do not begin with the container's magic.
inline const base::Error ErrNotCompact = base::Error::New("quirnalt: not a compact page");

// The most blobs a container holds: a page draws at most 2^21 items (the interpreter's limit),
// each image at most one blob. More in a container cannot come from a page, and would let a
// small container claim memory out of all proportion when read.
inline constexpr uint64_t kMaxBlobs = uint64_t{1} << 21;

// The largest SVG Expand makes.
inline constexpr size_t kMaxExpanded = size_t{1} << 30;

struct ExpandOptions {
  // Resolution levels of JPEG 2000 pictures left out, each halving width and height; 0 is full.
  int64_t reduce = 0;
};

// One image a page picture shows.
struct PageImage {
  // a, b, c, d, e, f from the unit square the image fills to the SVG's root coordinates: a point
  // x, y goes to a x + c y + e, b x + d y + f.
  std::array<double, 6> transform = {1, 0, 0, 1, 0, 0};
  // As the SVG gives it, a data URI or a placeholder; shared by the uses of one definition.
  std::shared_ptr<const std::string> ref;
  std::optional<std::string_view> blob;  // a view into the container, for a valid placeholder

  // The picture's media type and encoded bytes: the blob decoded at full size (its errors
  // unchanged), else the data URI's. Errors: "quirnalt: page image is not a data URI",
  // "quirnalt: page image is not base64", "quirnalt: page image: %w". REQUIRES: the container
  // the blob views outlives the call.
  base::Result<std::pair<std::string, std::string>> Encoded() const;
};

struct ViewBox {
  double x = 0, y = 0, w = 0, h = 0;
};

struct PageImages {
  std::vector<PageImage> images;  // in document order
  ViewBox view_box;               // all zero when the root's viewBox is not four numbers
};

struct Parts {
  std::string_view svg;
  std::vector<std::string_view> blobs;
};

// The container of an SVG and its blobs; never fails.
std::string Compact(std::string_view svg, std::span<const std::string> blobs);

// The parts of a container, views into it; more than kMaxBlobs blobs read as damaged.
base::Result<Parts> SplitCompact(std::string_view container);

// The SVG with every placeholder replaced by its blob's data URI. All or nothing: when blobs
// fail, one error with their texts one a line, in blob order; then "quirnalt: expand: bad
// placeholder %q" for a placeholder without digits or naming no blob, and "quirnalt: expand:
// page too large" past kMaxExpanded bytes.
base::Result<std::string> Expand(std::string_view svg, std::span<const std::string_view> blobs,
                                 const ExpandOptions& opt = {});
// Expand of a container's parts; SplitCompact's errors unchanged.
base::Result<std::string> ExpandCompact(std::string_view container, const ExpandOptions& opt = {});

// True when some blob's image or soft mask is JPEG 2000; false for a container that does not
// read.
bool CompactReducible(std::string_view container);

// The images the container's picture draws: the element transforms of "image" elements and of
// "use" elements naming an image defined earlier in "defs", outside never-drawn content (defs,
// masks, clip paths, patterns, symbols, markers, filters). Errors: SplitCompact's, the transform
// texts of ParseTransform, "quirnalt: page images: %w" for XML that does not read. The blob
// views point into `container`.
base::Result<PageImages> CompactImages(std::string_view container);

}  // namespace tavry::pdfrender::compact

#endif  // TAVRY_PDFRENDER_COMPACT_COMPACT_H_
