/*
 * Opens and decodes whole inputs: each entry point refuses oversized data first, then works inside
 * Guarded on a fresh J2k and Stream. ReadHeader parses the main header and prepares the tiles; the
 * Open functions stop there and hand over the J2k, while the Decode ones pass the same stream on
 * to Decode, which continues where the header reading left it. JP2 input goes through ReadJp2,
 * which reads the boxes before the codestream.
 */
#include "pdfrender/jpx/decode.h"

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/tile_parts.h"

namespace tavry::pdfrender::jpx {

base::Result<void> ReadHeader(J2k& j2k, Stream& stream) {
  j2k.header_image = Image{};
  TAVRY_RETURN_IF_ERROR(ReadHeaderProcedure(j2k, stream));
  // Comes last because the tiles copy default_tcp, which the header has to fill first.
  CopyDefaultTcpAndCreateTcd(j2k);
  return {};
}

namespace {

bool TooLong(std::span<const uint8_t> data, const Limits& limits) {
  // A negative max_data counts as 0; cast directly, it would become a huge unsigned limit. Input
  // of exactly the limit passes.
  return data.size() > static_cast<uint64_t>(std::max<int64_t>(limits.max_data, 0));
}

// The boxes and the codestream's main header; the stream is left after the first SOT code.
base::Result<void> ReadJp2(Jp2Header& out, Stream& stream) {
  TAVRY_RETURN_IF_ERROR(ReadJP2Boxes(out.jp2, stream));
  if (!out.jp2.header_read) return Corrupt("JP2H box missing. Required");
  if (!out.jp2.ihdr_taken) return Corrupt("IHDR box_missing. Required");
  out.j2k->ihdr_w = out.jp2.w;
  out.j2k->ihdr_h = out.jp2.h;
  TAVRY_RETURN_IF_ERROR(ReadHeader(*out.j2k, stream));
  // Set after ReadHeader, which starts by replacing header_image and would wipe them.
  out.j2k->header_image.color_space = ColorSpaceOf(out.jp2);
  out.j2k->header_image.icc = out.jp2.icc;
  return {};
}

}  // namespace

base::Result<std::unique_ptr<J2k>> OpenJ2K(std::span<const uint8_t> data, const Limits& limits) {
  if (TooLong(data, limits)) return ErrUnsupported;
  return Guarded<std::unique_ptr<J2k>>([&]() -> base::Result<std::unique_ptr<J2k>> {
    auto j2k = std::make_unique<J2k>(limits);
    Stream stream(data);
    TAVRY_RETURN_IF_ERROR(ReadHeader(*j2k, stream));
    return j2k;
  });
}

base::Result<Image> DecodeJ2K(std::span<const uint8_t> data, const Limits& limits) {
  if (TooLong(data, limits)) return ErrUnsupported;
  return Guarded<Image>([&]() -> base::Result<Image> {
    J2k j2k(limits);
    Stream stream(data);
    TAVRY_RETURN_IF_ERROR(ReadHeader(j2k, stream));
    return Decode(j2k, stream);
  });
}

base::Result<Image> DecodeJP2(std::span<const uint8_t> data, bool skip_color_boxes,
                              const Limits& limits) {
  if (TooLong(data, limits)) return ErrUnsupported;
  return Guarded<Image>([&]() -> base::Result<Image> {
    Jp2Header h{std::make_unique<J2k>(limits), Jp2{}};
    Stream stream(data);
    TAVRY_RETURN_IF_ERROR(ReadJp2(h, stream));
    TAVRY_ASSIGN_OR_RETURN(Image image, Decode(*h.j2k, stream));
    // Works on decoded samples, so it has to follow Decode.
    if (!skip_color_boxes) {
      TAVRY_RETURN_IF_ERROR(ApplyColorBoxes(h.jp2, image, limits.max_pixels));
    }
    return image;
  });
}

base::Result<Jp2Header> OpenJP2(std::span<const uint8_t> data, const Limits& limits) {
  if (TooLong(data, limits)) return ErrUnsupported;
  return Guarded<Jp2Header>([&]() -> base::Result<Jp2Header> {
    Jp2Header out{std::make_unique<J2k>(limits), Jp2{}};
    Stream stream(data);
    TAVRY_RETURN_IF_ERROR(ReadJp2(out, stream));
    return out;
  });
}

}  // namespace tavry::pdfrender::jpx
