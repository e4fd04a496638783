// Pages whose pictures damaged data cuts short or leaves out: each such page counts as short of
// its content and names the picture in `missing`, whatever the codec; a sound picture does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfrender/image/image_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/peer_draw_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using xref::testing::Deflate;
using xref::testing::StreamBody;

// One byte per pixel, so a whole picture is 16 x 16 = 256 bytes.
const std::string kGray = "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8";
// One bit per pixel in Group 4 coding, which a negative K selects.
const std::string kFax =
    "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
    "/DecodeParms << /K -1 /Columns 16 >>";

std::string Image(const std::string& keys, const std::string& data) {
  return StreamBody("/Type /XObject /Subtype /Image " + keys, data);
}

// Raw samples as a string, ready to be a stream body: 16 x 8 with one component gives the 128
// bytes that the stored block below declares.
std::string Samples(int w, int h, int components) {
  const std::vector<uint8_t> g = image::testing::Gradient(w, h, components);
  return std::string(g.begin(), g.end());
}

// One page whose content is `content` over the image XObject /Im (object 5) and the further
// objects 6 and up.
std::string Page(const std::string& content, const std::string& im,
                 std::vector<std::string> more = {}) {
  // The main picture goes in front so that it becomes object 5, the number /Im refers to; a mask
  // passed in `more` then becomes object 6.
  more.insert(more.begin(), im);
  return testing::MadePage("<< /XObject << /Im 5 0 R >> >>", content, more);
}

// Scales the image's unit square to 64 by 64 units and draws it once.
std::string Drawn(const std::string& im, const std::vector<std::string>& more = {}) {
  return Page("q 64 0 0 64 0 0 cm /Im Do Q", im, more);
}

// Converts each damaged picture with images deferred and not, and expects the same single entry in
// `missing` both times. Sound counterparts follow, to show that the entries come from the damage
// and not from the codec or the mask.
TEST(DamagedImages, EachCodecLeavesThePageShortOfItsPicture) {
  const std::string jpeg =
      image::testing::EncodeJpeg(image::testing::Gradient(16, 16, 3), 16, 16, 3);
  const std::string deflated = Deflate(Samples(16, 16, 1));
  // A zlib stream of one stored block of 128 samples, then a block of the reserved type.
  const std::string corrupt =
      std::string("\x78\x01\x00\x80\x00\x7F\xFF", 7) + Samples(16, 8, 1) + "\x07";
  // Cut in the middle of the scan's data.
  const std::string cut_jpeg = jpeg.substr(0, (jpeg.find("\xFF\xDA") + jpeg.size()) / 2);
  std::string predicted;
  // Each row is a tag byte 2 (PNG "Up") and 16 differences from the row above, so row 3 decodes to
  // 0 + 1 + 2 + 3 = 6 throughout. Eight rows give 128 of the 256 samples. The deflate stream
  // itself is whole, so the shortage shows only after the predictor is undone.
  for (int row = 0; row < 8; ++row) predicted += '\x02' + std::string(16, char(row));
  // Drawn in the second half of the test; in the inline image case it merely fills object 5, which
  // that page's content never draws.
  const std::string sound = Image(kGray, Samples(16, 16, 1));
  struct Case {
    const char* name;
    std::string pdf;
    const char* missing;  // the start of the page's one entry
  };
  // The prefix tells a picture that is partly drawn from one that is not drawn at all. The short
  // ones fall below their need as follows: the inline 4 x 4 picture takes 16 bytes and its hex
  // gives 4; a 16 x 16 mask takes 2 bytes a row, 32 in all, so 4 bytes cover two rows and 2 bytes
  // cover one. The JBIG2 case cuts kGray before /BitsPerComponent.
  const Case cases[] = {
      {"JPEG cut short",
       Drawn(Image("/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                   "/DCTDecode",
                   cut_jpeg)),
       "image: drawn in part: jpeg: "},
      {"JPEG that is no JPEG", Drawn(Image(kGray + " /Filter /DCTDecode", "no picture in here")),
       "image: not drawn: jpeg: "},
      {"JPEG 2000 codestream of junk",
       Drawn(Image(kGray + " /Filter /JPXDecode", "\xFF\x4F\xFF\x51 and nothing after")),
       "image: not drawn: jpx: "},
      {"JBIG2 segments of junk",
       Drawn(Image(kGray.substr(0, kGray.find(" /Bits")) + " /Filter /JBIG2Decode",
                   std::string(20, '\x01'))),
       "image: not drawn: jbig2: "},
      {"CCITT codes that do not decode", Drawn(Image(kFax, std::string(8, '\0'))),
       "image: drawn in part: ccitt: damaged data"},
      {"Flate cut short",
       Drawn(Image(kGray + " /Filter /FlateDecode", deflated.substr(0, deflated.size() / 2))),
       "image: drawn in part: filter: unexpected end of the compressed data"},
      {"Flate corrupt midway", Drawn(Image(kGray + " /Filter /FlateDecode", corrupt)),
       "image: drawn in part: filter: corrupt deflate data"},
      {"predictor rows for half the image",
       Drawn(Image(kGray + " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 16 >>",
                   Deflate(predicted))),
       "image: drawn in part: data ends early"},
      {"inline image cut short",
       Page("q 64 0 0 64 0 0 cm BI /W 4 /H 4 /CS /G /BPC 8 /F /AHx ID 00ff00ff> EI Q", sound),
       "image: drawn in part: data ends early"},
      {"image mask cut short",
       Page("0 0 1 rg q 64 0 0 64 0 0 cm /Im Do Q",
            Image("/Width 16 /Height 16 /ImageMask true", std::string(4, '\x0F'))),
       "image: drawn in part: data ends early"},
      {"soft mask of damaged fax codes",
       Drawn(Image(kGray + " /SMask 6 0 R", Samples(16, 16, 1)),
             {Image(kFax, std::string(8, '\0'))}),
       "image: drawn in part: soft mask: ccitt: damaged data"},
      {"mask stream cut short",
       Drawn(Image(kGray + " /Mask 6 0 R", Samples(16, 16, 1)),
             {Image("/Width 16 /Height 16 /ImageMask true", std::string(2, '\x0F'))}),
       "image: drawn in part: mask: data ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = OpenBytes(c.pdf);
    // The file around the picture is sound, so opening it and converting the page must both
    // succeed; damage is reported on the page, not as an error.
    ASSERT_TRUE(doc.ok()) << doc.error().Text();
    // Deferring images must not hide or postpone the report of damage.
    for (bool deferred : {false, true}) {
      auto page = (*doc)->Convert({}, 0, {.defer_images = deferred});
      ASSERT_TRUE(page.ok()) << page.error().Text();
      EXPECT_FALSE(page->complete);
      // One matcher in ElementsAre demands exactly one entry, so a picture reported twice fails
      // too. Only the start is compared, which leaves the codec's own wording free.
      EXPECT_THAT(page->missing, ElementsAre(StartsWith(c.missing)));
      EXPECT_THAT(page->warnings, IsEmpty());
    }
  }

  // The same pictures whole: nothing is missing.
  for (const std::string& pdf :
       {Drawn(sound), Drawn(Image(kGray + " /Filter /FlateDecode", deflated)),
        Drawn(Image("/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                    "/DCTDecode",
                    jpeg)),
        Drawn(Image(kGray + " /Mask 6 0 R", Samples(16, 16, 1)),
              {Image("/Width 16 /Height 16 /ImageMask true", std::string(32, '\x0F'))})}) {
    // The mask in this list has all 32 of its bytes, where the damaged case had 2.
    auto doc = OpenBytes(pdf);
    ASSERT_TRUE(doc.ok());
    auto page = (*doc)->Convert({}, 0);
    ASSERT_TRUE(page.ok());
    EXPECT_TRUE(page->complete);
    EXPECT_THAT(page->missing, IsEmpty());
  }
}

}  // namespace
}  // namespace tavry::pdfrender
