/*
 * Exercises the image decoder from PDF keys and raw bytes to final RGBA pixels, mostly through
 * Decode. Each test builds a small in-memory document whose image is object 3, takes a Source for
 * it, decodes it and compares the pixels read back, or the error text. Masks, profiles and other
 * helper objects follow as object 4, which the image's keys reference as 4 0 R. The later tests
 * call the box averaging, the pixel budget and the picture shrinking directly, without a document.
 * Expected values are worked out by hand, so the rounding rules and the order of checks are part
 * of what is pinned here.
 */
#include "pdfrender/image/image.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdfrender/color/icc/profile_test_util.h"
#include "pdfrender/font/guard.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/image_test_util.h"
#include "pdfrender/image/masks.h"
#include "pdfrender/image/shrink.h"
#include "pdfrender/jbig2/decoder.h"
#include "pdfrender/pdf/obj/parser.h"

namespace tavry::pdfrender::image {
namespace {

using testing::ImageDoc;
using testing::PixelsOf;
using xref::testing::StreamBody;

using Rgba = std::vector<uint8_t>;

// The image as object 3, its other objects after it.
ImageDoc Doc(const std::string& keys, const std::string& data,
             std::vector<std::pair<uint32_t, std::string>> more = {}) {
  // The image has to carry number 3, since the tests ask for Src(3) and number their helper
  // objects from 4. The parameter is a copy, so inserting at its front leaves the caller's list
  // alone.
  more.insert(more.begin(), {3, StreamBody(keys, data)});
  return ImageDoc(more);
}

base::Result<Result> DecodeIn(const ImageDoc& doc, Source src) {
  return Decode(*doc.file.file, src);
}

// Falls back to an empty vector when no pixels can be read back, so a comparison with expected
// pixels fails normally instead of dereferencing an empty result.
Rgba RgbaOf(const base::Result<Result>& r) {
  auto px = PixelsOf(r);
  return px ? px->rgba : Rgba{};
}

// A missing Width reads as 0 and is refused like a written 0. The 12000×12000 case has 144,000,000
// pixels, with each side well under the width of the last case, so the area is bounded as well as
// the side. The last case is one past 1048576 (2^20) and shows that JPXDecode has a side limit
// too.
TEST(ImageDecode, BadSizesFailBeforeAnyWork) {
  struct Case {
    std::string keys, want;
  } cases[] = {
      {"/Width 0 /Height 5", "image: bad size 0×5"},
      {"/Height 5", "image: bad size 0×5"},
      {"/Width -3 /Height 2", "image: bad size -3×2"},
      {"/Width 12000 /Height 12000", "image: bad size 12000×12000"},
      {"/Width 1048577 /Height 200 /Filter /JPXDecode", "image: bad size 1048577×200"},
  };
  for (const Case& c : cases) {
    // The data is empty, yet the message wanted is the one about the size: the size check has to
    // come before the samples are looked at.
    ImageDoc doc = Doc(c.keys + " /ColorSpace /DeviceGray /BitsPerComponent 8", "");
    auto r = DecodeIn(doc, doc.Src(3));
    ASSERT_FALSE(r.ok()) << c.keys;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // A JPEG 2000 image this large is reduced instead, and then meets its (empty) data.
  ImageDoc jpx = Doc("/Width 1048576 /Height 200 /Filter /JPXDecode /BitsPerComponent 8", "");
  // 1048576×200 is 209,715,200 pixels, more than the 144,000,000 refused above without the filter.
  // Getting as far as the codec's own "stream too short" proves that the size check let it pass.
  auto r = DecodeIn(jpx, jpx.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "image: jpx: stream too short");
}

// Samples are packed from the high bit down. 0xA0 is 1010…, giving white, black, white, black;
// 0x1B is 00 01 10 11, giving 0, 85, 170, 255. Inverting RGB turns 10 into 255 - 10 = 245, and the
// seventh Decode entry is ignored, while an array with too few entries is dropped whole. A 16-bit
// sample with just its first byte counts as 0, not as 255. In the tint case the nibbles are 0, 15,
// 8, 15, and 8 gives 255 × (1 - 8/15) = 119 in green and blue.
TEST(ImageDecode, SamplesThroughDecodeRangesAndSpaces) {
  struct Case {
    const char* name;
    // Binary data is built with an explicit length, because a zero byte would otherwise end the
    // string early.
    std::string keys, data;
    Rgba want;
  } cases[] = {
      {"1-bit grey",
       "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1",
       std::string("\xA0", 1),
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
      {"Decode [1 0] inverts",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
       std::string("\x80", 1),
       {0, 0, 0, 255, 255, 255, 255, 255}},
      {"2-bit grey",
       "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2",
       std::string("\x1B", 1),
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"inverted RGB through the tables",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0 9]",
       std::string("\x0A\x14\x1E", 3),
       {245, 235, 225, 255}},
      {"a short Decode array is ignored",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0]",
       std::string("\x0A\x14\x1E", 3),
       {10, 20, 30, 255}},
      {"16 bits, second byte missing",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16",
       std::string("\xFF\xFF\xFF", 3),
       {255, 255, 255, 255, 0, 0, 0, 255}},
      {"short data reads as black",
       "/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(8, '\xFF'),
       [] {
         Rgba v;
         // Eight bytes fill the first row of eight; the second row has no data and comes out as
         // opaque black rather than failing the image.
         for (int i = 0; i < 16; ++i) {
           uint8_t g = i < 8 ? 255 : 0;
           v.insert(v.end(), {g, g, g, 255});
         }
         return v;
       }()},
      {"Indexed",
       "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] "
       "/BitsPerComponent 8",
       std::string("\x00\x01", 2),
       {255, 0, 0, 255, 0, 255, 0, 255}},
      {"a tint through the cache of distinct pixels",
       "/Width 4 /Height 1 /BitsPerComponent 4 /ColorSpace [/Separation /Spot /DeviceRGB "
       "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]",
       std::string("\x0F\x8F", 2),
       {255, 255, 255, 255, 255, 0, 0, 255, 255, 119, 119, 255, 255, 0, 0, 255}},
      {"CMYK",
       "/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       std::string("\x00\x00\x00\x00", 4),
       {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    ImageDoc doc = Doc(c.keys, c.data);
    auto r = DecodeIn(doc, doc.Src(3));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->mime, "image/png");
    EXPECT_EQ(RgbaOf(r), c.want) << c.name;
  }
}

// Messages that end in details from a lower layer are checked by prefix: rfind(text, 0) == 0 holds
// just when the string starts with that text. Where callers can branch on a kind of error,
// base::Is also checks that the sentinel survives the wrapping.
TEST(ImageDecode, ErrorsOfDepthsAndSpaces) {
  ImageDoc bits = Doc("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", "x");
  auto r = DecodeIn(bits, bits.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "image: bits per component 3");

  ImageDoc space = Doc("/Width 1 /Height 1 /ColorSpace /Nonsense /BitsPerComponent 8", "x");
  r = DecodeIn(space, space.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), ErrNotSupportedYet));
  EXPECT_EQ(r.error().Text().rfind("image: not supported yet: color: ", 0), 0u) << r.error().Text();

  ImageDoc jbig2 = Doc("/Width 1 /Height 1 /ColorSpace /DeviceRGB /Filter /JBIG2Decode", "x");
  r = DecodeIn(jbig2, jbig2.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "image: not supported yet: JBIG2 image in a 3-component color space");

  // Filters that produce nothing fail the image with their error.
  ImageDoc flate =
      Doc("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Filter /FlateDecode",
          "not deflate");
  r = DecodeIn(flate, flate.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text().rfind("filter: ", 0), 0u) << r.error().Text();

  // Bytes that stopped at an unknown filter are still encoded: they are no samples.
  ImageDoc unknown = Doc(
      "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /XXXDecode", "ab");
  r = DecodeIn(unknown, unknown.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "filter: unknown filter \"XXXDecode\"");
  EXPECT_TRUE(base::Is(r.error(), filter::ErrUnknownFilter));

  // A negative reduction is a fault of the caller's arithmetic, which the guard turns into an
  // error naming its site rather than a crash.
  Source negative = bits.Src(3);
  // This source also has the unsupported depth of 3 bits, so getting the internal error instead of
  // the depth error shows that the reduction is checked first.
  negative.reduce = -1;
  r = DecodeIn(bits, negative);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), font::ErrInternal));
  EXPECT_EQ(
      r.error().Text().rfind("decoder: internal error: negative reduction (at pdfrender/image/", 0),
      0u)
      << r.error().Text();

  // JBIG2 data that does not decode names the decoder's sentinel.
  ImageDoc bad_jbig2 = Doc("/Width 8 /Height 8 /ColorSpace /DeviceGray /Filter /JBIG2Decode",
                           std::string(20, '\x01'));
  r = DecodeIn(bad_jbig2, bad_jbig2.Src(3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text().rfind("image: not drawn: jbig2: ", 0), 0u) << r.error().Text();
  // Either sentinel will do: the test fixes that the decoder's error stays recognisable, not which
  // of the two these filler bytes lead to.
  EXPECT_TRUE(base::Is(r.error(), jbig2::ErrMalformedInput) ||
              base::Is(r.error(), jbig2::ErrUnsupportedFeature));

  // CCITT decodes no more rows than the image has, whatever Rows claims; all-white T.6 rows are
  // one bit each.
  const std::string parms = "<< /K -1 /Columns 8 /Rows 500 >>";
  obj::Parser parser(parms, 0);
  auto dict = parser.ParseObject();
  ASSERT_TRUE(dict.ok());
  // A hundred 0xFF bytes hold 800 one-bit rows and Rows claims 500, but the height passed in is 3.
  // Eight columns fill one byte a row and white is a 1 bit, hence three 0xFF bytes. Stopping with
  // data left over is not reported as damage.
  auto fax = DecodeCCITT(std::string(100, '\xFF'), dict->Dict().first, 3);
  ASSERT_TRUE(fax.ok());
  EXPECT_EQ(fax->rows, std::vector<uint8_t>(3, 0xFF));
  EXPECT_EQ(fax->damage, "");
}

TEST(ImageDecode, InlineAbbreviationsMatchFullKeys) {
  // The bytes are 0, 255, 128, 64, with > ending the hex data. Decode [1 0] turns them into 255,
  // 0, 127, 191, the grey levels expected below.
  const std::string hex = "00ff8040>";
  ImageDoc doc =
      Doc("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
          "/Filter /ASCIIHexDecode /Decode [1 0] /Interpolate true",
          hex);
  auto full = DecodeIn(doc, doc.Src(3));
  auto abbreviated =
      DecodeIn(doc, doc.Inline("/W 2 /H 2 /BPC 8 /CS /G /F /AHx /D [1 0] /I true", hex));
  ASSERT_TRUE(full.ok()) << full.error().Text();
  ASSERT_TRUE(abbreviated.ok()) << abbreviated.error().Text();
  EXPECT_EQ(RgbaOf(full), RgbaOf(abbreviated));
  EXPECT_TRUE(abbreviated->smooth);
  EXPECT_EQ(RgbaOf(full),
            (Rgba{255, 255, 255, 255, 0, 0, 0, 255, 127, 127, 127, 255, 191, 191, 191, 255}));
  // Skipping the encoding keeps the checks and drops the bytes.
  Source skip = doc.Src(3);
  skip.skip_encode = true;
  auto skipped = DecodeIn(doc, skip);
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(skipped->mime, "image/png");
  EXPECT_TRUE(skipped->data.empty());
}

// A stencil has one bit a pixel even though its dictionary says 8: the single byte 0x40 supplies
// both pixels, 0 then 1. By default a 0 paints and a 1 stays clear; Decode [1 0] swaps them. Alpha
// 0.5 becomes 127.5, rounded up to 128. Clear pixels are all zero and do not keep the fill colour.
TEST(ImageMasks, StencilPaintsTheFill) {
  for (bool inverted : {false, true}) {
    ImageDoc doc = Doc(std::string("/Width 2 /Height 1 /ImageMask true /BitsPerComponent 8") +
                           (inverted ? " /Decode [1 0]" : ""),
                       std::string("\x40", 1));
    Source src = doc.Src(3);
    src.fill = {1, 0, 0};
    src.alpha = 0.5;
    auto r = DecodeIn(doc, src);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    const Rgba paint = {255, 0, 0, 128}, clear = {0, 0, 0, 0};
    Rgba want = inverted ? clear : paint;
    const Rgba& second = inverted ? paint : clear;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(RgbaOf(r), want) << "inverted " << inverted;
  }
}

// Written row by row from its samples: a row's bits past its width are not pixels, and rows
// past the data read as 0, painted under the default Decode.
TEST(ImageMasks, StencilRowsPastTheDataAndTheWidth) {
  for (bool inverted : {false, true}) {
    ImageDoc doc = Doc(std::string("/Width 3 /Height 2 /ImageMask true /BitsPerComponent 1") +
                           (inverted ? " /Decode [1 0]" : ""),
                       std::string("\x5F", 1));  // 010, then bits past the width; no second row
    Source src = doc.Src(3);
    src.fill = {0, 0, 1};
    auto r = DecodeIn(doc, src);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    const Rgba p = {0, 0, 255, 255}, c = {0, 0, 0, 0};
    // Here on is what a 0 bit produces and off what a 1 bit produces, so the inverted run swaps
    // the two. The missing second row counts as 0 bits: painted by default, but clear under Decode
    // [1 0].
    const Rgba& on = inverted ? c : p;
    const Rgba& off = inverted ? p : c;
    Rgba want;
    for (const Rgba* px : {&on, &off, &on, &on, &on, &on})
      want.insert(want.end(), px->begin(), px->end());
    EXPECT_EQ(RgbaOf(r), want) << "inverted " << inverted;
  }
}

// Only alpha is compared. A soft mask sample is the alpha itself, so the 2×2 mask 0, 85, 170, 255
// spreads over 2×2 blocks of the 4×4 image. In a stencil mask a 1 hides and a 0 shows: 0x80 over
// two samples hides the left half. Colour key bounds are inclusive: [0 10] hides 0, 5 and 10 but
// keeps 11. RGB needs six key entries, so four are ignored.
TEST(ImageMasks, SoftMasksMaskStreamsAndColourKeys) {
  const std::string gray4x4 = "/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string mask2x2 =
      StreamBody("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 std::string("\x00\x55\xAA\xFF", 4));
  struct Case {
    const char* name;
    std::string keys, data;
    std::vector<std::pair<uint32_t, std::string>> more;
    // This can hold more pixels than the image has: a 4×2 stencil over a 1×1 image gives eight,
    // since the output takes the finer mask's size. There 0x50 is 0101 and 0xA0 is 1010, giving
    // 255, 0, 255, 0 and then 0, 255, 0, 255.
    Rgba alpha;  // per pixel
  } cases[] = {
      {"a soft mask of half the size: nearest sample",
       gray4x4 + " /SMask 4 0 R",
       std::string(16, '\x80'),
       {{4, mask2x2}},
       {0, 0, 85, 85, 0, 0, 85, 85, 170, 170, 255, 255, 170, 170, 255, 255}},
      {"SMask wins over Mask",
       gray4x4 + " /SMask 4 0 R /Mask [0 255]",
       std::string(16, '\x80'),
       {{4, mask2x2}},
       {0, 0, 85, 85, 0, 0, 85, 85, 170, 170, 255, 255, 170, 170, 255, 255}},
      {"a named SMask leaves the Mask",
       gray4x4 + " /SMask /None /Mask [0 10]",
       std::string("\x00\x05\x0A\x0B", 4) + std::string(12, '\xFF'),
       {},
       {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"a colour key shorter than 2n is ignored",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 255 0 255]",
       std::string(3, '\0'),
       {},
       {255}},
      {"a stencil mask stream of its own size",
       "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 4 0 R",
       std::string(4, '\x80'),
       {{4, StreamBody("/Width 2 /Height 1 /ImageMask true", std::string("\x80", 1))}},
       {0, 0, 255, 255}},
      {"a finer mask stream keeps its resolution: the pixels repeat",
       "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 4 0 R",
       std::string(1, '\x80'),
       {{4, StreamBody("/Width 4 /Height 2 /ImageMask true", std::string("\x50\xA0", 2))}},
       {255, 0, 255, 0, 0, 255, 0, 255}},
      {"... and its Decode [1 0] paints where it is 1",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 4 0 R",
       std::string(2, '\x80'),
       {{4,
         StreamBody("/Width 4 /Height 1 /ImageMask true /Decode [1 0]", std::string("\x30", 1))}},
       {0, 0, 255, 255}},
      {"a mask stream of a bad size is skipped",
       "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 4 0 R",
       std::string(1, '\x80'),
       {{4, StreamBody("/Width 0 /Height 1 /ImageMask true", std::string("\x80", 1))}},
       {255}},
  };
  for (const Case& c : cases) {
    ImageDoc doc = Doc(c.keys, c.data, c.more);
    auto r = DecodeIn(doc, doc.Src(3));
    // Even the mask stream of zero width must succeed here: a bad explicit mask is left out and
    // the image stays opaque, whereas a soft mask of a bad size fails the whole image.
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Text();
    Rgba px = RgbaOf(r), alpha;
    // Alpha is every fourth byte, starting at index 3.
    for (size_t i = 3; i < px.size(); i += 4) alpha.push_back(px[i]);
    EXPECT_EQ(alpha, c.alpha) << c.name;
  }
}

// The stored colour was already blended with the matte, so the decoder solves for the original:
// matte + (stored - matte) / alpha. With stored 191, matte 255 and alpha 128/255 this is 255 - 64
// × 255 / 128 = 127.5, rounded to 128. Alpha itself stays 128.
TEST(ImageMasks, MatteUndoesThePreBlend) {
  ImageDoc doc = Doc("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 4 0 R",
                     std::string(3, '\xBF'),
                     {{4, StreamBody("/Width 1 /Height 1 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8 /Matte [1 1 1]",
                                     std::string(1, '\x80'))}});
  auto r = DecodeIn(doc, doc.Src(3));
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(RgbaOf(r), (Rgba{128, 128, 128, 128}));
}

// Three kinds of bad mask fail the image, but one that is merely too large, at 400 million
// samples, does not: the image is drawn opaque and the loss is noted in approx. An empty
// want_error selects that second outcome.
TEST(ImageMasks, SoftMaskFailuresAndTheTooLargeNote) {
  struct Case {
    std::string mask_keys, want_error, want_note;
  } cases[] = {
      {"/Width 0 /Height 10 /BitsPerComponent 8", "image: bad soft mask size", ""},
      {"/Width 2000000 /Height 10 /BitsPerComponent 8", "image: bad soft mask size", ""},
      {"/Width 1 /Height 1 /BitsPerComponent 3", "image: soft mask bits 3", ""},
      {"/Width 20000 /Height 20000 /BitsPerComponent 8", "",
       "image: soft mask too large; image drawn without it"},
  };
  for (const Case& c : cases) {
    ImageDoc doc =
        Doc("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 4 0 R", "\x80",
            {{4, StreamBody(c.mask_keys, "\x80")}});
    auto r = DecodeIn(doc, doc.Src(3));
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r.ok()) << c.mask_keys;
      EXPECT_EQ(r.error().Text(), c.want_error);
      // A failed result has no pixels or note to compare, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->approx, c.want_note);
    EXPECT_EQ(RgbaOf(r), (Rgba{128, 128, 128, 255}));
  }
}

TEST(ImageMasks, BoxAveraging) {
  // 4 × 2 to 2 × 1: each output pixel averages a 2 × 2 block, rounding half up.
  const std::vector<uint8_t> src = {0, 1, 10, 20, 2, 3, 30, 41};
  // The left block 0, 1, 2, 3 sums to 6, and 6/4 = 1.5 goes up to 2. The right block 10, 20, 30,
  // 41 sums to 101, and 25.25 goes down to 25.
  EXPECT_EQ(BoxDownsample(src, 4, 2, 2, 1), (std::vector<uint8_t>{2, 25}));
  // Growing repeats source pixels.
  EXPECT_EQ(BoxDownsample(std::vector<uint8_t>{7, 9}, 2, 1, 4, 1),
            (std::vector<uint8_t>{7, 7, 9, 9}));
  // BoxMask pulls its samples through a callback taking source coordinates, so y * 4 + x has to
  // use the source width of 4, not the output width of 2. It must average and round exactly as
  // BoxDownsample does.
  auto value = [&](int64_t x, int64_t y) { return uint32_t(src[size_t(y * 4 + x)]); };
  EXPECT_EQ(BoxMask(2, 1, 1, value), (std::vector<uint8_t>{2, 25}));
}

TEST(ImageBudget, LaterImagesWaitForBuffers) {
  PixelBudget budget(100);
  // Held in an optional so that the lease can be given back in mid-test with reset, before the
  // scope ends.
  std::optional<PixelBudget::Lease> first(budget.Acquire(60));
  std::atomic<bool> second_in{false};
  std::thread t([&] {
    // 60 + 60 exceeds the budget of 100, so this call blocks until the first lease is gone. The
    // flag is set only after it returns, and is atomic because the main thread reads it meanwhile.
    PixelBudget::Lease second = budget.Acquire(60);
    second_in = true;
  });
  // The pause gives the thread time to get in wrongly. A slow start cannot fail the test, since
  // the flag is then still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_in);
  first.reset();
  // Joining also waits for the thread's own lease to be destroyed. The budget is therefore empty
  // again, which lets the oversized request below go ahead at once and makes InUse exactly 1000.
  t.join();
  EXPECT_TRUE(second_in);
  // A request past the whole budget goes ahead alone rather than never.
  PixelBudget::Lease huge = budget.Acquire(1000);
  EXPECT_EQ(budget.InUse(), 1000);
}

// An RGB profile of gamma 2.2 curves over sRGB-like primaries.
std::string RgbProfile() {
  using namespace icc::testing;
  // The three primaries add up to the white point within rounding: X is 0.4361 + 0.3851 + 0.1431 =
  // 0.9643 and Y is 1. All three curves are the same, so equal components stay close to neutral.
  return MakeProfile({}, {{"wtpt", XyzTag(0.9642, 1, 0.8249)},
                          {"rXYZ", XyzTag(0.4361, 0.2225, 0.0139)},
                          {"gXYZ", XyzTag(0.3851, 0.7169, 0.0971)},
                          {"bXYZ", XyzTag(0.1431, 0.0606, 0.7141)},
                          {"rTRC", CurvTag(2.2)},
                          {"gTRC", CurvTag(2.2)},
                          {"bTRC", CurvTag(2.2)}});
}

// Compares decoded pixels with the profile's transform applied directly, so the expected colours
// are computed rather than written down. This checks which route the decoder takes for a given
// depth and pixel count, not whether the transform itself is right.
TEST(ImageIcc, SmallSamplesAndTheFiftyTwoLevelTable) {
  const std::string profile = RgbProfile();
  auto image = [&](int w, int h, int bpc, const std::string& raw) {
    return Doc(fmt::format("/Width {} /Height {} /ColorSpace [/ICCBased 4 0 R] /BitsPerComponent "
                           "{} /Filter /FlateDecode",
                           w, h, bpc),
               xref::testing::Deflate(raw), {{4, StreamBody("/N 3", profile)}});
  };
  // This one-pixel image is never decoded. It exists so that its ColorSpace entry can be resolved
  // and parsed, giving the test a transform built from the same profile as the images below.
  ImageDoc probe = image(1, 1, 8, std::string(3, '\0'));
  auto space =
      color::Parse(*probe.file.file,
                   probe.file->Resolve(obj::Get(probe.Src(3).dict.get(), "ColorSpace")), nullptr);
  ASSERT_TRUE(space.ok());
  // A plain pointer obtained through the colour space, so space has to stay in scope for as long
  // as translated is called.
  const icc::Transform* t = (*space)->transform();
  ASSERT_NE(t, nullptr);
  auto translated = [&](uint8_t v) {
    const uint8_t in[3] = {v, v, v};
    return t->Translate8(in);
  };

  // Two bits a component, pixel x of samples (x, x, x): the small table, equal to the transform of
  // each sample.
  ImageDoc small = image(4, 1, 2, std::string("\x01\x5A\xBF", 3));
  // The bytes 01 5A BF are, in pairs of bits, 00 00 00, 01 01 01, 10 10 10, 11 11 11: four grey
  // pixels crossing byte boundaries. Sample x scales to 85 × x, since 255 / 3 = 85.
  auto r = DecodeIn(small, small.Src(3));
  ASSERT_TRUE(r.ok()) << r.error().Text();
  Rgba px = RgbaOf(r);
  for (int x = 0; x < 4; ++x) {
    const auto want = translated(uint8_t(85 * x));
    EXPECT_EQ(Rgba(px.begin() + 4 * x, px.begin() + 4 * x + 3), Rgba(want.begin(), want.end()))
        << "sample " << x;
  }

  // Eight bits: pixel by pixel below 210,912 pixels, through the table of multiples of 5 from
  // there on.
  for (int h : {999, 1000}) {
    // 211 × 999 is 210,789 and 211 × 1000 is 211,000, so the two heights fall on either side of
    // the threshold. The multiples of 5 from 0 to 255 make 52 levels, and 254 goes down to 250,
    // not up to the nearer 255. The image is one flat colour, so checking its first pixel is
    // enough.
    const int w = 211;
    ImageDoc big = image(w, h, 8, std::string(size_t(w) * size_t(h) * 3, '\xFE'));
    r = DecodeIn(big, big.Src(3));
    ASSERT_TRUE(r.ok());
    px = RgbaOf(r);
    const auto want = translated(w * h >= 210912 ? 250 : 254);
    EXPECT_EQ(Rgba(px.begin(), px.begin() + 3), Rgba(want.begin(), want.end())) << w * h;
  }
  // Without this difference the loop above would pass whichever route the decoder took.
  EXPECT_NE(translated(250), translated(254));
}

}  // namespace
}  // namespace tavry::pdfrender::image

namespace tavry::pdfrender::image {
namespace {

// A device side of 0 means unknown. If either is unknown, the picture is scaled to fit 32767 and
// the other side is rounded down: 100 × 32767 / 40000 = 81.9 gives 81, and 100 × 32767 / 70000 =
// 46.8 gives 46. The known 5000 in the last case is not used. With both known, each side is the
// smallest of its own size, the device size and the limit, so 90000×500 gives 32767×100.
TEST(Shrink, PicturesPastTheViewersLimit) {
  const std::array<int64_t, 2> unknown{0, 0};
  struct Case {
    int64_t w, h;
    std::array<int64_t, 2> device, want;
  } cases[] = {
      {32767, 100, {10, 10}, {32767, 100}},      // within the limit: kept whole
      {40000, 100, {400, 10}, {400, 10}},        // shown smaller: that size
      {40000, 100, {90000, 500}, {32767, 100}},  // never larger than itself nor the limit
      {40000, 100, unknown, {32767, 81}},        // unknown: the aspect kept
      {100, 70000, {0, 5000}, {46, 32767}},      // one side unknown: likewise
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureSize(c.w, c.h, c.device), c.want) << c.w << " x " << c.h;
  }

  // Clear pixels lend no colour; alpha averages.
  Pixels in(4, 1);
  // The first pair is opaque red beside fully clear blue. Colours are weighted by alpha, so the
  // red stays 255 with no blue mixed in, while alpha averages to 127.5 and rounds to 128. The
  // second pair has equal alphas of 100, so its colours average plainly: 10 and 30 give 20.
  const uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 0, 10, 20, 30, 100, 30, 40, 50, 100};
  std::copy(std::begin(px), std::end(px), in.rgba.begin());
  const Pixels out = Shrink(in, 2, 1);
  EXPECT_EQ(out.rgba, (std::vector<uint8_t>{255, 0, 0, 128, 20, 30, 40, 100}));
}

}  // namespace
}  // namespace tavry::pdfrender::image
