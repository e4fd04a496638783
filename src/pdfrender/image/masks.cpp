/*
 * Turns an image's masks into the alpha of its RGBA pixels, and paints stencils. ApplyMasks tries
 * the soft mask first, then a mask stream, then colour-key ranges, and applies just one of them.
 * SoftMask decodes its stream, through MaskCodec when an image codec ends the chain, and maps
 * samples to alpha with a table; ApplySoft then stretches the result over the image. Samplers look
 * into buffers owned by the calling function, so those buffers must outlive them.
 */
#include "pdfrender/image/masks.h"

#include <fmt/format.h>

#include "pdfrender/color/space_kinds.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/dict_read.h"
#include "pdfrender/image/jpx.h"
#include "pdfrender/pdf/filter/filter.h"

namespace tavry::pdfrender::image {
namespace {

// Each side is at most 2^20, so w * h stays within 2^40 and the 64-bit size sums in SoftMask
// cannot overflow.
constexpr int64_t kMaxMaskSide = 1048576;
// Limit on the packed samples of a mask that is to be averaged down, in bytes (64 MiB).
constexpr int64_t kMaxReducedMaskBytes = 67108864;
// The most pixels a mask may keep after being averaged down.
constexpr int64_t kReducedMaskPixels = 33554432;
// A finer mask enlarges its image only this far (64 MiB of pixels); beyond, it is sampled down.
constexpr int64_t kMaxFinerMaskPixels = 16777216;

// A view, not a copy: the string must stay alive and unchanged while the span is in use.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

bool GoodBits(int64_t b) { return b == 1 || b == 2 || b == 4 || b == 8 || b == 16; }

void ApplySoft(Pixels* out, const SoftMaskValues& m) {
  const int64_t w = out->width, h = out->height;
  for (int64_t y = 0; y < h; ++y) {
    // Takes the mask sample at the same relative place: a mask 2 wide over an image 4 wide gives
    // columns 0, 0, 1, 1.
    const uint8_t* mrow = m.mask.data() + size_t(m.mh * y / h) * size_t(m.mw);
    uint8_t* p = out->Row(int(y));
    for (int64_t x = 0; x < w; ++x, p += 4) {
      const uint8_t a = mrow[m.mw * x / w];
      // With a Matte the colours were blended towards it beforehand; this undoes that as matte +
      // (colour - matte) / alpha. Zero alpha is left out because it would divide by zero and the
      // pixel is invisible anyway.
      if (m.matte && a != 0) {
        for (int k = 0; k < 3; ++k) {
          const double mk = (*m.matte)[k];
          p[k] = To8(mk + (p[k] / 255.0 - mk) / (a / 255.0));
        }
      }
      p[3] = a;
    }
  }
}

// `in` at w × h (not smaller), each pixel taken from the one it lies in.
Pixels Repeated(const Pixels& in, int w, int h) {
  Pixels out(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = in.Row(int(int64_t{in.height} * y / h));
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < w; ++x, dst += 4) {
      // Integer division repeats source columns: 2 pixels widened to 3 take columns 0, 0, 1.
      std::copy_n(src + 4 * (int64_t{in.width} * x / w), 4, dst);
    }
  }
  return out;
}

void ApplyColorKey(const Images& images, Pixels* out, int n, std::span<const obj::Object> key,
                   const Sampler& samples) {
  // The ranges are resolved once, before the pixel loop. The key must hold 2 * n entries, a low
  // and a high bound per component, which ApplyMasks checks.
  std::vector<int64_t> range(size_t(2 * n));
  for (size_t i = 0; i < range.size(); ++i) range[i] = IntOf(images.file().Resolve(key[i]));
  for (int64_t y = 0; y < out->height; ++y) {
    uint8_t* p = out->Row(int(y));
    for (int64_t x = 0; x < out->width; ++x, p += 4) {
      bool inside = true;
      for (int k = 0; k < n && inside; ++k) {
        const int64_t s = samples.Raw(x, y, k);
        // Both bounds are inclusive and are compared with the raw sample, not the converted colour
        // in p. One component out of range keeps the pixel.
        inside = range[2 * size_t(k)] <= s && s <= range[2 * size_t(k) + 1];
      }
      if (inside) p[3] = 0;
    }
  }
}

// The mask's samples when an image codec ends its chain: JPEG samples, JBIG2 or CCITT rows, or
// 8-bit JPEG 2000 rows already at the reduced size.
struct CodecSamples {
  std::vector<uint8_t> rows;
  std::string damage;  // what the codec lost of the mask
  JpegSamples jpeg;
  bool is_jpeg = false;
  // Tells SoftMask that the reduction by e has already been done.
  bool is_jpx = false;
};

// The size may be cut by 2^e per side. JPEG 2000 decodes straight to the reduced size, JPEG is
// refused when e > 0, and JBIG2 and fax rows come back at full size for the caller to average.
base::Result<CodecSamples> MaskCodec(const Images& images, const obj::Dict* dict,
                                     const filter::ImageCodec& codec, const std::string& bytes,
                                     int64_t w, int64_t h, int e) {
  CodecSamples out;
  const std::string& name = codec.Name();
  if (name == "JPXDecode") {
    auto got =
        DecodeJPX(images.file(), dict, Bytes(bytes), color::MakeDevice(1), 8, w >> e, h >> e, e);
    if (!got.ok()) return got.error();
    // Alpha needs exactly one channel, so colour or a further alpha channel is refused.
    if (got->n != 1 || !got->alpha.empty()) {
      return NotSupported(fmt::format("JPX soft mask of {} components", got->n));
    }
    out.rows = std::move(got->comps);
    out.is_jpx = true;
  } else if (name == "DCTDecode") {
    if (e > 0) return ErrSoftMaskTooLarge;
    auto got = DecodeJPEG(bytes, w, h);
    if (!got.ok()) return got.error();
    // Copied before *got is moved from in the next statement.
    out.damage = got->damage;
    out.jpeg = std::move(*got);
    out.is_jpeg = true;
  } else if (name == "JBIG2Decode") {
    auto got =
        DecodeJBIG2(images.file(), images.jbig2_globals(), bytes, codec.Params().get(), w, h);
    if (!got.ok()) return got.error();
    out.rows = std::move(got->rows);
  } else if (name == "CCITTFaxDecode") {
    // A fax mask that does not decode reads as no data.
    auto got = DecodeCCITT(bytes, codec.Params().get(), h);
    if (got.ok()) {
      out.rows = std::move(got->rows);
      out.damage = std::move(got->damage);
    } else {
      out.damage = got.error().Text();
    }
  } else {
    return NotSupported("soft mask " + name);
  }
  return out;
}

// A stencil mask stream of its own size cuts pixels out; one that cannot be read is skipped.
// A mask finer than its image keeps its own resolution: the image's pixels are repeated to it,
// so the cut follows the mask's edges instead of the image's coarse grid. Answers what damaged
// data lost of the mask ("mask: ..."), empty when nothing.
std::string ApplyMaskStream(const Images& images, Pixels* out, const obj::Stream& s) {
  const xref::File& file = images.file();
  const obj::Dict* d = s.dict.get();
  const int64_t mw = IntOf(Get(file, d, "Width")), mh = IntOf(Get(file, d, "Height"));
  // The sides are tested before their product, so huge values are turned away before they are
  // multiplied.
  if (mw < 1 || mh < 1 || mw > kMaxPixels || mh > kMaxPixels || mw * mh > kMaxPixels) return "";
  filter::Decoded dec = file.Decode(s);
  std::string bytes = std::move(dec.bytes);
  // Declared out here because data and the sampler m still look into it after the codec branch
  // ends.
  std::vector<uint8_t> rows;
  std::span<const uint8_t> data = Bytes(bytes);
  // Rows are padded to whole bytes: a mask 10 wide takes 2 bytes per row.
  const size_t need = size_t((mw + 7) / 8) * size_t(mh);
  std::string damage = ShortSamples(data.size(), need, dec.error);
  if (dec.error) {
    const auto* codec = base::As<filter::ImageCodec>(*dec.error);
    // JBIG2 and fax data are bitonal pictures; read raw they would be noise.
    if (codec != nullptr && (codec->Name() == "CCITTFaxDecode" || codec->Name() == "JBIG2Decode")) {
      auto got = MaskCodec(images, d, *codec, bytes, mw, mh, 0);
      // Returning here leaves *out untouched, so the image is drawn uncut.
      if (!got.ok()) return "mask: " + got.error().Text();
      if (got->rows.empty()) return "mask: " + got->damage;
      damage = std::move(got->damage);
      rows = std::move(got->rows);
      data = rows;
    }
  }
  const double d0 = DecodeArray(file, Get(file, d, "Decode"), nullptr, 1, 1, true)[0];
  // A set bit cuts the pixel out, unless Decode starts with 1, which makes the clear bit cut
  // instead.
  const uint32_t cut = d0 == 1 ? 0 : 1;
  const Sampler m = Sampler::Packed(data, 1, 1, mw);
  // Each axis grows on its own: a 100 × 50 image under an 80 × 200 mask becomes 100 × 200. The
  // caller's picture may therefore change size here.
  const int64_t w = std::max<int64_t>(out->width, mw), h = std::max<int64_t>(out->height, mh);
  if ((w != out->width || h != out->height) && w * h <= kMaxFinerMaskPixels) {
    *out = Repeated(*out, int(w), int(h));
  }
  // Read only now, since *out may just have been replaced by a larger picture.
  const int64_t ow = out->width, oh = out->height;
  for (int64_t y = 0; y < oh; ++y) {
    uint8_t* p = out->Row(int(y));
    for (int64_t x = 0; x < ow; ++x, p += 4) {
      if (m.Raw(mw * x / ow, mh * y / oh, 0) == cut) p[3] = 0;
    }
  }
  return damage.empty() ? damage : "mask: " + damage;
}

}  // namespace

std::array<uint8_t, 4> StencilPaint(double alpha, const std::array<double, 3>& fill) {
  return {To8(fill[0]), To8(fill[1]), To8(fill[2]), To8(alpha)};
}

// Pixels that are not painted are not written, so out must come in clear and already at the
// stencil's size. Also, ranges must not be empty, as its first entry is read.
void Stencil(Pixels* out, std::span<const uint8_t> data, std::span<const double> ranges,
             double alpha, const std::array<double, 3>& fill) {
  const auto paint = static_cast<uint32_t>(StencilPaintValue(ranges));
  const std::array<uint8_t, 4> px = StencilPaint(alpha, fill);
  const Sampler s = Sampler::Packed(data, 1, 1, out->width);
  for (int64_t y = 0; y < out->height; ++y) {
    uint8_t* p = out->Row(int(y));
    for (int64_t x = 0; x < out->width; ++x, p += 4) {
      if (s.Raw(x, y, 0) == paint) std::copy(px.begin(), px.end(), p);
    }
  }
}

std::optional<base::Error> ApplyMasks(const Images& images, Pixels* out, int n, const Source& src,
                                      const Sampler& samples, std::string* damage) {
  const xref::File& file = images.file();
  const obj::Dict* d = src.dict.get();
  if (auto [s, ok] = file.Resolve(obj::Get(d, "SMask")).Stream(); ok) {
    auto m = SoftMask(images, *s);
    if (!m.ok()) return m.error();
    // For an image decoded at reduced size, picking single samples would skip most of a larger
    // mask. Averaging keeps its edges smooth: 800 columns onto 100 means 8 samples per pixel.
    if (src.reduce > 0 && (m->mw > out->width || m->mh > out->height)) {
      m->mask = BoxDownsample(m->mask, m->mw, m->mh, out->width, out->height);
      m->mw = out->width;
      m->mh = out->height;
    }
    ApplySoft(out, *m);
    if (!m->damage.empty()) *damage = "soft mask: " + m->damage;
    return std::nullopt;
  }
  const obj::Object mask = file.Resolve(obj::Get(d, "Mask"));
  // A stream and an array are both legal here; an array with fewer than 2 * n entries is ignored.
  if (auto [s, ok] = mask.Stream(); ok) {
    *damage = ApplyMaskStream(images, out, *s);
  } else if (auto [a, is_array] = mask.Array(); is_array && a.size() >= size_t(2 * n)) {
    ApplyColorKey(images, out, n, a, samples);
  }
  return std::nullopt;
}

base::Result<SoftMaskValues> SoftMask(const Images& images, const obj::Stream& stream) {
  const xref::File& file = images.file();
  const obj::Dict* d = stream.dict.get();
  int64_t w = IntOf(Get(file, d, "Width")), h = IntOf(Get(file, d, "Height"));
  if (w < 1 || h < 1 || w > kMaxMaskSide || h > kMaxMaskSide) {
    return base::Error::New("image: bad soft mask size");
  }
  int64_t t = IntOf(Get(file, d, "BitsPerComponent"));
  // Halvings per side. If 16384 × 8192 is over the pixel limit, e becomes 1, as 8192 × 4096 is
  // exactly kReducedMaskPixels. The byte limit keeps e at 2 or less.
  int e = 0;
  if (w * h > kMaxPixels) {
    // Only a mask whose samples are small enough to read is averaged down.
    if (t < 1 || t > 64 || w * h * t / 8 > kMaxReducedMaskBytes) return ErrSoftMaskTooLarge;
    while ((w >> e) * (h >> e) > kReducedMaskPixels) ++e;
  }
  filter::Decoded dec = file.Decode(stream);
  CodecSamples codec;
  const bool coded = dec.error && base::As<filter::ImageCodec>(*dec.error) != nullptr;
  if (dec.error) {
    if (const auto* c = base::As<filter::ImageCodec>(*dec.error)) {
      // The codec decides the sample depth, not the dictionary: 1 bit for JBIG2 and fax, 8 for
      // JPEG and JPEG 2000.
      t = 1;
      auto got = MaskCodec(images, d, *c, dec.bytes, w, h, e);
      if (!got.ok()) return got.error();
      codec = std::move(*got);
      if (codec.is_jpeg || codec.is_jpx) t = 8;
      // These rows are already reduced, so w and h must follow before the sampler is built with w
      // as its row width, and e = 0 prevents a second averaging.
      if (codec.is_jpx) {
        w >>= e;
        h >>= e;
        e = 0;
      }
    }
  }
  // Checked after the codec branch, which may replace t, and before the table is sized by it.
  if (!GoodBits(t)) return base::Error::New(fmt::format("image: soft mask bits {}", t));
  const int bits = int(t);

  const std::vector<double> r = DecodeArray(file, Get(file, d, "Decode"), nullptr, 1, bits, true);
  const uint32_t max = (1u << bits) - 1;
  std::vector<uint8_t> table(size_t(max) + 1);
  // One entry per possible sample value, at most 65536. Decode [1 0] with 1 bit maps sample 0 to
  // full alpha and 1 to none.
  for (uint32_t j = 0; j <= max; ++j) table[j] = To8(r[0] + j * (r[1] - r[0]) / max);

  Sampler s = Sampler::Packed({}, bits, 1, w);
  if (codec.is_jpeg) {
    s.pix = codec.jpeg.pix;
    s.has_pix = true;
  } else if (!codec.rows.empty()) {
    s.data = codec.rows;
  } else {
    s.data = Bytes(dec.bytes);
  }

  SoftMaskValues m;
  m.damage = coded ? std::move(codec.damage)
                   : ShortSamples(dec.bytes.size(), size_t((w * t + 7) / 8) * size_t(h), dec.error);
  if (e > 0) {
    m.mw = w >> e;
    m.mh = h >> e;
    // Averages alpha values, not raw samples, and never holds the full-size mask. Columns and rows
    // that do not fill a block are dropped: width 5 at e = 1 gives 2 columns.
    m.mask = BoxMask(m.mw, m.mh, e, [&](int64_t x, int64_t y) { return table[s.Raw(x, y, 0)]; });
  } else {
    m.mw = w;
    m.mh = h;
    m.mask.resize(size_t(w) * size_t(h));
    const size_t row = size_t((w + 7) / 8);
    // The direct loop has no bounds checks, so it runs only when every row is present; shorter
    // data goes through Raw.
    const bool packed = bits == 1 && !s.has_pix && s.data.size() >= row * size_t(h);
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* dst = m.mask.data() + size_t(y) * size_t(w);
      if (packed) {
        const uint8_t* src = s.data.data() + size_t(y) * row;
        // The most significant bit comes first: x = 10 is byte 1 shifted right by 5.
        for (int64_t x = 0; x < w; ++x) dst[x] = table[(src[x >> 3] >> (7 - (x & 7))) & 1];
      } else {
        for (int64_t x = 0; x < w; ++x) dst[x] = table[s.Raw(x, y, 0)];
      }
    }
  }
  auto [matte, is_array] = file.Resolve(obj::Get(d, "Matte")).Array();
  // A Matte of fewer than three numbers is ignored, and of a longer one the first three count.
  if (is_array && matte.size() > 2) {
    m.matte =
        std::array<double, 3>{NumberOf(file.Resolve(matte[0])), NumberOf(file.Resolve(matte[1])),
                              NumberOf(file.Resolve(matte[2]))};
  }
  return m;
}

std::vector<uint8_t> BoxDownsample(std::span<const uint8_t> mask, int64_t sw, int64_t sh,
                                   int64_t dw, int64_t dh) {
  std::vector<uint8_t> out(size_t(dw) * size_t(dh));
  for (int64_t y = 0; y < dh; ++y) {
    // Shrinking 5 rows to 2 covers rows 0 to 1 and 2 to 4. When enlarging, the max keeps at least
    // one source row per output row.
    const int64_t y0 = sh * y / dh, y1 = std::max(sh * (y + 1) / dh, y0 + 1);
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t x0 = sw * x / dw, x1 = std::max(sw * (x + 1) / dw, x0 + 1);
      uint64_t sum = 0, count = 0;
      for (int64_t yy = y0; yy < y1 && yy < sh; ++yy) {
        for (int64_t xx = x0; xx < x1 && xx < sw; ++xx, ++count) {
          sum += mask[size_t(yy) * size_t(sw) + size_t(xx)];
        }
      }
      // Adding half the count rounds halves up: a sum of 3 over 2 samples gives 2.
      out[size_t(y) * size_t(dw) + size_t(x)] = count ? uint8_t((sum + count / 2) / count) : 0;
    }
  }
  return out;
}

std::vector<uint8_t> BoxMask(int64_t w, int64_t h, int e,
                             const std::function<uint32_t(int64_t, int64_t)>& value) {
  std::vector<uint8_t> out(size_t(w) * size_t(h));
  const int64_t side = int64_t{1} << e;
  const uint32_t area = uint32_t(side * side);
  // One running sum per output column, so memory stays at one row however large the block. At e =
  // 2 a sum is at most 16 * 255 = 4080.
  std::vector<uint32_t> sums(static_cast<size_t>(w));
  for (int64_t y = 0; y < h; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int64_t j = 0; j < side; ++j) {
      for (int64_t x = 0; x < w * side; ++x) sums[size_t(x >> e)] += value(x, y * side + j);
    }
    for (int64_t x = 0; x < w; ++x) {
      out[size_t(y) * size_t(w) + size_t(x)] = uint8_t((sums[size_t(x)] + area / 2) / area);
    }
  }
  return out;
}

}  // namespace tavry::pdfrender::image
