/*
 * Checks the way back from a compact container: transform lists to matrices, a container to its
 * drawn images with placement, reference and blob, and one image to its encoded bytes. Cases sit
 * in tables that a loop runs through. The container tests go through ImagesOf, which packs an SVG
 * with its blobs and lists the images of the result. That result holds views into one static
 * string, so it must be read before the next call of ImagesOf.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "pdfrender/compact/compact.h"
#include "pdfrender/compact/compact_test_util.h"
#include "pdfrender/compact/transform.h"
#include "pdfrender/geom/geom.h"
#include "pdfrender/image/blob.h"

namespace tavry::pdfrender::compact {
namespace {

using Six = std::array<double, 6>;

TEST(Transform, Lists) {
  // The rows pin the order of items: "scale(2) translate(10)" moves by 10 and then doubles, giving
  // an offset of 20, while "translate(10 20) scale(2)" leaves the offset at 10, 20.
  struct Case {
    const char* text;
    Six want;
  } cases[] = {
      {"", {1, 0, 0, 1, 0, 0}},
      {" \n ", {1, 0, 0, 1, 0, 0}},
      {"translate(10 20) scale(2)", {2, 0, 0, 2, 10, 20}},
      {"translate(10,20),scale(2 3)", {2, 0, 0, 3, 10, 20}},
      {"scale(2) translate(10)", {2, 0, 0, 2, 20, 0}},
      {"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
      {"matrix(1 0 0 -1 0 1) matrix(2 0 0 2 0 0)", {2, 0, 0, -2, 0, 1}},
      {" matrix( 1e1 , +0 0 1 -.5 0 ) ", {10, 0, 0, 1, -0.5, 0}},
  };
  for (const Case& c : cases) {
    auto m = ParseTransform(c.text);
    ASSERT_TRUE(m.ok()) << c.text << ": " << m.error().Text();
    // The arrays compare their doubles with ==, so a -0 out of the multiplication equals the 0 of
    // the table; otherwise the result must be exact.
    EXPECT_EQ((Six{m->a, m->b, m->c, m->d, m->e, m->f}), c.want) << c.text;
  }
  // Translating by 10, 20 after scaling by 2 takes 1, 1 to 12, 22.
  auto m = ParseTransform("translate(10 20) scale(2)");
  geom::Point p = geom::Apply(*m, {1, 1});
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 22);

  // A parenthesis error quotes only the text still unread: in "scale(1) junk" the first item is
  // already consumed. A tab is no separator, so "1\t2" stays one field and fails as a number, and
  // 1e999 fails because it is beyond the range of a double.
  struct Bad {
    const char* text;
    const char* want;
  } bad[] = {
      {"rotate(90)", "quirnalt: transform rotate with 1 arguments"},
      {"skewX(1 2)", "quirnalt: transform skewX with 2 arguments"},
      {"translate()", "quirnalt: transform translate with 0 arguments"},
      {"matrix(1 2 3)", "quirnalt: transform matrix with 3 arguments"},
      {"scale(1) junk", "quirnalt: transform \"junk\""},
      {"scale)1(", "quirnalt: transform \"scale)1(\""},
      {"scale(1", "quirnalt: transform \"scale(1\""},
      {"scale(1\t2)", "quirnalt: number \"1\\t2\""},
      {"scale(x)", "quirnalt: number \"x\""},
      {"scale(1e999)", "quirnalt: number \"1e999\""},
  };
  for (const Bad& c : bad) {
    auto r = ParseTransform(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().Text(), c.want);
  }
}

base::Result<PageImages> ImagesOf(const std::string& svg, const std::vector<std::string>& blobs) {
  static std::string kept;  // the blob views point into it
  // Stored in the static before listing, since views into a local string would dangle once this
  // function returns.
  kept = Compact(svg, blobs);
  return CompactImages(kept);
}

// Images inside defs, clipPath, mask, pattern and symbol give no entry of their own, and a use
// gives one only after its definition has been read. The x and width of an image do not enter its
// transform.
TEST(CompactImages, FindsWhatIsDrawnAndWhere) {
  const std::vector<std::string> blobs = {"b0", "b1"};
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xl=\"http://www.w3.org/1999/xlink\" "
      "viewBox=\"0 0 612 792\"><g transform=\"translate(10 20)\">"
      "<image transform=\"scale(2)\" x=\"5\" width=\"9\" href=\"data:image/png;base64,AA==\"/>"
      "<use href=\"#i0\"/>"  // before its definition: not found
      "<defs><image id=\"i0\" href=\"wrong\" xl:href=\"quirnalt:image/+1\"/></defs>"
      "<use transform=\"matrix(1 0 0 -1 0 1)\" xl:href=\"#i0\"/>"
      "<clipPath><image href=\"quirnalt:image/0\"/></clipPath>"
      "<mask><use href=\"#i0\"/></mask><pattern><image href=\"x\"/></pattern>"
      "<symbol><g><image href=\"x\"/></g></symbol>"
      "<use href=\"i0\"/>"  // without "#" names the same id
      "</g><image href=\"quirnalt:image/2\"/><image href=\"quirnalt:image/-0\"/>"
      "<image href=\"quirnalt:image/0 \"/><image/></svg>";
  auto r = ImagesOf(svg, blobs);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->view_box.w, 612);
  EXPECT_EQ(r->view_box.h, 792);
  // A transform is the enclosing group's and the element's own combined: matrix(1 0 0 -1 0 1)
  // takes y to 1 - y and the group then adds 20, hence 21. The blob index may carry a sign, so
  // "+1" is b1 and "-0" is b0. Index 2 is past the two blobs and "0 " ends in a blank, so both
  // keep their reference but get no blob.
  struct Want {
    Six transform;
    std::string ref;
    std::string blob;  // "" for none
  } want[] = {
      {{2, 0, 0, 2, 10, 20}, "data:image/png;base64,AA==", ""},
      {{1, 0, 0, -1, 10, 21}, "quirnalt:image/+1", "b1"},
      {{1, 0, 0, 1, 10, 20}, "quirnalt:image/+1", "b1"},
      {{1, 0, 0, 1, 0, 0}, "quirnalt:image/2", ""},
      {{1, 0, 0, 1, 0, 0}, "quirnalt:image/-0", "b0"},
      {{1, 0, 0, 1, 0, 0}, "quirnalt:image/0 ", ""},
      {{1, 0, 0, 1, 0, 0}, "", ""},
  };
  // Has to end the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(r->images.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const PageImage& im = r->images[i];
    EXPECT_EQ(im.transform, want[i].transform) << i;
    // An image without href still has a reference, to an empty string, so the pointer can be
    // followed for the last row too.
    EXPECT_EQ(*im.ref, want[i].ref) << i;
    EXPECT_EQ(im.blob.value_or(""), want[i].blob) << i;
  }
  // Uses of one definition share its reference.
  EXPECT_EQ(r->images[1].ref, r->images[2].ref);
}

TEST(CompactImages, ViewBoxesAndErrors) {
  // A view box that is absent, too short or unreadable leaves the default box and is no error,
  // unlike a bad transform, which fails the whole listing.
  struct Box {
    const char* root;
    ViewBox want;
  } boxes[] = {
      {"<svg viewBox=\"1,2 3 4\">", {1, 2, 3, 4}}, {"<svg viewBox=\"1 2 3\">", {}},
      {"<svg viewBox=\"1 2 3 x\">", {}},           {"<svg>", {}},
      {"<x><svg viewBox=\"1 2 3 4\">", {}},  // only the root counts
  };
  for (const Box& b : boxes) {
    std::string svg = b.root;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // root is <x> and picks the closing tags to suit.
    svg += svg.rfind("<x>", 0) == 0 ? "</svg></x>" : "</svg>";
    auto r = ImagesOf(svg, {});
    ASSERT_TRUE(r.ok()) << b.root << ": " << r.error().Text();
    EXPECT_EQ((Six{r->view_box.x, r->view_box.y, r->view_box.w, r->view_box.h}),
              (Six{b.want.x, b.want.y, b.want.w, b.want.h}))
        << b.root;
  }
  // Only the start of the message is compared; what follows the prefix is not pinned.
  struct Bad {
    const char* svg;
    const char* want_prefix;
  } bad[] = {
      {"<svg><g transform=\"rotate(90)\"></g></svg>",
       "quirnalt: transform rotate with 1 arguments"},
      {"<svg></svg></svg>", "quirnalt: page images: XML syntax error"},
      {"<svg><image></svg>", "quirnalt: page images: XML syntax error"},
      {"<svg>", "quirnalt: page images: XML syntax error"},
  };
  for (const Bad& b : bad) {
    auto r = ImagesOf(b.svg, {});
    ASSERT_FALSE(r.ok()) << b.svg;
    EXPECT_EQ(r.error().Text().rfind(b.want_prefix, 0), 0u) << r.error().Text();
  }
  EXPECT_TRUE(CompactImages("not a container").error() == ErrNotCompact);
}

TEST(PageImage, Encoded) {
  const std::string blob = testing::StencilBlob(3);
  auto pic = image::DecodeBlob(blob, 0);
  ASSERT_TRUE(pic.ok());
  // With a blob set, the bytes come from decoding it and the reference does not matter: the same
  // reference without a blob fails below as no data URI.
  PageImage from_blob{.ref = std::make_shared<const std::string>("quirnalt:image/0"), .blob = blob};
  auto e = from_blob.Encoded();
  ASSERT_TRUE(e.ok()) << e.error().Text();
  EXPECT_EQ(e->first, "image/png");
  EXPECT_EQ(e->second, std::string(pic->data.begin(), pic->data.end()));
  // A blob that does not decode gives the blob's own error, not the one about the reference.
  from_blob.blob = "junk";
  EXPECT_EQ(from_blob.Encoded().error().Text().rfind("image: blob: ", 0), 0u);

  // The type is whatever stands before the marker, even nothing, and the data may be empty, hence
  // "|". "YWJ" is refused because its padding is absent.
  struct Case {
    const char* ref;
    std::string want;  // "mime|bytes" or the error
  } cases[] = {
      {"data:image/jpeg;base64,YWJj", "image/jpeg|abc"},
      {"data:;base64,", "|"},
      // Cut at the first marker, so the rest is not base64.
      {"data:a;base64,b;base64,YQ==", "quirnalt: page image: illegal base64 data"},
      {"quirnalt:image/0", "quirnalt: page image is not a data URI"},
      {"data:image/png,abc", "quirnalt: page image is not base64"},
      {"data:image/png;base64,YWJ", "quirnalt: page image: illegal base64 data"},
  };
  for (const Case& c : cases) {
    PageImage im{.ref = std::make_shared<const std::string>(c.ref), .blob = {}};
    auto r = im.Encoded();
    EXPECT_EQ(r.ok() ? r->first + "|" + r->second : r.error().Text(), c.want) << c.ref;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::compact
