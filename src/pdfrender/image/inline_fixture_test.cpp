// The inline images of the abbreviation fixtures decode as pdfimages draws them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdfrender/content/content.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/image_test_util.h"

namespace tavry::pdfrender::image {
namespace {

// Follows Root, Pages and the first entry of Kids, which it takes to be a page without looking at
// its Type. Returns null when Kids is missing or empty.
const obj::Dict* FirstPage(const xref::File& f) {
  const obj::Dict* pages =
      f.Resolve(obj::Get(f.Resolve(obj::Get(f.Trailer(), "Root")).Dict().first, "Pages"))
          .Dict()
          .first;
  auto [kids, ok] = f.Resolve(obj::Get(pages, "Kids")).Array();
  return ok && !kids.empty() ? f.Resolve(kids[0]).Dict().first : nullptr;
}

// The decoded bytes of page 1's content streams, in order.
std::string FirstPageContent(const xref::File& f) {
  const obj::Object contents = f.Resolve(obj::Get(FirstPage(f), "Contents"));
  std::vector<obj::Object> parts;
  // Contents may be a single stream or an array of them; both end up as one list.
  if (auto [a, is_array] = contents.Array(); is_array) {
    for (const obj::Object& o : a) parts.push_back(f.Resolve(o));
  } else {
    parts.push_back(contents);
  }
  std::string out;
  for (const obj::Object& p : parts) {
    // The newline keeps the last token of one stream from running into the first of the next.
    if (auto [s, is_stream] = p.Stream(); is_stream) out += f.Decode(*s).bytes + "\n";
  }
  return out;
}

// Pairs the nth BI operator in page 1's content with the nth picture from pdfimages, so both must
// list the images in the same order.
TEST(ImageInlineFixtures, AbbreviationsDecodeAsPdfimagesDraws) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  for (const char* sub :
       {"pdf/safedocs/Inline Image Abbreviations/InlineAbbreviations.pdf",
        "pdf/pdf-differences/Inline-Image-Abbreviations/InlineAbbreviations.pdf"}) {
    SCOPED_TRACE(sub);
    const std::string path = std::string(shared) + "/fixtures/" + sub;
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << path << " absent";
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto theirs = testing::PdfImages(path);
    if (!theirs) GTEST_SKIP() << "pdfimages or python3-pil is missing";
    auto file = xref::File::Open(bytes);
    ASSERT_TRUE(file.ok());
    Images images(**file);
    const std::string content = FirstPageContent(**file);
    content::Scanner scan(content);
    size_t n = 0;
    for (auto next = scan.Next(); next.first != content::Op::kEOF; next = scan.Next()) {
      if (next.first != content::Op::kBI) continue;
      Source src;
      src.dict = scan.Inline().dict;
      src.raw = std::string(scan.Inline().data);
      // An inline image can name a colour space defined in the page's resources, so the decoder
      // needs them alongside the dictionary.
      src.resources = (*file)->Resolve(obj::Get(FirstPage(**file), "Resources")).Dict().first;
      auto ours = testing::PixelsOf(images.Decode(src));
      // Stops before indexing past the reference list if the scanner finds more images than
      // pdfimages did.
      ASSERT_LT(n, theirs->size());
      ASSERT_TRUE(ours.has_value()) << "inline image " << n;
      // One image names a calibrated space from the page's resources, which each converts
      // through its own colour engine: a few levels apart.
      const std::vector<uint8_t> rgb = testing::RgbOf(*ours);
      ASSERT_EQ(rgb.size(), (*theirs)[n].rgb.size()) << "inline image " << n;
      for (size_t i = 0; i < rgb.size(); ++i) {
        // The bytes are promoted to int before subtracting, so 10 against 13 gives -3 and passes
        // as 3, while a difference of 5 fails.
        ASSERT_LE(std::abs(rgb[i] - (*theirs)[n].rgb[i]), 4)
            << "inline image " << n << " sample " << i;
      }
      ++n;
    }
    // Catches the opposite case from the check inside the loop: images that pdfimages extracted
    // but the scanner never reached.
    EXPECT_EQ(n, theirs->size());
  }
}

}  // namespace
}  // namespace tavry::pdfrender::image
