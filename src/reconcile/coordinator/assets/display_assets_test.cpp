// Attachments opened for display over a real vault: thumbnails, other files, and page pictures
// converted from small PDFs by the renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "base/fs.h"
#include "pagerender/pagerender.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

using pagerender::testing::SamplePage;

// A failed read ends the loop just as the end of the data does, so an error shows up in the tests
// as text that is too short.
std::string ReadAll(DisplayReader& reader) {
  std::string out;
  uint8_t buf[4096];
  for (;;) {
    auto n = reader.Read(buf, sizeof buf);
    if (!n.ok() || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
}

// The compact page picture of the PDF's first page.
std::string PagePicture(const std::string& pdf) {
  // A PDF that does not open or convert gives an empty string, which a test has to check for
  // itself if it wants a clear failure.
  auto doc = pagerender::OpenVector(pdf);
  if (!doc.ok()) return "";
  auto page = (*doc)->Page(base::Context{}, 0);
  return page.ok() ? page->picture.bytes : "";
}

class DisplayAssets : public ::testing::Test {
 protected:
  void SetUp() override { c_ = OpenSettled(dir_); }
  vsync::AssetRef Stored(const std::string& bytes, std::string_view media) {
    std::istringstream in(bytes);
    return c_->assets().ImportAsset(in, std::string(media)).value();
  }
  // Declared before c_, so that the coordinator is destroyed while its folder object still exists.
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

// Only page pictures have levels. For the two kinds here each level, in range or not, gives the
// stored bytes, and only the thumbnail's media type is changed on the way out.
TEST_F(DisplayAssets, ThumbnailsAsJpegOtherFilesAsStored) {
  const vsync::AssetRef thumb = Stored("\xff\xd8 jpeg bytes", kThumbMediaType);
  const vsync::AssetRef png = Stored("\x89PNG bytes", "image/png");
  for (int64_t level : {-1, 0, 1, 7}) {
    auto t = c_->assets().OpenAssetForDisplay(level, thumb);
    ASSERT_TRUE(t.ok()) << t.error().Text();
    EXPECT_EQ(t->media_type, "image/jpeg");
    // Two marker bytes and the 11 characters of " jpeg bytes" make 13.
    EXPECT_EQ(t->size, 13);
    EXPECT_EQ(ReadAll(t->reader), "\xff\xd8 jpeg bytes");
    auto p = c_->assets().OpenAssetForDisplay(level, png);
    ASSERT_TRUE(p.ok()) << p.error().Text();
    EXPECT_EQ(p->media_type, "image/png");
    EXPECT_EQ(ReadAll(p->reader), "\x89PNG bytes");
  }
  // A digest that no import here produced fails when the attachment is opened, before its media
  // type matters.
  vsync::AssetRef absent{};
  absent.fill(7);
  EXPECT_FALSE(c_->assets().OpenAssetForDisplay(0, absent).ok());
}

TEST_F(DisplayAssets, PagePicturesExpandAtTheirLevels) {
  SamplePage text;
  text.content = pagerender::testing::TextAt(72, 700, 12, "Total");
  const std::string flat = PagePicture(pagerender::testing::SamplePdf({text}));
  ASSERT_FALSE(flat.empty());
  const vsync::AssetRef ref = Stored(flat, kPageMediaType);

  auto zero = c_->assets().OpenAssetForDisplay(0, ref);
  ASSERT_TRUE(zero.ok()) << zero.error().Text();
  EXPECT_EQ(zero->media_type, "image/svg+xml");
  const std::string svg = ReadAll(zero->reader);
  // The reported size has to be that of the expanded SVG, not of the compact bytes in the store.
  EXPECT_EQ(static_cast<int64_t>(svg.size()), zero->size);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  auto below = c_->assets().OpenAssetForDisplay(-1, ref);
  ASSERT_TRUE(below.ok());
  EXPECT_EQ(ReadAll(below->reader), svg);
  // Nothing on the page has a lower resolution to give.
  for (int64_t level : {1, 7}) {
    // Level 7 is clamped to 2, so both rounds get past the level 0 shortcut and ask whether the
    // page can be reduced.
    auto reduced = c_->assets().OpenAssetForDisplay(level, ref);
    ASSERT_FALSE(reduced.ok()) << level;
    EXPECT_TRUE(base::Is(reduced.error(), ErrSameAtEveryLevel)) << reduced.error().Text();
  }

  // The rest needs a real JPEG 2000 picture. Without it the test is reported as skipped, though
  // the checks above have run.
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "no shared fixtures folder";
  auto jp2 = base::ReadFile(std::string(shared) +
                            "/fixtures/jpeg2000/serenity-test-inputs/"
                            "kakadu-lossless-rgb-u8-prog1-layers1-res6-mct.jp2");
  if (!jp2.ok()) GTEST_SKIP() << "the JPEG 2000 fixtures are not here";
  SamplePage picture;
  picture.image = *jp2;
  // JPXDecode is the PDF filter for JPEG 2000 data, so the file's bytes go into the PDF as they
  // are.
  picture.image_keys = "/Width 119 /Height 101 /Filter /JPXDecode";
  picture.content = pagerender::testing::FullPageImage(picture);
  const vsync::AssetRef photo =
      Stored(PagePicture(pagerender::testing::SamplePdf({picture})), kPageMediaType);
  // Filled in the order of the loop: index 2 is level 2 and index 3 is level 7. Level 1 has only
  // to open as SVG, and its size is not compared.
  std::vector<int64_t> sizes;
  for (int64_t level : {0, 1, 2, 7}) {
    auto shown = c_->assets().OpenAssetForDisplay(level, photo);
    ASSERT_TRUE(shown.ok()) << level << ": " << shown.error().Text();
    EXPECT_EQ(shown->media_type, "image/svg+xml");
    sizes.push_back(shown->size);
  }
  EXPECT_GT(sizes[0], sizes[2]);  // fewer pixels at level 2
  EXPECT_EQ(sizes[2], sizes[3]);  // 7 is 2
}

// The second round shows that a failed expansion leaves nothing behind that would turn the next
// opening into a success or another error.
TEST_F(DisplayAssets, ADamagedPagePictureIsAClearErrorEachTime) {
  const vsync::AssetRef ref = Stored("not a compact page", kPageMediaType);
  for (int i = 0; i < 2; ++i) {
    auto shown = c_->assets().OpenAssetForDisplay(0, ref);
    ASSERT_FALSE(shown.ok());
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the page's short digest.
    EXPECT_EQ(
        shown.error().Text().rfind("reconcile: expand page " + vsync::ShortHex(ref) + ": ", 0), 0u)
        << shown.error().Text();
    EXPECT_TRUE(base::Is(shown.error(), pagerender::ErrNotCompactPicture));
  }
  // Its level 1 is asked of the memo first: bytes that are no page cannot be reduced.
  EXPECT_TRUE(base::Is(c_->assets().OpenAssetForDisplay(1, ref).error(), ErrSameAtEveryLevel));
}

}  // namespace
}  // namespace tavry::reconcile
