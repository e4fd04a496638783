/*
 * Reads image samples and converts them to opaque RGBA pixels through a colour space. FillPixels
 * picks the route: ICC transforms go to FillICC, 8-bit images whose channels can be looked up
 * separately go to FillLookup, and the rest go to FillGeneric. Sampler::Raw supplies the samples
 * everywhere but in FillLookup, which walks the buffer directly and so relies on LookupTablesApply
 * having checked its size. The routes differ in how they turn a fraction into a byte, so moving an
 * image from one to another can change its pixels by a level.
 */
#include "pdfrender/image/sampler.h"

#include <array>
#include <cmath>

#include "pdfrender/color/icc/transform.h"

namespace tavry::pdfrender::image {
namespace {

// DeviceN has at most 32 components; a JPEG may bring more components than its space reads, and
// the spaces read zeros for any they lack.
constexpr int kMaxComponents = 32;
using Components = std::array<double, kMaxComponents>;

using Convert = uint8_t (*)(double);

// Works in single precision and truncates, so 0.5 gives 127 where To8 gives 128. The negated
// comparison sends NaN to 0 along with the negatives.
uint8_t TruncLab(double x) {
  float v = static_cast<float>(x) * 255.0f;
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

void Put(Pixels* out, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = out->rgba.data() + 4 * (size_t(y) * size_t(out->width) + size_t(x));
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 255;
}

// The samples of one pixel side by side, component 0 in the most significant bits: a cache key
// when they fit 64 bits.
uint64_t Key(const Sampler& s, int64_t x, int64_t y) {
  uint64_t k = 0;
  for (int c = 0; c < s.ncomp; ++c) k = k << s.bpc | s.Raw(x, y, c);
  return k;
}

// The colours of the distinct pixels met lately, so that photographs in costly spaces (tints,
// Lab, CMYK profiles) convert each repeated pixel once. Direct-mapped: a miss just converts.
class PixelCache {
 public:
  template <typename Fn>
  std::array<uint8_t, 3> Get(uint64_t key, Fn&& convert) {
    // The top 12 bits of the product choose one of 4096 slots. The whole key is compared
    // afterwards, so two keys that share a slot cost an extra conversion but never give a wrong
    // colour.
    Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (!slot.used || slot.key != key) slot = {key, true, convert()};
    return slot.rgb;
  }

 private:
  static constexpr int kBits = 12;
  struct Slot {
    uint64_t key = 0;
    // Needed because 0 is a real key, that of a pixel whose samples are all 0.
    bool used = false;
    std::array<uint8_t, 3> rgb{};
  };
  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << kBits);
};

// A table per output channel is right only if that channel depends on a single component, which
// limits this to one component or to kRGB with an empty Approx().
bool LookupTablesApply(const color::Space& space, const Sampler& s, int64_t w, int64_t h) {
  if (s.bpc != 8) return false;
  const bool plain_rgb = space.family() == color::Family::kRGB && space.Approx().empty();
  if (!(s.ncomp == 1 || (s.ncomp == 3 && plain_rgb))) return false;
  // The fill reads without bounds checks, so the buffer must hold every row. With 3 components,
  // width 10 and height 4, 119 bytes give 39 pixels, then 3 rows, and the tables are refused.
  return s.Buffer().size() / uint64_t(s.ncomp) / uint64_t(w) >= uint64_t(h);
}

void FillLookup(Pixels* out, const color::Space& space, std::span<const double> ranges,
                const Sampler& s) {
  std::array<std::array<uint8_t, 256>, 3> t{};
  Components c{};
  for (int i = 0; i < 256; ++i) {
    // All components get the same sample i at once, since table k keeps only output channel k. A
    // range of (1, 0) turns sample 51 into 0.8.
    for (int j = 0; j < s.ncomp; ++j)
      c[j] = ranges[2 * j] + i * (ranges[2 * j + 1] - ranges[2 * j]) / 255;
    color::RGB rgb = space.RGB(c);
    for (int k = 0; k < 3; ++k) t[k][i] = To8(rgb[k]);
  }
  const uint8_t* src = s.Buffer().data();
  uint8_t* dst = out->rgba.data();
  const size_t n = size_t(out->width) * size_t(out->height);
  if (s.ncomp == 1) {
    for (size_t i = 0; i < n; ++i, dst += 4) {
      dst[0] = t[0][src[i]];
      dst[1] = t[1][src[i]];
      dst[2] = t[2][src[i]];
      dst[3] = 255;
    }
    return;
  }
  for (size_t i = 0; i < n; ++i, dst += 4, src += 3) {
    dst[0] = t[0][src[0]];
    dst[1] = t[1][src[1]];
    dst[2] = t[2][src[2]];
    dst[3] = 255;
  }
}

void FillGeneric(Pixels* out, const color::Space& space, std::span<const double> ranges,
                 const Sampler& s, Convert conv) {
  const double max = double((uint64_t{1} << s.bpc) - 1);
  Components c{};
  auto convert_at = [&](int64_t x, int64_t y) {
    for (int k = 0; k < s.ncomp && k < kMaxComponents; ++k) {
      c[k] = ranges[2 * k] + s.Raw(x, y, k) * (ranges[2 * k + 1] - ranges[2 * k]) / max;
    }
    color::RGB rgb = space.RGB(c);
    return std::array<uint8_t, 3>{conv(rgb[0]), conv(rgb[1]), conv(rgb[2])};
  };
  // Four 16-bit components just fit the 64-bit key; five would lose the first one's bits.
  const bool cached = s.ncomp * s.bpc <= 64;
  // Local to the call, because a key says nothing of the space or ranges behind its colour.
  PixelCache cache;
  for (int64_t y = 0; y < out->height; ++y) {
    for (int64_t x = 0; x < out->width; ++x) {
      std::array<uint8_t, 3> rgb =
          cached ? cache.Get(Key(s, x, y), [&] { return convert_at(x, y); }) : convert_at(x, y);
      Put(out, x, y, rgb[0], rgb[1], rgb[2]);
    }
  }
}

uint8_t RoundFloat255(double x) {
  float v = static_cast<float>(x) * 255.0f;
  if (!(v > 0)) return 0;
  v = std::round(v);
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}
// Clamps first, then truncates: 0.5 gives 127 here but 128 in RoundFloat255.
uint8_t FloorFloat255(double x) {
  float v = static_cast<float>(x);
  if (!(v > 0)) return 0;
  if (v > 1) v = 1;
  return static_cast<uint8_t>(v * 255.0f);
}

// Tries the cheapest route first: a complete table when a pixel has at most 8 bits, then
// Translate8 for 8-bit samples with ranges of 0 to 1, through a coarse grid or a cache, and last a
// Translate call for each pixel.
void FillICC(Pixels* out, const icc::Transform& t, std::span<const double> ranges,
             const Sampler& s) {
  const int n = s.ncomp;
  bool identity = true;
  std::array<float, kMaxComponents> lo{}, scale{};
  const float max = float((uint64_t{1} << s.bpc) - 1);
  for (int k = 0; k < n && k < kMaxComponents; ++k) {
    identity = identity && ranges[2 * k] == 0 && ranges[2 * k + 1] == 1;
    lo[k] = static_cast<float>(ranges[2 * k]);
    scale[k] = (static_cast<float>(ranges[2 * k + 1]) - lo[k]) / max;
  }
  Components c{};
  const int64_t w = out->width, h = out->height;

  if (n * s.bpc <= 8 && n == t.N()) {
    const uint32_t entries = 1u << (n * s.bpc);
    const uint32_t mask = (1u << s.bpc) - 1;
    std::vector<std::array<uint8_t, 3>> table(entries);
    for (uint32_t j = 0; j < entries; ++j) {
      for (int k = 0; k < n; ++k) {
        // Undoes Key's packing, so that table[Key(...)] finds its own samples: with two 2-bit
        // components, j = 14 splits into 3 and 2.
        uint32_t v = (j >> (s.bpc * (n - 1 - k))) & mask;
        c[k] = static_cast<float>(v) * scale[k] + lo[k];
      }
      std::array<double, 3> rgb = t.Translate(std::span<const double>(c.data(), size_t(n)));
      table[j] = {RoundFloat255(rgb[0]), RoundFloat255(rgb[1]), RoundFloat255(rgb[2])};
    }
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const auto& rgb = table[Key(s, x, y)];
        Put(out, x, y, rgb[0], rgb[1], rgb[2]);
      }
    }
    return;
  }

  if (s.bpc == 8 && identity && n == t.N()) {
    std::array<uint8_t, 4> in{};
    // The grid has 52^n entries to convert, so it is used only for pictures with at least 1.5
    // times as many pixels: 210912 for three components.
    if (n <= 3 && w * h >= int64_t(1.5 * std::pow(52.0, n))) {
      size_t entries = 1;
      for (int k = 0; k < n; ++k) entries *= 52;
      std::vector<std::array<uint8_t, 3>> table(entries);
      for (size_t j = 0; j < entries; ++j) {
        size_t rest = j;
        for (int k = n - 1; k >= 0; --k, rest /= 52) in[k] = static_cast<uint8_t>(5 * (rest % 52));
        table[j] = t.Translate8(std::span<const uint8_t>(in.data(), size_t(n)));
      }
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          size_t j = 0;
          // Samples drop to the multiple of 5 below, so 128 uses the colour of 125; 255 / 5 = 51
          // is the last grid step.
          for (int k = 0; k < n; ++k) j = j * 52 + s.Raw(x, y, k) / 5;
          const auto& rgb = table[j];
          Put(out, x, y, rgb[0], rgb[1], rgb[2]);
        }
      }
      return;
    }
    PixelCache cache;
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        std::array<uint8_t, 3> rgb = cache.Get(Key(s, x, y), [&] {
          for (int k = 0; k < n; ++k) in[k] = static_cast<uint8_t>(s.Raw(x, y, k));
          return t.Translate8(std::span<const uint8_t>(in.data(), size_t(n)));
        });
        Put(out, x, y, rgb[0], rgb[1], rgb[2]);
      }
    }
    return;
  }

  const int used = std::min(n, kMaxComponents);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      for (int k = 0; k < used; ++k) c[k] = static_cast<float>(s.Raw(x, y, k)) * scale[k] + lo[k];
      std::array<double, 3> rgb = t.Translate(std::span<const double>(c.data(), size_t(used)));
      Put(out, x, y, FloorFloat255(rgb[0]), FloorFloat255(rgb[1]), FloorFloat255(rgb[2]));
    }
  }
}

}  // namespace

// For packed data, o is the sample's bit offset in its row and e its byte in the buffer. With
// 2-bit samples, one component and x = 5, o is 10: byte 1 of the row, shifted right by 4. Samples
// under 8 bits never straddle bytes, as 1, 2 and 4 divide 8.
uint32_t Sampler::Raw(int64_t x, int64_t y, int c) const {
  if (has_pix) {
    uint64_t i = uint64_t(c) + uint64_t(ncomp) * (uint64_t(x) + uint64_t(width) * uint64_t(y));
    return i < pix.size() ? pix[i] : 0;
  }
  const uint64_t o = uint64_t(bpc) * (uint64_t(c) + uint64_t(ncomp) * uint64_t(x));
  const uint64_t e = uint64_t(y) * RowBytes() + o / 8;
  if (bpc == 16) return e + 1 < data.size() ? uint32_t(data[e]) << 8 | data[e + 1] : 0;
  if (e >= data.size()) return 0;
  if (bpc == 8) return data[e];
  return (data[e] >> (8 - bpc - int(o % 8))) & ((1u << bpc) - 1);
}

uint8_t To8(double v) {
  // NaN would fail both comparisons below and reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  double r = std::round(v * 255);
  return r <= 0 ? 0 : r >= 255 ? 255 : static_cast<uint8_t>(r);
}

std::vector<double> DecodeArray(const xref::File& file, const obj::Object& value,
                                const color::Space* space, int n, int bpc, bool mask) {
  std::vector<double> out(size_t(2 * n));
  auto [a, is_array] = value.Array();
  // Extra entries are ignored, but an array that is too short is dropped whole. An entry that is
  // not a number becomes 0 and keeps its place.
  if (is_array && a.size() >= out.size()) {
    for (size_t i = 0; i < out.size(); ++i) {
      auto [v, ok] = file.Resolve(a[i]).Number();
      out[i] = ok ? v : 0;
    }
    return out;
  }
  for (int i = 0; i < n; ++i) {
    std::pair<double, double> r{0, 1};
    if (space != nullptr && !mask) r = space->DefaultDecode(i, bpc);
    out[2 * size_t(i)] = r.first;
    out[2 * size_t(i) + 1] = r.second;
  }
  return out;
}

void FillPixels(Pixels* out, const color::Space& space, std::span<const double> ranges,
                const Sampler& s) {
  // Also keeps LookupTablesApply from dividing by a zero width.
  if (out->width < 1 || out->height < 1) return;
  if (const icc::Transform* t = space.transform();
      t != nullptr && space.family() == color::Family::kICC) {
    FillICC(out, *t, ranges, s);
    return;
  }
  if (LookupTablesApply(space, s, out->width, out->height)) {
    FillLookup(out, space, ranges, s);
    return;
  }
  const bool lab8 = space.family() == color::Family::kLab && s.bpc == 8;
  FillGeneric(out, space, ranges, s, lab8 ? TruncLab : To8);
}

}  // namespace tavry::pdfrender::image
