// PDF images to pictures: an image XObject or an inline image becomes a PNG made by our own
// writer, or its own JPEG bytes when nothing would change its pixels. Filters run up to the
// image codec; JPEG (libjpeg-turbo), CCITT fax and JBIG2 data are decoded here; samples pass
// their decode ranges and colour space into RGBA, and soft masks, stencil masks and colour-key
// masks shape the alpha.
//
//   image::Images images(file);                          // one per open document
//   base::Result<image::Result> pic = images.Decode({.dict = d, .stream = s, .resources = res});
//   if (!pic.ok() && base::Is(pic.error(), image::ErrNotSupportedYet)) note_missing();
//
// Failures are errors, never crashes: a failed bounds check, exhausted memory or an exception of
// a decoder becomes "decoder: internal error: ...". Damaged data is drawn as far as it goes
// (short samples read as 0, a filter failure after some output keeps that output) and says so
// in the result's `approx`, so that the page counts as short of its content.
//
// Thread safety: Decode may run on many threads at once; the document's colour spaces, JBIG2
// globals and pixel budget are shared under their own locks.
#ifndef TAVRY_PDFRENDER_IMAGE_IMAGE_H_
#define TAVRY_PDFRENDER_IMAGE_IMAGE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pdfrender/color/space.h"
#include "pdfrender/image/budget.h"
#include "pdfrender/image/jbig2_globals.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

// Something the renderer does not draw; the page reports these by their own message.
inline const base::Error ErrNotSupportedYet = base::Error::New("image: not supported yet");
inline const base::Error ErrSoftMaskTooLarge = base::Error::New("image: soft mask too large");
// Decoding the image's data failed (the JPEG 2000 decoder's failures wrap it).
inline const base::Error ErrNotDrawn = base::Error::New("image: not drawn");

// Largest decoded image or soft mask, in pixels.
inline constexpr int64_t kMaxPixels = 134217728;
// Largest decoded inline image data, in bytes.
inline constexpr int64_t kMaxInlineData = 268435456;

// What the caller hands in.
struct Source {
  std::shared_ptr<const obj::Dict> dict;      // the stream's dictionary or the inline image's
  std::shared_ptr<const obj::Stream> stream;  // null for an inline image
  std::string raw;                            // an inline image's data, still filtered
  const obj::Dict* resources = nullptr;       // where named colour spaces are looked up
  std::array<double, 3> fill{0, 0, 0};        // a stencil mask's paint, each 0..1
  double alpha = 1;                           // a stencil mask's opacity; 1 otherwise
  int64_t reduce = 0;                         // JPEG 2000 images: decode at 1/2^reduce
  // Its size on the page in device pixels (0: unknown), the size a picture too wide or tall
  // for the viewers is encoded at (shrink.h).
  std::array<int64_t, 2> device{0, 0};
  bool skip_encode = false;  // decode and check only: no PNG is written
};

struct Result {
  std::string mime;           // "image/png" or "image/jpeg"
  std::vector<uint8_t> data;  // empty for a PNG-bound image with skip_encode
  int64_t w = 0;              // Width and Height as the dictionary gives them
  int64_t h = 0;
  bool smooth = false;  // Interpolate
  std::string approx;   // how the picture differs from an exact rendering, notes joined by "; "

  void AddApprox(std::string_view note);
};

// The images of one open document: its colour spaces, its shared JBIG2 globals and the pixel
// buffers its decodes may hold at once. `file` (and `spaces`, when given) must outlive it.
class Images {
 public:
  explicit Images(const xref::File& file, const color::Spaces* spaces = nullptr,
                  int64_t pixel_budget = kDefaultPixelBudget);
  // The same, its pixel buffers counted in `shared` (which outlives it) with those of others.
  Images(const xref::File& file, PixelBudget& shared);
  Images(const Images&) = delete;
  Images& operator=(const Images&) = delete;

  // The picture, or the image's error: "image: bad size %d×%d", "image: bits per component %d",
  // ErrNotDrawn wrapped for data that gives no picture ("image: not drawn: jpeg: ...", "...:
  // jbig2: ...", "...: jpx: ..."), "ccitt: bad size %d×%d", "image: bad soft mask size", "image:
  // soft mask bits %d", ErrNotSupportedYet wrapped (colour spaces, codecs, JPEG 2000), or the
  // filters' error when they produced nothing. A picture that damaged data cut short carries
  // "image: drawn in part: <why>" in `approx`.
  base::Result<Result> Decode(const Source& src) const;

  const xref::File& file() const { return file_; }
  const color::Spaces& spaces() const { return *spaces_; }
  const Jbig2GlobalsCache& jbig2_globals() const { return globals_; }
  PixelBudget& budget() const { return *budget_; }

 private:
  const xref::File& file_;
  std::unique_ptr<color::Spaces> own_spaces_;
  const color::Spaces* spaces_;
  Jbig2GlobalsCache globals_;
  std::unique_ptr<PixelBudget> own_budget_;
  PixelBudget* budget_;
};

// A one-off decode with a document state of its own.
base::Result<Result> Decode(const xref::File& file, const Source& src);

// The last step of the dictionary's filter chain is JPXDecode, JBIG2Decode or CCITTFaxDecode
// (full names only); false for an empty chain.
bool LastCodec(const xref::File& file, const obj::Dict* dict);
// The last step's name is `name`; false for an empty chain.
bool LastCodecIs(const xref::File& file, const obj::Dict* dict, std::string_view name);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_IMAGE_H_
