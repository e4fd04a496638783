/*
 * Decides whether a stored page is a scan, reads its picture with the text recogniser and joins
 * the result to the page's own text. Scan picks the picture covering the most of the view box and
 * hands it to a Page; Page::Recognize then decodes and reads it, and Merge appends the characters.
 * RecognizeImage takes the same decode and read steps for a plain picture, with its pixels as page
 * points. Indexes built here hold one box per character, not per byte.
 */
#include "pageocr/scan.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "thumb/picture.h"

namespace tavry::pageocr {

namespace {

// Where a picture lands: the bounding box of the unit square through its transform.
double Coverage(const pdfrender::compact::PageImage& img, const pdfrender::compact::ViewBox& vb) {
  const auto& [a, b, c, d, e, f] = img.transform;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (auto [u, v] : std::array<std::pair<double, double>, 4>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}) {
    const double x = a * u + c * v + e, y = b * u + d * v + f;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  // Only the part inside the view box counts. With a 612 wide box, a full-size picture shifted
  // right by 306 spans 306 to 918, is clipped to 306 and covers 0.5.
  const double w = std::min(x1, vb.x + vb.w) - std::max(x0, vb.x);
  const double h = std::min(y1, vb.y + vb.h) - std::max(y0, vb.y);
  // Written as a negation so that NaN from a broken transform gives 0 too, as does a picture
  // wholly outside.
  if (!(w > 0 && h > 0)) return 0;
  return w * h / (vb.w * vb.h);
}

// A decoded picture over white, as the page shows it.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // opaque

  // The reader's view of it, valid while it lives. Opaque, so colour times alpha is the colour.
  ocr::Picture View() const {
    ocr::Picture p;
    p.layout = ocr::Picture::Layout::kRgbaPremultiplied;
    p.width = width, p.height = height, p.rgba = rgba;
    return p;
  }
};

base::Result<Decoded> DecodePicture(std::string_view bytes) {
  base::Result<thumb::Header> head = thumb::ReadHeader(bytes);
  if (!head.ok()) return head.error();
  // Holds an error until a case replaces it, so a format outside the switch ends as a failure.
  base::Result<thumb::Rgba> rgba = base::Error::New("image: unknown format");
  switch (head->format) {
    case thumb::Format::kJpeg:
      rgba = thumb::DecodeJpeg(bytes, 0, 0);
      break;
    case thumb::Format::kPng:
      rgba = thumb::DecodePng(bytes);
      break;
    case thumb::Format::kGif:
      rgba = thumb::DecodeGif(bytes);
      break;
    case thumb::Format::kWebp:
      rgba = thumb::DecodeWebp(bytes);
      break;
  }
  if (!rgba.ok()) return rgba.error();
  Decoded d{rgba->width, rgba->height, std::move(rgba->pixels)};
  // Blends each colour with white by its alpha, rounding to nearest: colour 100 at alpha 128 gives
  // (12800 + 32385 + 127) / 255 = 177. Alpha then becomes 255, which View relies on when it labels
  // the pixels premultiplied.
  for (size_t i = 0; i + 3 < d.rgba.size(); i += 4) {
    const unsigned a = d.rgba[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      d.rgba[i + c] = static_cast<uint8_t>((d.rgba[i + c] * a + 255 * (255 - a) + 127) / 255);
    }
    d.rgba[i + 3] = 255;
  }
  return d;
}

// The recognised lines as characters in page points: an image pixel (px, py) is the point u, v
// of the unit square the transform maps into the view box, which the page spans.
std::vector<Char> LinesToChars(const std::vector<ocr::Line>& lines, int wi, int hi,
                               const pagerender::PageBox& box,
                               const pdfrender::compact::ViewBox& vb,
                               const std::array<double, 6>& t) {
  // Page points per view box unit; the caller must ensure that the view box has a size above zero.
  const double sx = box.width / vb.w, sy = box.height / vb.h;
  const auto& [a, b, c, d, e, f] = t;
  std::vector<Char> out;
  for (const ocr::Line& line : lines) {
    // An empty line adds no separator either, so breaks stand only between lines that have
    // characters.
    if (line.chars.empty()) continue;
    if (!out.empty()) {
      const pagerender::Rect& last = out.back().box;
      // A zero-width box on the right edge of the previous character. It is built before the
      // push_back calls, which may reallocate and leave `last` dangling.
      const pagerender::Rect edge{last.right, last.bottom, last.right, last.top};
      out.push_back({'\r', edge});
      out.push_back({'\n', edge});
    }
    for (const ocr::Char& ch : line.chars) {
      // Starts inside out, so the first corner sets all four sides.
      pagerender::Rect r{
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
      for (const ocr::Point& p : ch.box) {
        const double u = p.x / wi, v = p.y / hi;
        const double x = (a * u + c * v + e - vb.x) * sx;
        // Flips y, since view box y grows downwards and page y upwards. In a 100 by 50 picture
        // mapped one to one, pixel (10, 8) gives v = 0.16 and lands at y = 50 - 8 = 42.
        const double y = box.height - (b * u + d * v + f - vb.y) * sy;
        // Min and max over the corners keep the box upright and ordered even when the transform
        // turns or mirrors the picture.
        r.left = std::min(r.left, x), r.right = std::max(r.right, x);
        r.bottom = std::min(r.bottom, y), r.top = std::max(r.top, y);
      }
      out.push_back({ch.rune, r});
    }
  }
  return out;
}

// Counts characters rather than bytes and leaves out white space, so padding can't push a scan
// over kMaxOwnText.
size_t VisibleChars(std::string_view text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    base::DecodedRune r = base::DecodeRune(text, at);
    at += r.width;
    if (!base::IsSpace(r.rune)) ++n;
  }
  return n;
}

pagerender::Index IndexOf(const std::vector<Char>& chars, pagerender::PageBox box) {
  pagerender::Index ix{.box = box, .text = {}, .boxes = {}};
  ix.boxes.reserve(chars.size());
  for (const Char& c : chars) {
    base::AppendRune(ix.text, static_cast<char32_t>(c.rune));
    ix.boxes.push_back(c.box);
  }
  return ix;
}

}  // namespace

base::Result<Page> Scan(std::string_view picture, const pagerender::Index& index) {
  // Checked first, as it spares reading the images of a page with enough text.
  if (VisibleChars(index.text) > kMaxOwnText) return ErrNotScanned;
  base::Result<pdfrender::compact::PageImages> found = pdfrender::compact::CompactImages(picture);
  if (!found.ok()) return base::Error::Wrap("pageocr: ", found.error());
  const pdfrender::compact::ViewBox& vb = found->view_box;
  // Coverage and LinesToChars divide by the view box size, so a zero, negative or NaN size must
  // stop here.
  if (!(vb.w > 0 && vb.h > 0 && index.box.width > 0 && index.box.height > 0)) return ErrNotScanned;
  const pdfrender::compact::PageImage* best = nullptr;
  double best_coverage = 0;
  for (const pdfrender::compact::PageImage& img : found->images) {
    const double coverage = Coverage(img, vb);
    // The strict comparison keeps the earlier of two pictures with equal coverage.
    if (!best || coverage > best_coverage) best = &img, best_coverage = coverage;
  }
  if (!best || best_coverage < kMinCoverage) return ErrNotScanned;
  // The Page takes its own copy of the image entry, because `best` points into `found`, which ends
  // with this call.
  return Page(index.box, vb, *best);
}

base::Result<std::vector<Char>> Page::Recognize(const ocr::Model& model,
                                                const ocr::Params& params) const {
  auto encoded = image_.Encoded();
  if (!encoded.ok()) return base::Error::Wrap("pageocr: ", encoded.error());
  base::Result<Decoded> decoded = DecodePicture(encoded->second);
  if (!decoded.ok()) return base::Error::Wrap("pageocr: decode the scan: ", decoded.error());
  // The view depends on `decoded`, which therefore has to stay in scope until recognition is done.
  const ocr::Picture picture = decoded->View();
  base::Result<std::vector<ocr::Line>> lines = ocr::RecognizeUpright(picture, model, params);
  if (!lines.ok()) return lines.error();
  return LinesToChars(*lines, picture.width, picture.height, box_, view_box_, image_.transform);
}

pagerender::Index Merge(const pagerender::Index& index, const std::vector<Char>& recognised) {
  std::vector<Char> chars;
  size_t i = 0;
  // `at` steps through bytes and `i` through characters, because boxes are counted per character.
  for (size_t at = 0; at < index.text.size(); ++i) {
    base::DecodedRune r = base::DecodeRune(index.text, at);
    at += r.width;
    chars.push_back({static_cast<int32_t>(r.rune),
                     i < index.boxes.size() ? index.boxes[i] : pagerender::Rect{}});
  }
  if (!chars.empty() && !recognised.empty()) {
    // Copied by value, as push_back may move the vector's storage. Unlike the breaks within
    // recognised text, these carry the whole box of the last character.
    const pagerender::Rect last = chars.back().box;
    chars.push_back({'\r', last});
    chars.push_back({'\n', last});
  }
  chars.insert(chars.end(), recognised.begin(), recognised.end());
  return IndexOf(chars, index.box);
}

base::Result<pagerender::Index> RecognizeImage(std::string_view picture, const ocr::Model& model,
                                               const ocr::Params& params) {
  base::Result<Decoded> decoded = DecodePicture(picture);
  if (!decoded.ok()) return base::Error::Wrap("pageocr: decode the picture: ", decoded.error());
  const ocr::Picture p = decoded->View();
  base::Result<std::vector<ocr::Line>> lines = ocr::RecognizeUpright(p, model, params);
  if (!lines.ok()) return lines.error();
  const double w = p.width, h = p.height;
  const pagerender::PageBox box{w, h};
  // The view box equals the page and the transform scales the unit square to w by h, so both
  // scales are 1 and only the y flip changes a pixel's coordinates.
  return IndexOf(LinesToChars(*lines, p.width, p.height, box, {0, 0, w, h}, {w, 0, 0, h, 0, 0}),
                 box);
}

}  // namespace tavry::pageocr
