/*
 * Recognises a picture by its first bytes and reads the stated size without decoding any pixels.
 * ReadHeader compares signatures and hands the bytes to one reader per format: PNG and GIF sizes
 * are picked from fixed offsets, JPEG and WebP ones come from their libraries.
 */
#include <turbojpeg.h>
#include <webp/decode.h>

#include <memory>

#include "thumb/picture.h"

namespace tavry::thumb {

namespace {

// The caller must make sure that four bytes exist at the offset. The cast to uint8_t keeps bytes
// of 0x80 and above from being sign-extended.
uint32_t BigEndian(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

base::Result<Header> JpegHeader(std::string_view b) {
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return base::Error::New("jpeg: cannot start the decoder");
  int w = 0, h = 0, subsamp = 0, space = 0;
  if (tjDecompressHeader3(tj.get(), reinterpret_cast<const unsigned char*>(b.data()),
                          static_cast<unsigned long>(b.size()), &w, &h, &subsamp, &space) != 0) {
    // The text belongs to the handle, so it is copied into a string before tj is destroyed.
    return base::Error::New(std::string("jpeg: ") + tjGetErrorStr2(tj.get()));
  }
  return Header{Format::kJpeg, w, h};
}

// The IHDR chunk must come first: its size is there.
base::Result<Header> PngHeader(std::string_view b) {
  // Eight bytes of signature and four of chunk length put the name at 12, the width at 16 and the
  // height at 20, hence at least 24 bytes.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return base::Error::New("png: invalid format");
  return Header{Format::kPng, BigEndian(b, 16), BigEndian(b, 20)};
}

// The logical screen's size, little-endian after the signature.
base::Result<Header> GifHeader(std::string_view b) {
  if (b.size() < 10) return base::Error::New("gif: reading header: unexpected EOF");
  auto u16 = [&](size_t at) {
    // The low byte comes first: 0x40 0x01 is 0x0140, or 320.
    return static_cast<int64_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  return Header{Format::kGif, u16(6), u16(8)};
}

base::Result<Header> WebpHeader(std::string_view b) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &f) != VP8_STATUS_OK) {
    return base::Error::New("webp: invalid format");
  }
  return Header{Format::kWebp, f.width, f.height};
}

}  // namespace

base::Result<Header> ReadHeader(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return JpegHeader(b);
  if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") return PngHeader(b);
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return GifHeader(b);
  }
  // Bytes 4 to 7 hold the RIFF length and are not compared.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return WebpHeader(b);
  return base::Error::New("image: unknown format");
}

}  // namespace tavry::thumb
