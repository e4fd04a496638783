// Page clips: names and blocks as tables; a clip of page 3 of an imported document stored in the
// capture vault and appended to its note; what is refused.
#include "tavry/service/capture/page_clip.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "appshell/window_test_util.h"
#include "base/crypto.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "tavry/config/app_config.h"
#include "tavry/service/capture/document_import.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;

// Page 0 stands for no known number: the name loses its "p0" and the link its label.
TEST(PageClipTest, NamesAndBlocks) {
  EXPECT_EQ(ClipName("Reports/Plan.svg", 3), "Plan p3 clip.png");
  EXPECT_EQ(ClipName("Reports/Plan.svg", 0), "Plan clip.png");
  EXPECT_EQ(ClipName("", 2), "Document p2 clip.png");
  const std::string ref =
      "tavry-asset:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.png";
  EXPECT_EQ(ClipBlock("Inbox.md", ref, "Reports/Plan", 3, "p-1"),
            "![](" + ref + ")\n\u2014 [[Reports/Plan#p-1|Plan, p. 3]]");
  // A path in the vault is rewritten relative to the note, so from Daily/ it gains "../"; the
  // tavry-asset reference above stays as it is.
  EXPECT_EQ(ClipBlock("Daily/2025-01-02.md", "assets/Plan clip.png", "Reports/Plan", 0, "p-1"),
            "![](../assets/Plan clip.png)\n\u2014 [[Reports/Plan#p-1]]");
}

class PageClipMethodTest : public testing::MethodTableTest {};

TEST_F(PageClipMethodTest, AClipOfPageThreeGoesToTheCaptureNote) {
  OpenWith({{"Inbox.md", "A paragraph.\n"}, {"Reports/Keep.md", "kept\n"}});
  // The capture vault is the open vault itself, so the document, the picture and the capture note
  // can all be checked in one place.
  UpdateAppConfig([&](AppConfig& c) {
    c.capture_vault = root_dir_;
    c.capture_target = "note";
    c.capture_note = "Inbox.md";
    return true;
  });
  std::vector<pagerender::testing::SamplePage> pages(3, {612, 792, ""});
  auto doc = ImportPdfNote(Svc(), Svc().Rt({1}), "Reports", "Plan.pdf",
                           pagerender::testing::SamplePdf(pages, "Plan"));
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  EXPECT_EQ(*doc, "Reports/Plan.svg");
  auto c = Svc().CoordinatorOf({1});
  std::vector<canvas::Element> shown;
  // ImportPdfNote returns before the pages are all there. The test needs the third page's id, so
  // it waits and keeps the list in shown.
  ASSERT_TRUE(appshell::testing::WaitFor([&] {
    auto got = reconcile::docimport::DocumentPages(*reconcile::VaultDocuments::Of(*c), *doc);
    if (got) shown = *got;
    return shown.size() == 3;
  }));

  // The explicit length keeps the zero bytes, at which a plain C string would end.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  const std::string b64 =
      base::Base64Encode({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
  // Index 2 is page 3, hence "p. 3" in the link and "p3" in the file name.
  Json r = Ok("ClipPage", {*doc, shown[2].id, b64});
  EXPECT_EQ(r, Json({{"vault", root_dir_}, {"rel", "Inbox.md"}, {"text", ""}}));
  const std::string text = Ok("ReadNote", {"Inbox.md"}).get<std::string>();
  EXPECT_TRUE(text.starts_with("A paragraph.\n\n![](tavry-asset:")) << text;
  EXPECT_TRUE(text.ends_with(".png)\n\u2014 [[Reports/Plan#" + shown[2].id + "|Plan, p. 3]]\n"))
      << text;
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "assets" / "Plan p3 clip.png"));

  // The pictures fail at different checks: blank, not base64, decoded but not PNG, and too long.
  // The last has 44,739,252 characters against a limit of 44,739,248, so it is refused by length
  // without being decoded.
  struct Bad {
    std::string picture, error;
  } bad[] = {
      {"  ", "nothing to clip"},
      {"not base64!", "the clip is not a PNG picture"},
      {base::Base64Encode({reinterpret_cast<const uint8_t*>("GIF89a....."), 11}),
       "the clip is not a PNG picture"},
      {std::string((kMaxClip + 2) / 3 * 4 + 8, 'A'), "the clip is not a PNG picture"},
  };
  for (const Bad& b : bad) {
    auto got = Call("ClipPage", {*doc, shown[2].id, b.picture});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), b.error);
  }
  // The picture is the good one from above, so the unknown page alone causes the failure.
  EXPECT_FALSE(Call("ClipPage", {*doc, "no-such-page", b64}).ok());
}

}  // namespace
}  // namespace tavry
