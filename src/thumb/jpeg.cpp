/*
 * Decodes JPEG to RGBA and encodes RGB to JPEG with TurboJPEG. When the caller names a target
 * size, DecodeJpeg reads the header, picks a reduced scale with ScaleFor and decodes straight to
 * that size, which saves time and memory on large photos. CMYK pictures are decoded as four ink
 * channels and converted in place afterwards.
 */
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "thumb/picture.h"
#include "thumb/thumb.h"

namespace tavry::thumb {

namespace {

using Handle = std::unique_ptr<void, int (*)(tjhandle)>;

base::Error TjError(tjhandle tj) {
  return base::Error::New(std::string("jpeg: ") + tjGetErrorStr2(tj));
}

// The smallest of the decoder's scales that keeps both sides at least twice the size asked for,
// so that the filter that follows still has detail to average; 1/1 when none is that small.
tjscalingfactor ScaleFor(int w, int h, int want_w, int want_h) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  if (want_w <= 0 || want_h <= 0) return best;
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    // For 1200x900 and a target of 320x240 both sides must keep 640x480: 5/8 gives 750x563 and
    // passes, 1/2 gives 600x450 and does not. The last condition compares two fractions by
    // cross-multiplying, so the order of the library's list does not matter.
    if (TJSCALED(w, f) >= 2 * want_w && TJSCALED(h, f) >= 2 * want_h &&
        f.num * best.denom < best.num * f.denom) {
      best = f;
    }
  }
  return best;
}

void CmykToRgba(std::vector<uint8_t>& px) {
  // Adobe's CMYK JPEGs, the usual kind, store the inks inverted.
  for (size_t i = 0; i + 4 <= px.size(); i += 4) {
    const int k = px[i + 3];
    // An inverted value of 255 means no ink, so colour and black multiply: 200 with a k of 128
    // gives 200 * 128 / 255 = 100.
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>(px[i + c] * k / 255);
    px[i + 3] = 255;
  }
}

}  // namespace

base::Result<Rgba> DecodeJpeg(std::string_view b, int shrink_w, int shrink_h) {
  Handle tj(tjInitDecompress(), tjDestroy);
  if (!tj) return base::Error::New("jpeg: cannot start the decoder");
  const auto* data = reinterpret_cast<const unsigned char*>(b.data());
  const auto size = static_cast<unsigned long>(b.size());
  int w = 0, h = 0, subsamp = 0, space = 0;
  if (tjDecompressHeader3(tj.get(), data, size, &w, &h, &subsamp, &space) != 0) {
    return TjError(tj.get());
  }
  // Checked before the buffer is allocated, and on the full size, not the reduced one.
  if (int64_t{w} * h > kMaxPixels) return ErrTooLarge;
  const tjscalingfactor f = ScaleFor(w, h, shrink_w, shrink_h);
  Rgba out;
  out.width = TJSCALED(w, f);
  out.height = TJSCALED(h, f);
  out.pixels.resize(size_t{4} * out.width * out.height);
  const bool cmyk = space == TJCS_CMYK || space == TJCS_YCCK;
  // A failure that is only a warning, such as data that ends early, keeps what was decoded; a
  // fatal one is returned.
  if (tjDecompress2(tj.get(), data, size, out.pixels.data(), out.width, 0, out.height,
                    cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL) {
    return TjError(tj.get());
  }
  if (cmyk) CmykToRgba(out.pixels);
  return out;
}

base::Result<std::string> EncodeJpeg(const Rgb& picture, int quality) {
  Handle tj(tjInitCompress(), tjDestroy);
  if (!tj) return base::Error::New("jpeg: cannot start the encoder");
  // Starting from null makes the library allocate the buffer, which then has to be released with
  // tjFree on both paths.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), picture.pixels.data(), picture.width, 0, picture.height, TJPF_RGB, &buf,
                  &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT) != 0) {
    tjFree(buf);
    return TjError(tj.get());
  }
  std::string out(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  return out;
}

}  // namespace tavry::thumb
