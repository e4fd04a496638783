#include <fmt/format.h>

#include <algorithm>

#include "pdfrender/font/guard.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/dict_read.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/masks.h"
#include "pdfrender/image/png.h"
#include "pdfrender/image/sampler.h"
#include "pdfrender/pdf/filter/filter.h"

namespace tavry::pdfrender::image {
namespace {

constexpr int64_t kMaxJpxSide = 1048576;
constexpr int64_t kJpxReducedPixels = 33554432;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string Size(int64_t w, int64_t h) { return fmt::format("{}×{}", w, h); }

// At most kMaxPixels pixels, compared without overflow.
bool SizeFits(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= kMaxPixels / h; }

std::vector<filter::Step> ChainOf(const xref::File& file, const obj::Dict* d) {
  return filter::Chain(d, [&file](const obj::Object& o) { return file.Resolve(o); });
}

// The image's bytes up to its codec, and the codec when one ends the chain.
struct Raw {
  filter::Decoded decoded;
  const filter::ImageCodec* codec = nullptr;  // points into decoded.error
  const std::string& bytes() const { return decoded.bytes; }
};

base::Result<Raw> RawData(const xref::File& file, const Source& src) {
  Raw r;
  if (src.stream != nullptr) {
    r.decoded = file.Decode(*src.stream);
  } else {
    std::vector<filter::Step> steps = ChainOf(file, src.dict.get());
    r.decoded = filter::Decode(src.raw, steps, kMaxInlineData);
  }
  if (r.decoded.error) {
    r.codec = base::As<filter::ImageCodec>(*r.decoded.error);
    if (r.codec == nullptr && r.decoded.bytes.empty()) return *r.decoded.error;
  }
  return r;
}

bool IsNullOrAbsent(const xref::File& file, const obj::Dict* d, std::string_view key) {
  return Get(file, d, key).IsNull();
}

// The dictionary asks for nothing a JPEG's own pixels would not show.
bool JpegPassesThrough(const xref::File& file, const obj::Dict* d, const color::Space* space) {
  if (space == nullptr || !space->Approx().empty()) return false;
  if (space->family() != color::Family::kGray && space->family() != color::Family::kRGB) {
    return false;
  }
  return IsNullOrAbsent(file, d, "Decode") && IsNullOrAbsent(file, d, "SMask") &&
         IsNullOrAbsent(file, d, "Mask");
}

class Decoding {
 public:
  Decoding(const Images& images, const Source& src)
      : images_(images), file_(images.file()), src_(src), d_(src.dict.get()) {}

  base::Result<Result> Run() {
    const int64_t w = IntOf(Get(file_, d_, "Width")), h = IntOf(Get(file_, d_, "Height"));
    const bool jpx = LastCodecIs(file_, d_, "JPXDecode");
    Result res;
    // A negative reduction is the caller's fault, reported through the guard.
    font::Check(src_.reduce >= 0, "negative reduction");
    int64_t reduce = std::min<int64_t>(src_.reduce, 62);
    if (jpx && w >= 1 && h >= 1 && w <= kMaxJpxSide && h <= kMaxJpxSide && w * h > kMaxPixels) {
      int r = 0;
      while ((w >> r) * (h >> r) > kJpxReducedPixels) ++r;
      if (reduce < r) {
        reduce = r;
        res.AddApprox(fmt::format("image: {} JPEG 2000 drawn at 1/{} resolution", Size(w, h),
                                  int64_t{1} << r));
      }
    }
    const bool fits =
        jpx ? w >= 1 && h >= 1 &&
                  SizeFits(std::max<int64_t>(w >> reduce, 1), std::max<int64_t>(h >> reduce, 1))
            : SizeFits(w, h);
    if (!fits) return base::Error::New("image: bad size " + Size(w, h));
    res.w = w;
    res.h = h;
    res.smooth = FlagOf(Get(file_, d_, "Interpolate"));
    const bool mask = FlagOf(Get(file_, d_, "ImageMask"));
    int64_t b = IntOf(Get(file_, d_, "BitsPerComponent"));

    auto raw = RawData(file_, src_);
    if (!raw.ok()) return raw.error();
    const std::string codec = raw->codec != nullptr ? raw->codec->Name() : "";

    color::SpacePtr space;
    if (!mask) {
      auto parsed = images_.spaces().Parse(Get(file_, d_, "ColorSpace"), src_.resources);
      if (parsed.ok()) {
        space = *parsed;
        res.AddApprox(space->Approx());
      } else if (codec != "JPXDecode") {
        return base::Error::WrapText(
            fmt::format("{}: {}", ErrNotSupportedYet.Text(), parsed.error().Text()),
            ErrNotSupportedYet);
      }
    }
    int n = space != nullptr ? space->N() : 1;
    if (mask) b = 1;

    Sampler samples;
    JpegSamples jpeg;
    std::vector<uint8_t> rows;
    samples.data = Bytes(raw->bytes());
    if (codec == "DCTDecode") {
      if (JpegPassesThrough(file_, d_, space.get())) {
        res.mime = "image/jpeg";
        res.data.assign(raw->bytes().begin(), raw->bytes().end());
        return res;
      }
      auto got = DecodeJPEG(raw->bytes(), w, h);
      if (!got.ok()) return got.error();
      jpeg = std::move(*got);
      n = jpeg.components;
      b = 8;
      samples.pix = jpeg.pix;
      samples.has_pix = true;
    } else if (codec == "JPXDecode") {
      if (mask) return NotSupported("JPX image mask");
      if ((w >> reduce) == 0 || (h >> reduce) == 0) {
        return base::Error::New("image: jpx: reduced to nothing");
      }
      return NotSupported("JPXDecode");
    } else if (codec == "JBIG2Decode") {
      if (n != 1) return NotSupported(fmt::format("JBIG2 image in a {}-component color space", n));
      auto got = DecodeJBIG2(file_, images_.jbig2_globals(), raw->bytes(),
                             raw->codec->Params().get(), w, h);
      if (!got.ok()) return got.error();
      rows = std::move(*got);
      samples.data = rows;
      b = 1;
    } else if (codec == "CCITTFaxDecode") {
      auto got = DecodeCCITT(raw->bytes(), raw->codec->Params().get(), h);
      if (!got.ok()) return got.error();
      rows = std::move(*got);
      samples.data = rows;
      b = 1;
    } else if (!codec.empty()) {
      return NotSupported(codec);
    }
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
      return base::Error::New(fmt::format("image: bits per component {}", b));
    }
    samples.bpc = int(b);
    samples.ncomp = n;
    samples.width = w;
    const std::vector<double> ranges =
        DecodeArray(file_, Get(file_, d_, "Decode"), space.get(), n, int(b), mask);

    PixelBudget::Lease lease = images_.budget().Acquire(4 * w * h);
    Pixels px{static_cast<int>(w), static_cast<int>(h)};
    if (mask) {
      Stencil(&px, samples.data, ranges, src_.alpha, src_.fill);
    } else {
      FillPixels(&px, *space, ranges, samples);
      if (auto err = ApplyMasks(images_, &px, n, src_, samples)) {
        if (!base::Is(*err, ErrSoftMaskTooLarge)) return *err;
        res.AddApprox("image: soft mask too large; image drawn without it");
      }
    }
    res.mime = "image/png";
    if (!src_.skip_encode) res.data = EncodePNG(px, mask || (n == 1 && b == 1));
    return res;
  }

 private:
  const Images& images_;
  const xref::File& file_;
  const Source& src_;
  const obj::Dict* d_;
};

}  // namespace

base::Error NotSupported(std::string_view what) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrNotSupportedYet.Text(), what),
                               ErrNotSupportedYet);
}

void Result::AddApprox(std::string_view note) {
  if (note.empty()) return;
  if (!approx.empty()) approx += "; ";
  approx += note;
}

Images::Images(const xref::File& file, const color::Spaces* spaces, int64_t pixel_budget)
    : file_(file),
      own_spaces_(spaces == nullptr ? std::make_unique<color::Spaces>(file) : nullptr),
      spaces_(spaces != nullptr ? spaces : own_spaces_.get()),
      budget_(pixel_budget) {}

base::Result<Result> Images::Decode(const Source& src) const {
  return font::Recover<Result>("decoder", [&] { return Decoding(*this, src).Run(); });
}

base::Result<Result> Decode(const xref::File& file, const Source& src) {
  return Images(file).Decode(src);
}

bool LastCodecIs(const xref::File& file, const obj::Dict* dict, std::string_view name) {
  std::vector<filter::Step> steps = ChainOf(file, dict);
  return !steps.empty() && steps.back().name == name;
}

bool LastCodec(const xref::File& file, const obj::Dict* dict) {
  std::vector<filter::Step> steps = ChainOf(file, dict);
  if (steps.empty()) return false;
  const std::string& n = steps.back().name;
  return n == "JPXDecode" || n == "JBIG2Decode" || n == "CCITTFaxDecode";
}

}  // namespace tavry::pdfrender::image
