/*
 * Turns JPEG 2000 data into 8-bit samples of the dictionary's width and height. DecodeJPX plans a
 * reduction from the main header, leases buffer space, decodes, and then weighs the decoded colour
 * space against the dictionary's to pick an Action, which settles the output space and channel
 * order. The samples go through one interleaved byte raster, whose top-left corner is copied out.
 * The checks on component count and size must come before that raster is built, since the loops
 * index components and pixels without checking.
 */
#include "pdfrender/image/jpx.h"

#include <algorithm>
#include <optional>

#include "pdfrender/color/space_kinds.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/dict_read.h"
#include "pdfrender/image/image.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::image {
namespace {

using jpx::ColorSpace;

// What DecodeJPX does with the channels. kKeep and kIndexed both leave the dictionary's space in
// place; kRGB and kARGB both switch to device RGB, and only kARGB lets the fourth channel be
// alpha.
enum class Action { kKeep, kGray, kIndexed, kRGB, kCMYK, kARGB };

constexpr uint8_t kJp2Signature[12] = {0,    0,    0,    0x0C, 0x6A, 0x50,
                                       0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// A space whose Approx() is not empty fails this test even when its family matches, and so falls
// to the general rules at the end of FromColorSpaces.
bool IsDevice(const color::SpacePtr& s, color::Family f) {
  return s && s->family() == f && s->Approx().empty();
}

// `space` must not be null, as it is dereferenced once the device tests fail. The result is
// nullopt when the image names a colour space that contradicts a device space; an unspecified or
// unknown one contradicts nothing.
std::optional<Action> FromColorSpaces(ColorSpace ics, size_t c, const color::SpacePtr& space) {
  bool open = ics == ColorSpace::kUnspecified || ics == ColorSpace::kUnknown;
  if (IsDevice(space, color::Family::kGray)) {
    if (open || ics == ColorSpace::kGray) return Action::kGray;
    return std::nullopt;
  }
  if (IsDevice(space, color::Family::kRGB)) {
    if (open || ics == ColorSpace::kSRGB) return c < 4 ? Action::kRGB : Action::kARGB;
    return std::nullopt;
  }
  if (IsDevice(space, color::Family::kCMYK)) {
    if (open || ics == ColorSpace::kCMYK) return Action::kCMYK;
    return std::nullopt;
  }
  // Three colour components over a four-component sRGB image: the extra channel can be alpha, so
  // the image is handled as ARGB and the dictionary's space gives way to device RGB.
  if (space->N() == 3 && ics == ColorSpace::kSRGB && c == 4) return Action::kARGB;
  if (space->family() == color::Family::kIndexed) return Action::kIndexed;
  return Action::kKeep;
}

// Used when the dictionary has no colour space, so the image alone decides. A kKeep from here has
// no space to keep; DecodeJPX then picks one by channel count.
Action FromImage(ColorSpace ics, size_t c) {
  switch (ics) {
    case ColorSpace::kSRGB:
      return c <= 3 ? Action::kRGB : Action::kARGB;
    case ColorSpace::kGray:
      return Action::kGray;
    case ColorSpace::kCMYK:
      return Action::kCMYK;
    case ColorSpace::kSYCC:
    case ColorSpace::kEYCC:
      return Action::kKeep;
    default:
      return c == 3 ? Action::kRGB : Action::kKeep;
  }
}

// Counts colour channels only: a four-component sRGB image gives 3, which leaves the fourth free
// to be alpha. For other spaces all components count, capped so that the cast to int can't
// overflow.
int ChannelsOf(ColorSpace ics, size_t c) {
  switch (ics) {
    case ColorSpace::kSRGB:
    case ColorSpace::kSYCC:
    case ColorSpace::kEYCC:
      return 3;
    case ColorSpace::kGray:
      return 1;
    case ColorSpace::kCMYK:
      return 4;
    default:
      return static_cast<int>(std::min<size_t>(c, 1 << 20));
  }
}

// Unsupported features keep their own kind of error, so that callers can tell them from damaged
// data.
base::Error DecoderError(const base::Error& e) {
  if (base::Is(e, jpx::ErrUnsupported)) return NotSupported(e.Text());
  return NotDrawn("jpx: " + e.Text());
}

// Divides by 2^k rounding up: 5 at k = 1 gives 3. k must stay below 64; the callers keep it below
// 32.
uint64_t CeilShift(uint64_t a, uint32_t k) { return (a + (uint64_t{1} << k) - 1) >> k; }

// The size component c of the header decodes to at reduction k.
std::pair<uint64_t, uint64_t> CompSize(const jpx::Image& im, size_t c, uint32_t k) {
  // Each edge is rounded up before subtracting, so the origin matters: x0 = 1, x1 = 4 at k = 1
  // gives 2 - 1 = 1, not the 2 that halving a width of 3 would give. A zero dx or dy counts as 1
  // to avoid dividing by zero.
  const jpx::ImageComp& comp = im.comps[c];
  uint64_t dx = std::max(comp.dx, 1u), dy = std::max(comp.dy, 1u);
  uint64_t w = CeilShift((im.x1 + dx - 1) / dx, k) - CeilShift((im.x0 + dx - 1) / dx, k);
  uint64_t h = CeilShift((im.y1 + dy - 1) / dy, k) - CeilShift((im.y0 + dy - 1) / dy, k);
  return {w, h};
}

struct Plan {
  uint32_t reduce = 0;
  uint64_t bytes = 0;  // the decoder's sample buffers at that reduction
};

// A codestream far larger than its dictionary is decoded at the reduction that still covers the
// dictionary's size, below every component's resolution count: its finer levels would only be
// cut away. The main header is read first for it, and for the buffers the decode will hold.
Plan PlanDecode(std::span<const uint8_t> data, bool jp2, int64_t width, int64_t height,
                uint32_t reduce) {
  jpx::Limits limits;
  limits.reduce = reduce;
  const jpx::J2k* j2k = nullptr;
  // Both results are declared out here because `j2k` points into whichever one is filled and is
  // used to the end of the function.
  base::Result<jpx::Jp2Header> h = base::Error::New("");
  base::Result<std::unique_ptr<jpx::J2k>> c = base::Error::New("");
  if (jp2) {
    h = jpx::OpenJP2(data, limits);
    if (h.ok()) j2k = h->j2k.get();
  } else {
    c = jpx::OpenJ2K(data, limits);
    if (c.ok()) j2k = c->get();
  }
  Plan plan{reduce, 0};
  // A header that can't be opened is not reported here; the full decode that follows is left to
  // deal with it.
  if (j2k == nullptr || j2k->header_image.comps.empty()) return plan;
  const jpx::Image& im = j2k->header_image;
  auto [w0, h0] = CompSize(im, 0, reduce);
  if (w0 * h0 > 4 * uint64_t(width) * uint64_t(height)) {
    uint32_t levels = UINT32_MAX;
    for (const jpx::Tccp& t : j2k->default_tcp.tccps) levels = std::min(levels, t.numresolutions);
    for (const jpx::Tcp& t : j2k->cp.tcps) {
      for (const jpx::Tccp& tc : t.tccps) levels = std::min(levels, tc.numresolutions);
    }
    auto covers = [&](uint32_t k) {
      auto [w, hh] = CompSize(im, 0, k);
      return w >= uint64_t(width) && hh >= uint64_t(height);
    };
    // For a 1000×800 codestream at origin 0, a 100×100 dictionary and 6 resolutions, this stops at
    // 3: 125×100 still covers, 63×50 does not. The bound of 32 holds even if no resolution count
    // was found.
    while (plan.reduce + 1 < levels && plan.reduce + 1 < 32 && covers(plan.reduce + 1)) {
      ++plan.reduce;
    }
  }
  for (size_t k = 0; k < im.comps.size(); ++k) {
    auto [w, hh] = CompSize(im, k, plan.reduce);
    // Four bytes for each int32_t sample.
    plan.bytes += 4 * w * hh;
  }
  return plan;
}

}  // namespace

uint8_t SampleToByte(int32_t sample, uint32_t prec, bool sgnd) {
  // Palette precision reaches 128 bits: above 32 counts as 32.
  uint32_t p = std::min(prec, 32u);
  int64_t s = sample;
  // Moves signed samples to start at zero: at 8 bits, -128..127 becomes 0..255.
  if (sgnd && p >= 1) s += int64_t{1} << (p - 1);
  if (p < 8) return static_cast<uint8_t>(s << (8 - p));
  if (p == 8) return static_cast<uint8_t>(s);
  // Rounding can pass the top, hence the clamp: a 12-bit 4095 gives 255 + 1 = 256, brought back to
  // 255.
  int64_t v = (s >> (p - 8)) + ((s >> (p - 9)) & 1);
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

namespace {

// The first `g` components' samples as bytes, `g` to a pixel over the first component's size,
// 0xFF where a component holds none; the first and third swapped when `swapped`.
std::vector<uint8_t> Interleave(const jpx::Image& im, size_t g, bool swapped) {
  const uint32_t w0 = im.comps[0].w, h0 = im.comps[0].h;
  std::vector<uint8_t> raster(size_t{w0} * h0 * g, 0xFF);
  for (size_t j = 0; j < g; ++j) {
    const jpx::ImageComp& comp = im.comps[j];
    if (comp.data.empty()) continue;
    size_t p = swapped && j == 0 ? 2 : swapped && j == 2 ? 0 : j;
    for (uint32_t y = 0; y < h0; ++y) {
      const int32_t* src = comp.data.data() + size_t{y} * comp.w;
      uint8_t* dst = raster.data() + size_t{y} * w0 * g + p;
      for (uint32_t x = 0; x < w0 && x < comp.w; ++x)
        dst[x * g] = SampleToByte(src[x], comp.prec, comp.sgnd);
    }
  }
  return raster;
}

}  // namespace

base::Result<JpxSamples> DecodeJPX(const xref::File& file, const obj::Dict* dict,
                                   std::span<const uint8_t> data, const color::SpacePtr& space,
                                   int64_t bpc, int64_t width, int64_t height, int64_t reduce,
                                   PixelBudget* budget) {
  // The signature test reads 12 bytes, so shorter data has to be refused first.
  if (data.size() < 12) return base::Error::New("image: jpx: stream too short");
  bool jp2 = std::equal(data.begin(), data.begin() + 12, kJp2Signature);
  Plan plan = PlanDecode(data, jp2, width, height,
                         static_cast<uint32_t>(std::clamp<int64_t>(reduce, 0, 31)));
  jpx::Limits limits;
  limits.reduce = plan.reduce;
  // The decoder's buffers count with the document's other pictures.
  std::optional<PixelBudget::Lease> lease;
  // The lease is declared before the decoded image and so outlives the buffers it counts. Capping
  // at INT64_MAX keeps the cast from turning negative.
  if (budget != nullptr) {
    lease.emplace(budget->Acquire(static_cast<int64_t>(std::min<uint64_t>(plan.bytes, INT64_MAX))));
  }
  bool indexed = space && space->family() == color::Family::kIndexed;
  base::Result<jpx::Image> got =
      jp2 ? jpx::DecodeJP2(data, indexed, limits) : jpx::DecodeJ2K(data, limits);
  if (!got.ok()) return DecoderError(got.error());
  jpx::Image& im = *got;
  // Has to run before the colour space is read below, because it can change it.
  StartDecodeFixups(im);
  size_t c = im.comps.size();
  if (c == 0) return base::Error::New("image: jpx: no components");
  uint32_t w0 = im.comps[0].w, h0 = im.comps[0].h;
  // A larger image is cropped later; a smaller one would make the copy loop read beyond the
  // raster.
  if (w0 < width || h0 < height) {
    return base::Error::New("image: jpx: image smaller than its dictionary says");
  }
  Action action;
  if (space) {
    std::optional<Action> a = FromColorSpaces(im.color_space, c, space);
    if (!a) return base::Error::New("image: jpx: colour spaces disagree");
    action = *a;
  } else {
    action = FromImage(im.color_space, c);
  }
  JpxSamples out;
  out.cs = space;
  int e = space ? space->N() : ChannelsOf(im.color_space, c);
  if (action == Action::kGray) out.cs = color::MakeDevice(1);
  if (action == Action::kRGB || action == Action::kARGB) {
    out.cs = color::MakeDevice(3);
    out.rgb = true;
  }
  if (action == Action::kCMYK) out.cs = color::MakeDevice(4);
  // Four channels without a space are read as RGB from the first three. Two leave out.cs null,
  // which is refused below.
  if (!space && action == Action::kKeep) {
    if (e == 1) out.cs = color::MakeDevice(1);
    if (e >= 3) {
      out.cs = color::MakeDevice(3);
      out.rgb = true;
    }
  }
  if (e < 1) return base::Error::New("image: jpx: no components");
  if (c < static_cast<size_t>(e)) {
    return base::Error::New("image: jpx: more PDF components than image components");
  }
  // Comparing neighbours is enough to prove all components alike, including those beyond the `e`
  // in use.
  for (size_t k = 1; k < c; ++k) {
    const jpx::ImageComp &a = im.comps[k - 1], &b = im.comps[k];
    if (a.dx != b.dx || a.dy != b.dy || a.prec != b.prec) {
      return base::Error::New("image: jpx: components differ in size or precision");
    }
  }
  if (!out.cs) return base::Error::New("image: jpx: colour spaces disagree");
  // Channel placement: g channels a pixel, blue-green-red for the RGB actions.
  size_t g = e == 3 && c == 4 ? 4 : static_cast<size_t>(e);
  bool swapped = action == Action::kRGB || action == Action::kARGB;
  const std::vector<uint8_t> raster = Interleave(im, g, swapped);
  size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  bool alpha = action == Action::kARGB && g == 4 && IntOf(Get(file, dict, "SMaskInData")) == 1;
  // This can be less than g: with four raster channels and RGB output, the fourth is alpha or is
  // skipped.
  out.n = out.rgb ? 3 : e;
  out.comps.resize(w * h * static_cast<size_t>(out.n));
  if (alpha) out.alpha.resize(w * h);
  // SampleToByte shifted short samples up to fill the byte, but an index must keep its value: a
  // 4-bit 5 became 80, and 80 >> 4 is 5 again.
  int shift = indexed && bpc >= 1 && bpc < 8 ? static_cast<int>(8 - bpc) : 0;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      // Rows step by the decoded width w0, not the output width, which is what crops the right
      // side.
      const uint8_t* px = raster.data() + (y * w0 + x) * g;
      uint8_t* o = out.comps.data() + (y * w + x) * static_cast<size_t>(out.n);
      if (out.rgb) {
        // The bytes in the order they were placed: swapped for the RGB actions.
        uint8_t r = swapped ? px[2] : px[0], gr = px[1], b = swapped ? px[0] : px[2];
        if (alpha) {
          uint32_t a = px[3];
          // Blends with white by alpha: v = 100 with a = 128 gives (12800 + 32385) / 255 = 177.
          // Zero alpha gives white, and 255 leaves v as it is.
          auto over_white = [a](uint32_t v) {
            return static_cast<uint8_t>((v * a + 255 * (255 - a)) / 255);
          };
          r = over_white(r);
          gr = over_white(gr);
          b = over_white(b);
          out.alpha[y * w + x] = static_cast<uint8_t>(a);
        }
        o[0] = r;
        o[1] = gr;
        o[2] = b;
        continue;
      }
      for (int k = 0; k < out.n; ++k) o[k] = static_cast<uint8_t>(px[k] >> shift);
    }
  }
  return out;
}

}  // namespace tavry::pdfrender::image
