// A page whose picture is a high-throughput JPEG 2000 codestream: drawn whole, its samples those
// of the decoder, and listed as missing when the codestream is damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/picture_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using xref::testing::PdfBuilder;
using xref::testing::StreamBody;

// One page showing a 20 × 20 grey JPXDecode image over 200 × 200 points.
std::string PageOfImage(std::string_view codestream) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im 5 0 R >> >> >>");
  // An image fills the unit square, so this cm stretches it to 200 × 200 points with its lower
  // left corner at (100, 100).
  b.Obj(4, StreamBody("", "q 200 0 0 200 100 100 cm /Im Do Q"));
  // Width and Height must agree with the codestream's 20 × 20, as the test counts on 400 samples.
  b.Obj(5, StreamBody("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace "
                      "/DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                      codestream));
  return b.WithTable("/Root 1 0 R");
}

// A failure to open comes back as the conversion's own error, so callers check one result.
base::Result<Page> Convert(const std::string& pdf) {
  auto doc = OpenBytes(pdf);
  if (!doc.ok()) return doc.error();
  return (*doc)->Convert({}, 0);
}

// The first PNG the page's SVG embeds.
std::optional<testing::Picture> FirstPicture(const std::string& svg) {
  // The base64 text runs from the prefix to the quote that closes the attribute. No prefix, no
  // closing quote or bad base64 gives nullopt.
  const std::string prefix = "data:image/png;base64,";
  size_t at = svg.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  at += prefix.size();
  size_t end = svg.find('"', at);
  if (end == std::string::npos) return std::nullopt;
  auto png = base::FromBase64(std::string_view(svg).substr(at, end - at));
  if (!png) return std::nullopt;
  return testing::ReadPNG(
      std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

// The decoder's direct output serves as the reference, so the comparison covers the path from PDF
// stream to embedded PNG and not the codec's own accuracy. Without the shared fixtures the test is
// skipped, not failed.
TEST(HtImage, PageDrawsTheCodestreamOrListsItNotDrawn) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  auto bytes = base::ReadFile(std::string(shared) +
                              "/fixtures/jpeg2000/openjpeg-nonregression/htj2k/byte_causal.jhc");
  if (!bytes.ok()) GTEST_SKIP() << "fixture absent";
  std::string codestream(bytes->begin(), bytes->end());
  auto want =
      jpx::DecodeJ2K(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(codestream.data()),
                                              codestream.size()),
                     jpx::Limits{});
  ASSERT_TRUE(want.ok()) << want.error().Text();
  // With a single component, comps[0] is the whole picture.
  ASSERT_EQ(want->comps.size(), 1u);

  auto page = Convert(PageOfImage(codestream));
  ASSERT_TRUE(page.ok()) << page.error().Text();
  EXPECT_TRUE(page->complete);
  EXPECT_THAT(page->missing, IsEmpty());
  auto picture = FirstPicture(page->svg);
  ASSERT_TRUE(picture.has_value()) << page->svg;
  ASSERT_EQ(picture->w, 20);
  ASSERT_EQ(picture->h, 20);
  for (size_t i = 0; i < 400; ++i) {
    // The PNG is read as three bytes a pixel, so pixel i starts at 3·i: the last one, 399, at byte
    // 1197. The image is grey, so the first byte of each is compared.
    ASSERT_EQ(picture->rgb[3 * i], want->comps[0].data[i]) << "pixel " << i;
  }

  // The last code-block's segment-length byte inverted: the library refuses the block.
  std::string damaged = codestream;
  // Pins the fixture's size, because the offset below means the intended byte in this exact file
  // alone.
  ASSERT_EQ(damaged.size(), 568u);
  damaged[565] = static_cast<char>(damaged[565] ^ 0xFF);
  auto broken = Convert(PageOfImage(damaged));
  // Damage to one image does not fail the conversion: the page still comes back, with the loss
  // recorded in it.
  ASSERT_TRUE(broken.ok()) << broken.error().Text();
  // A damaged picture leaves the page short of it, as for every codec.
  EXPECT_FALSE(broken->complete);
  // ElementsAre with one matcher also demands that the list has exactly one entry.
  EXPECT_THAT(broken->missing, ElementsAre(StartsWith("image: not drawn: ")));
  EXPECT_THAT(broken->missing[0], HasSubstr("code block cannot be decoded"));
  // Nothing is embedded, not even the part that decoded before the bad block.
  EXPECT_FALSE(FirstPicture(broken->svg).has_value());
}

}  // namespace
}  // namespace tavry::pdfrender
