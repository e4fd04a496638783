#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pdfrender/image/codecs.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/image_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::image {
namespace {

using testing::EncodeJpeg;
using testing::Gradient;
using testing::ImageDoc;
using xref::testing::StreamBody;

ImageDoc JpegDoc(const std::string& keys, const std::string& jpeg,
                 std::vector<std::pair<uint32_t, std::string>> more = {}) {
  more.insert(more.begin(), {3, StreamBody(keys + " /Filter /DCTDecode", jpeg)});
  return ImageDoc(more);
}

TEST(ImageJpeg, PassesThroughOnlyWhenNothingWouldChange) {
  const std::string rgb = EncodeJpeg(Gradient(16, 8, 3), 16, 8, 3);
  const std::string base = "/Width 16 /Height 8 /BitsPerComponent 8";
  struct Case {
    std::string keys;
    bool passes;
  } cases[] = {
      {base + " /ColorSpace /DeviceRGB", true},
      {base + " /ColorSpace /DeviceRGB /SMask null", true},
      {base + " /ColorSpace /DeviceCMYK", false},
      {base + " /ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", false},
      {base + " /ColorSpace /DeviceRGB /SMask 4 0 R", false},
      {base + " /ColorSpace /DeviceRGB /Mask [0 10 0 10 0 10]", false},
  };
  for (const Case& c : cases) {
    ImageDoc doc =
        JpegDoc(c.keys, rgb, {{4, StreamBody("/Width 1 /Height 1 /BitsPerComponent 8", "\x80")}});
    Source src = doc.Src(3);
    src.skip_encode = true;  // a passed-through JPEG still gives its bytes
    auto r = Decode(*doc.file.file, src);
    ASSERT_TRUE(r.ok()) << c.keys << ": " << r.error().Text();
    EXPECT_EQ(r->mime, c.passes ? "image/jpeg" : "image/png") << c.keys;
    if (c.passes) {
      EXPECT_EQ(std::string(r->data.begin(), r->data.end()), rgb);
    }
  }
}

// Every sample within a few levels of what went in: the inks of CMYK and YCCK files with Adobe's
// marker come back as stored, not inverted (mutool and pdftoppm read them so too).
TEST(ImageJpeg, ComponentsAndAdobeMarker) {
  struct Case {
    int components;
    bool ycck;
  } cases[] = {{1, false}, {3, false}, {4, false}, {4, true}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = Gradient(32, 16, c.components);
    auto got = DecodeJPEG(EncodeJpeg(in, 32, 16, c.components, c.ycck), 32, 16);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    ASSERT_EQ(got->components, c.components);
    ASSERT_EQ(got->pix.size(), in.size());
    int worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(got->pix[i] - in[i]));
    EXPECT_LE(worst, 12) << c.components << " components, ycck " << c.ycck;
  }
}

TEST(ImageJpeg, SizesAgainstTheDictionary) {
  const std::vector<uint8_t> in = Gradient(4, 4, 1);
  const std::string small = EncodeJpeg(in, 4, 4, 1);
  // A smaller picture repeats its last column and row.
  auto grown = DecodeJPEG(small, 6, 6);
  ASSERT_TRUE(grown.ok());
  auto at = [](const JpegSamples& s, int w, int x, int y) { return s.pix[size_t(y * w + x)]; };
  auto exact = DecodeJPEG(small, 4, 4);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(at(*grown, 6, 5, 5), at(*exact, 4, 3, 3));
  EXPECT_EQ(at(*grown, 6, 5, 0), at(*exact, 4, 3, 0));
  // A larger one is cropped to the corner, up to four times the image's area.
  const std::string large = EncodeJpeg(Gradient(64, 32, 1), 64, 32, 1);
  auto cropped = DecodeJPEG(large, 40, 20);
  ASSERT_TRUE(cropped.ok()) << cropped.error().Text();
  auto whole = DecodeJPEG(large, 64, 32);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(at(*cropped, 40, 39, 19), at(*whole, 64, 39, 19));
  EXPECT_FALSE(DecodeJPEG(large, 30, 10).ok());

  // A header claiming 65,000 × 65,000 for a 10 × 10 image is refused before decoding.
  std::string bomb = small;
  size_t sof = bomb.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  bomb[sof + 5] = bomb[sof + 7] = char(0xFD);
  bomb[sof + 6] = bomb[sof + 8] = char(0xE8);
  auto refused = DecodeJPEG(bomb, 10, 10);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text().rfind("image: not drawn: jpeg: ", 0), 0u);

  auto broken = DecodeJPEG("not a jpeg", 10, 10);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().Text().rfind("image: not drawn: jpeg: ", 0), 0u);

  // Four components without Adobe's marker are refused.
  std::string cmyk = EncodeJpeg(Gradient(8, 8, 4), 8, 8, 4);
  size_t adobe = cmyk.find("Adobe");
  ASSERT_NE(adobe, std::string::npos);
  cmyk[adobe] = 'X';
  EXPECT_FALSE(DecodeJPEG(cmyk, 8, 8).ok());
}

// A JPEG is whole only from its start through its end marker; every shorter prefix is cut, and
// one cut inside its scan decodes with the loss named, one without only its end marker without.
TEST(ImageJpeg, CutShortIsFoundAndNamed) {
  for (int components : {1, 3}) {
    const std::string jpeg = EncodeJpeg(Gradient(24, 16, components), 24, 16, components);
    EXPECT_TRUE(JpegIsWhole(jpeg));
    EXPECT_TRUE(JpegIsWhole(jpeg + "trailing bytes"));
    for (size_t n = 0; n < jpeg.size(); ++n) {
      ASSERT_FALSE(JpegIsWhole(jpeg.substr(0, n))) << n;
    }
    auto whole = DecodeJPEG(jpeg, 24, 16);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->damage, "");
    // Without only its end marker nothing is lost.
    auto no_end = DecodeJPEG(jpeg.substr(0, jpeg.size() - 2), 24, 16);
    ASSERT_TRUE(no_end.ok());
    EXPECT_EQ(no_end->damage, "");
    EXPECT_EQ(no_end->pix, whole->pix);
    const size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    auto cut = DecodeJPEG(jpeg.substr(0, (scan + jpeg.size()) / 2), 24, 16);
    ASSERT_TRUE(cut.ok()) << cut.error().Text();
    EXPECT_EQ(cut->damage, "jpeg: Premature end of JPEG file");
  }
}

// Our samples equal djpeg's (libjpeg-turbo's own tool) for grey and RGB files.
TEST(ImageJpegOracle, SamplesEqualDjpeg) {
  if (!pdfrender::testing::HaveTool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  for (int components : {1, 3}) {
    const std::string jpeg = EncodeJpeg(Gradient(37, 23, components), 37, 23, components);
    const std::string path = pdfrender::testing::WriteTempFile("djpeg_in", jpeg);
    ASSERT_FALSE(path.empty());
    auto r = pdfrender::testing::RunCommand("djpeg -pnm " + path);
    std::remove(path.c_str());
    ASSERT_EQ(r.status, 0);
    // "P5\n37 23\n255\n" and the samples.
    size_t at = 0;
    for (int lines = 0; lines < 3; ++lines) at = r.out.find('\n', at) + 1;
    const std::string want = r.out.substr(at);
    auto got = DecodeJPEG(jpeg, 37, 23);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(got->pix.begin(), got->pix.end()), want) << components;
  }
}

// The fixtures decode or fail with a clear error: never a crash, never an empty success.
TEST(ImageJpegFixtures, DocumentsWithJpegs) {
  for (const char* sub : {"pdf/poppler-test/tests/jpeg.pdf", "pdf/qpdf-qtest/bad-jpeg.pdf"}) {
    const char* shared = std::getenv("TAVRY_SHARED");
    if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
    const std::string path = std::string(shared) + "/fixtures/" + sub;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) GTEST_SKIP() << path << " absent";
    std::string bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    auto file = xref::File::Open(bytes);
    ASSERT_TRUE(file.ok()) << sub;
    Images images(**file);
    int images_seen = 0;
    for (uint32_t num : (*file)->KnownNumbers()) {
      auto o = (*file)->Get({num, 0});
      if (!o.ok()) continue;
      auto [s, is_stream] = o->Stream();
      if (!is_stream || obj::Get(s->dict.get(), "Subtype").Name().first != "Image") continue;
      ++images_seen;
      Source src;
      src.dict = s->dict;
      src.stream = o->SharedStream();
      auto r = images.Decode(src);
      if (r.ok()) {
        EXPECT_FALSE(r->data.empty()) << sub << " object " << num;
      } else {
        EXPECT_FALSE(r.error().Text().empty());
      }
    }
    EXPECT_GT(images_seen, 0) << sub;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::image
