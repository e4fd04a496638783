/*
 * Turns an image dictionary and its data into a PNG or, when nothing would alter its pixels, hands
 * back the JPEG bytes as they came. Images::Decode builds a fresh Decoding for each call, whose
 * Run checks the size, runs the filters up to the image codec, reads the colour space, runs the
 * codec and paints. The steps pass results on through members such as b_, n_, space_ and samples_,
 * so their order matters. Damage that still leaves a picture is noted in the result's approx,
 * while an error ends the call. What calls share (file, colour spaces, JBIG2 globals, pixel
 * budget) belongs to Images.
 */
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "pdfrender/font/guard.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/dict_read.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/jpx.h"
#include "pdfrender/image/masks.h"
#include "pdfrender/image/png.h"
#include "pdfrender/image/sampler.h"
#include "pdfrender/image/shrink.h"
#include "pdfrender/pdf/filter/filter.h"

namespace tavry::pdfrender::image {
namespace {

// Two sides within this limit multiply to at most 2^40, so CheckSize can compute w * h in 64 bits.
constexpr int64_t kMaxJpxSide = 1048576;
// A quarter of kMaxPixels: an image over that limit is halved until it is no larger than this.
constexpr int64_t kJpxReducedPixels = 33554432;

// A view, not a copy: the string must outlive it and stay unchanged.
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

// An image codec shows up as the "error" that stopped the filters, and is told from a real failure
// by its type. A real failure after some output is not returned: the bytes are kept and
// decoded.error stays set, so that Run can give it as the reason for missing samples.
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
    // Bytes before a filter that is not known, or a chain too long to run, are still encoded.
    const base::Error& e = *r.decoded.error;
    if (r.codec == nullptr && (r.decoded.bytes.empty() || base::Is(e, filter::ErrUnknownFilter) ||
                               base::Is(e, filter::ErrChainTooLong))) {
      return e;
    }
  }
  return r;
}

bool IsNullOrAbsent(const xref::File& file, const obj::Dict* d, std::string_view key) {
  return Get(file, d, key).IsNull();
}

// The dictionary asks for nothing a JPEG's own pixels would not show.
bool JpegPassesThrough(const xref::File& file, const obj::Dict* d, const color::Space* space) {
  // The space is null for a stencil mask, whose paint a JPEG's own pixels could not show.
  if (space == nullptr || !space->Approx().empty()) return false;
  if (space->family() != color::Family::kGray && space->family() != color::Family::kRGB) {
    return false;
  }
  // Presence alone decides: even a Decode array that changes nothing sends the image through the
  // full decode.
  return IsNullOrAbsent(file, d, "Decode") && IsNullOrAbsent(file, d, "SMask") &&
         IsNullOrAbsent(file, d, "Mask");
}

// One call of Decode, step by step; each step either moves on or ends the call.
class Decoding {
 public:
  // Keeps references and a bare dictionary pointer, so `images` and `src` must outlive the object.
  Decoding(const Images& images, const Source& src)
      : images_(images), file_(images.file()), src_(src), d_(src.dict.get()) {}

  base::Result<Result> Run() {
    if (auto err = CheckSize()) return *err;
    res_.smooth = FlagOf(Get(file_, d_, "Interpolate"));
    mask_ = FlagOf(Get(file_, d_, "ImageMask"));
    b_ = IntOf(Get(file_, d_, "BitsPerComponent"));
    auto raw = RawData(file_, src_);
    if (!raw.ok()) return raw.error();
    raw_ = std::move(*raw);
    // The codec's name has to be known before ParseSpace, which forgives a bad colour space only
    // for JPXDecode.
    codec_ = raw_.codec != nullptr ? raw_.codec->Name() : "";
    if (auto err = ParseSpace()) return *err;
    // With no space yet, 1 is right for a stencil mask and a placeholder for JPEG 2000 data, whose
    // count RunJPX sets.
    n_ = space_ != nullptr ? space_->N() : 1;
    if (mask_) b_ = 1;
    // The default for unencoded samples; a codec run below puts its own output in their place.
    samples_.data = Bytes(raw_.bytes());
    // A JPEG cut short is decoded, so that what it lost is known.
    if (codec_ == "DCTDecode" && JpegPassesThrough(file_, d_, space_.get()) &&
        JpegIsWhole(raw_.bytes()) &&
        PictureSize(res_.w, res_.h, {}) == std::array{res_.w, res_.h}) {
      res_.mime = "image/jpeg";
      res_.data.assign(raw_.bytes().begin(), raw_.bytes().end());
      return std::move(res_);
    }
    if (auto err = RunCodec()) return *err;
    // Checked only after the codec has run, because codecs set b_ themselves: a JPEG without
    // BitsPerComponent has 8 by now, while raw samples without it still have 0 and fail here.
    if (b_ != 1 && b_ != 2 && b_ != 4 && b_ != 8 && b_ != 16) {
      return base::Error::New(fmt::format("image: bits per component {}", b_));
    }
    if (codec_.empty()) {
      // Rows are padded to whole bytes: 23 pixels of one 1-bit component take (23 + 7) / 8 = 3
      // bytes.
      const size_t row = size_t((res_.w * n_ * b_ + 7) / 8);
      NoteDamage(ShortSamples(raw_.bytes().size(), row * size_t(res_.h), raw_.decoded.error));
    }
    if (auto err = Paint()) return *err;
    return std::move(res_);
  }

 private:
  // The size check comes before any other work; very large JPEG 2000 images are reduced.
  std::optional<base::Error> CheckSize() {
    // A missing or non-numeric side reads as 0 and ends as a bad size.
    const int64_t w = IntOf(Get(file_, d_, "Width")), h = IntOf(Get(file_, d_, "Height"));
    const bool jpx = LastCodecIs(file_, d_, "JPXDecode");
    // A negative reduction is the caller's fault, reported through the guard.
    font::Check(src_.reduce >= 0, "negative reduction");
    // Keeps the shifts by reduce_ below the width of a 64-bit integer, where they are defined.
    reduce_ = std::min<int64_t>(src_.reduce, 62);
    if (jpx && w >= 1 && h >= 1 && w <= kMaxJpxSide && h <= kMaxJpxSide && w * h > kMaxPixels) {
      // For 20000×10000, 200 million pixels are over the limit; r = 1 leaves 50 million, still too
      // many, and r = 2 leaves 5000×2500, so the image is drawn at 1/4 resolution.
      int r = 0;
      while ((w >> r) * (h >> r) > kJpxReducedPixels) ++r;
      // A caller's stronger reduction stands and adds no note, since the caller asked for it.
      if (reduce_ < r) {
        reduce_ = r;
        res_.AddApprox(fmt::format("image: {} JPEG 2000 drawn at 1/{} resolution", Size(w, h),
                                   int64_t{1} << r));
      }
    }
    // JPEG 2000 images are judged by their reduced size, others by their full one. A side reduced
    // to 0 counts as 1 here and is refused in RunCodec.
    const bool fits =
        jpx ? w >= 1 && h >= 1 &&
                  SizeFits(std::max<int64_t>(w >> reduce_, 1), std::max<int64_t>(h >> reduce_, 1))
            : SizeFits(w, h);
    if (!fits) return base::Error::New("image: bad size " + Size(w, h));
    // The result keeps the dictionary's size even when fewer pixels are decoded; the reduced size
    // goes to px_w_ and px_h_.
    res_.w = w;
    res_.h = h;
    return std::nullopt;
  }

  void NoteDamage(std::string_view what) {
    if (!what.empty()) res_.AddApprox(DrawnInPart(what));
  }

  // On success space_ may still be null: for a stencil mask, which has no colour space, and for
  // JPEG 2000 data whose dictionary gives no usable one.
  std::optional<base::Error> ParseSpace() {
    if (mask_) return std::nullopt;
    auto parsed = images_.spaces().Parse(Get(file_, d_, "ColorSpace"), src_.resources);
    if (parsed.ok()) {
      space_ = *parsed;
      res_.AddApprox(space_->Approx());
      return std::nullopt;
    }
    // A JPEG 2000 codestream brings colour information of its own.
    if (codec_ == "JPXDecode") return std::nullopt;
    return base::Error::WrapText(
        fmt::format("{}: {}", ErrNotSupportedYet.Text(), parsed.error().Text()),
        ErrNotSupportedYet);
  }

  // The samples of the codec that ended the filters, if one did.
  std::optional<base::Error> RunCodec() {
    const int64_t w = res_.w, h = res_.h;
    const obj::Dict* params = raw_.codec != nullptr ? raw_.codec->Params().get() : nullptr;
    if (codec_.empty()) return std::nullopt;
    if (codec_ == "DCTDecode") {
      auto got = DecodeJPEG(raw_.bytes(), w, h);
      if (!got.ok()) return got.error();
      NoteDamage(got->damage);
      // Moved into a member before samples_ is set from it, so that the pixels last until Paint
      // reads them.
      jpeg_ = std::move(*got);
      // The JPEG's own component count and depth replace what the dictionary says.
      n_ = jpeg_.components;
      b_ = 8;
      samples_.pix = jpeg_.pix;
      samples_.has_pix = true;
      return std::nullopt;
    }
    if (codec_ == "JPXDecode") {
      if (mask_) return NotSupported("JPX image mask");
      // Width 3 at a reduction of 2 gives 3 >> 2 = 0: no pixel would be left to draw.
      if ((w >> reduce_) == 0 || (h >> reduce_) == 0) {
        return base::Error::New("image: jpx: reduced to nothing");
      }
      return RunJPX();
    }
    base::Result<BitonalRows> got = BitonalRows();
    if (codec_ == "JBIG2Decode") {
      // Bitonal rows hold one component; a stencil mask passes, as its n_ is 1.
      if (n_ != 1) {
        return NotSupported(fmt::format("JBIG2 image in a {}-component color space", n_));
      }
      got = DecodeJBIG2(file_, images_.jbig2_globals(), raw_.bytes(), params, w, h);
    } else if (codec_ == "CCITTFaxDecode") {
      got = DecodeCCITT(raw_.bytes(), params, h);
    } else {
      return NotSupported(codec_);
    }
    if (!got.ok()) return got.error();
    NoteDamage(got->damage);
    rows_ = std::move(got->rows);
    samples_.data = rows_;
    // One bit a pixel, whatever BitsPerComponent says.
    b_ = 1;
    return std::nullopt;
  }

  // A JPEG 2000 image at its reduced size, as 8-bit samples in the space they are read in.
  std::optional<base::Error> RunJPX() {
    const int64_t w = res_.w >> reduce_, h = res_.h >> reduce_;
    const int64_t bpc = IntOf(Get(file_, d_, "BitsPerComponent"));
    auto got =
        DecodeJPX(file_, d_, Bytes(raw_.bytes()), space_, bpc, w, h, reduce_, &images_.budget());
    if (!got.ok()) return got.error();
    jpx_ = std::move(*got);
    // Compared before space_ is overwritten: the dictionary's Decode pairs apply only if the
    // samples are still in the dictionary's own space.
    const bool own_space = jpx_.cs == space_;
    space_ = jpx_.cs;
    n_ = jpx_.n;
    b_ = 8;
    samples_.pix = jpx_.comps;
    samples_.has_pix = true;
    px_w_ = w;
    px_h_ = h;
    // The dictionary's Decode pairs, stretched so that 8-bit samples map as its bpc-bit ones.
    const obj::Object decode = Get(file_, d_, "Decode");
    auto [arr, is_array] = decode.Array();
    if (is_array && arr.size() >= size_t(2 * n_) && !jpx_.rgb && own_space) {
      // With 4 bits and the pair [0 1], m is 15 and the upper end becomes 255 / 15 = 17, so the
      // 8-bit sample 15 maps to 15 × 17 / 255 = 1, as it would at 4 bits. A depth outside 1..16
      // leaves the pair as it is.
      const double m = bpc >= 1 && bpc <= 16 ? double((int64_t{1} << bpc) - 1) : 255.0;
      for (int i = 0; i < n_; ++i) {
        const double lo = NumberOf(file_.Resolve(arr[2 * i]));
        const double hi = NumberOf(file_.Resolve(arr[2 * i + 1]));
        ranges_.push_back(lo);
        ranges_.push_back(lo + (hi - lo) * 255.0 / m);
      }
    } else {
      // The null object stands for an absent Decode array, which gives the space's default ranges
      // at 8 bits.
      ranges_ = DecodeArray(file_, obj::Object(), space_.get(), n_, 8, false);
    }
    return std::nullopt;
  }

  // Samples to pixels, the masks, and the PNG.
  std::optional<base::Error> Paint() {
    // Negative means that RunJPX did not set a size, so the dictionary's applies.
    const int64_t w = px_w_ >= 0 ? px_w_ : res_.w, h = px_h_ >= 0 ? px_h_ : res_.h;
    samples_.bpc = int(b_);
    samples_.ncomp = n_;
    samples_.width = w;
    const std::vector<double> ranges =
        !ranges_.empty()
            ? ranges_
            : DecodeArray(file_, Get(file_, d_, "Decode"), space_.get(), n_, int(b_), mask_);
    // False when the picture has to be encoded smaller than it was decoded.
    const bool fits = PictureSize(w, h, src_.device) == std::array{w, h};
    if (mask_ && fits) {
      // Written from its samples a row at a time: a page-sized stencil at 1 bit a pixel costs
      // no pixel buffer 32 times its size.
      res_.mime = "image/png";
      if (!src_.skip_encode) {
        res_.data =
            EncodeStencilPNG(samples_.data, static_cast<int>(w), static_cast<int>(h),
                             StencilPaintValue(ranges), StencilPaint(src_.alpha, src_.fill));
      }
      return std::nullopt;
    }
    // Four bytes a pixel, counted against the shared budget until Paint returns. The stencil path
    // above ends before this and takes nothing from it.
    PixelBudget::Lease lease = images_.budget().Acquire(4 * w * h);
    Pixels px{static_cast<int>(w), static_cast<int>(h)};
    if (mask_) {
      Stencil(&px, samples_.data, ranges, src_.alpha, src_.fill);
    } else if (!jpx_.alpha.empty()) {
      // An alpha channel of the JPEG 2000 data replaces the dictionary's masks.
      FillPixels(&px, *space_, ranges, samples_);
      // Only the fourth byte of each RGBA pixel changes, so the alpha must come after the colours
      // are filled in.
      for (size_t i = 0; i < jpx_.alpha.size(); ++i) px.rgba[4 * i + 3] = jpx_.alpha[i];
    } else {
      FillPixels(&px, *space_, ranges, samples_);
      std::string mask_damage;
      if (auto err = ApplyMasks(images_, &px, n_, src_, samples_, &mask_damage)) {
        // Only an oversized soft mask is forgiven, at the price of a note; other mask errors fail
        // the image.
        if (!base::Is(*err, ErrSoftMaskTooLarge)) return err;
        res_.AddApprox("image: soft mask too large; image drawn without it");
      }
      NoteDamage(mask_damage);
    }
    res_.mime = "image/png";
    // Placed after the masks, so that a check without encoding still finds their errors and
    // damage.
    if (src_.skip_encode) return std::nullopt;
    const bool two_tone = mask_ || (n_ == 1 && b_ == 1);
    if (!fits) {
      const auto [pw, ph] = PictureSize(w, h, src_.device);
      px = Shrink(px, static_cast<int>(pw), static_cast<int>(ph));
    }
    res_.data = EncodePNG(px, two_tone);
    return std::nullopt;
  }

  const Images& images_;
  const xref::File& file_;
  const Source& src_;
  const obj::Dict* d_;

  Result res_;
  int64_t reduce_ = 0;
  bool mask_ = false;
  int64_t b_ = 0;  // bits per component
  int n_ = 1;      // components
  // Kept for the whole call, because samples_.data can be a view of its bytes.
  Raw raw_;
  std::string codec_;
  color::SpacePtr space_;
  Sampler samples_;
  JpegSamples jpeg_;
  JpxSamples jpx_;
  std::vector<double> ranges_;     // decode ranges fixed by the codec, else from the dictionary
  int64_t px_w_ = -1, px_h_ = -1;  // pixels of a reduced JPEG 2000 image
  std::vector<uint8_t> rows_;
};

}  // namespace

base::Error NotSupported(std::string_view what) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrNotSupportedYet.Text(), what),
                               ErrNotSupportedYet);
}

base::Error NotDrawn(std::string_view what) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrNotDrawn.Text(), what), ErrNotDrawn);
}

std::string DrawnInPart(std::string_view what) {
  return fmt::format("image: drawn in part: {}", what);
}

std::string ShortSamples(size_t have, size_t need, const std::optional<base::Error>& stopped) {
  if (have >= need) return "";
  // An ImageCodec here only marks where the filters handed over, so it is no reason for missing
  // data.
  if (stopped && base::As<filter::ImageCodec>(*stopped) == nullptr) return stopped->Text();
  return "data ends early";
}

void Result::AddApprox(std::string_view note) {
  if (note.empty()) return;
  if (!approx.empty()) approx += "; ";
  approx += note;
}

// The members are initialized in the order the class declares them, own_spaces_ before spaces_ and
// own_budget_ before budget_; the borrowed pointers read the owners, so that order must stay.
Images::Images(const xref::File& file, const color::Spaces* spaces, int64_t pixel_budget)
    : file_(file),
      own_spaces_(spaces == nullptr ? std::make_unique<color::Spaces>(file) : nullptr),
      spaces_(spaces != nullptr ? spaces : own_spaces_.get()),
      own_budget_(std::make_unique<PixelBudget>(pixel_budget)),
      budget_(own_budget_.get()) {}

Images::Images(const xref::File& file, PixelBudget& shared)
    : file_(file),
      own_spaces_(std::make_unique<color::Spaces>(file)),
      spaces_(own_spaces_.get()),
      budget_(&shared) {}

// Recover covers the constructor and the whole of Run, so the failed check of a negative reduction
// surfaces here as an error.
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
