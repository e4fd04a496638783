// Attachments through the method table: stored from the page's Base64, read back for display,
// and saved as copies through a stand-in for the save dialog.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/crypto.h"
#include "pagerender/pagerender.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/asset_use.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/vaultdir/state_seal.h"
#include "tavry/host/save_copy.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

std::string B64(std::string_view s) {
  return base::Base64Encode({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

class AssetMethodsTest : public MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    SetSaveCopyDialog([this](const appshell::DialogOptions& o) -> base::Result<std::string> {
      asked_ = o.suggested_name;
      return chosen_;
    });
  }
  void TearDown() override {
    SetSaveCopyDialog(nullptr);
    MethodTableTest::TearDown();
  }
  std::string Outside(const std::string& name) { return (root_ / name).string(); }
  std::string Read(const std::string& abs) {
    std::ifstream in(abs, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string asked_;
  std::string chosen_;  // what the dialog answers; "" is a cancel
};

// Thumbnails come as the JPEGs they are; a page picture asked for at a level that changes
// nothing answers only that, so the page keeps the picture it has.
TEST_F(AssetMethodsTest, ShownAtAReduceLevel) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  auto c = Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord;
  ASSERT_NE(c, nullptr);
  auto store = [&](const std::string& bytes, std::string_view media) {
    std::istringstream in(bytes);
    return "tavry-asset:" + base::Hex(c->assets().ImportAsset(in, std::string(media)).value());
  };
  const std::string thumb = store("\xff\xd8 jpeg", reconcile::kThumbMediaType);
  Json shown = Ok("ReadAssetRef", {thumb + ".jpg", 2});
  EXPECT_EQ(shown["mediaType"], "image/jpeg");
  EXPECT_EQ(shown["dataB64"], B64("\xff\xd8 jpeg"));

  pagerender::testing::SamplePage text;
  text.content = pagerender::testing::TextAt(72, 700, 12, "Total");
  auto doc = pagerender::OpenVector(pagerender::testing::SamplePdf({text}));
  ASSERT_TRUE(doc.ok());
  auto page = (*doc)->Page(base::Context{}, 0);
  ASSERT_TRUE(page.ok());
  const std::string flat = store(page->picture.bytes, reconcile::kPageMediaType);
  EXPECT_EQ(Ok("ReadAssetRef", {flat, 1}), (Json{{"sameAtEveryLevel", true}}));
  Json whole = Ok("ReadAssetRef", {flat, 0});
  EXPECT_EQ(whole["mediaType"], "image/svg+xml");
  EXPECT_FALSE(whole["dataB64"].get<std::string>().empty());
}

// An embedded PDF is shown a page at a time: the page count, the page's size, its picture and its
// text where it stands, whether the PDF is a stored attachment or a file among the attachments.
TEST_F(AssetMethodsTest, PagesOfAnEmbeddedPDF) {
  using pagerender::testing::TextAt;
  pagerender::testing::SamplePage first, second;
  first.content = TextAt(72, 700, 12, "Total due");
  second.width = 300;
  second.height = 400;
  second.content = TextAt(20, 380, 10, "Second page");
  const std::string pdf = pagerender::testing::SamplePdf({first, second});
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"},
                                    {"assets/Paper.pdf", pdf},
                                    {"Attachments/Scans/Leaflet.pdf", pdf}}));
  const std::string ref = Ok("SaveAsset", {"Paper.pdf", B64(pdf)}).get<std::string>();
  // A PDF another program filed elsewhere is found by the name the note embeds it under.
  const std::string elsewhere = Ok("FindAttachment", {"Plan.md", "Leaflet.pdf"}).get<std::string>();
  EXPECT_EQ(elsewhere, "Attachments/Scans/Leaflet.pdf");
  EXPECT_TRUE(Ok("FindAttachment", {"Plan.md", "Gone.pdf"}).is_null());
  for (const std::string& target : {std::string("assets/Paper.pdf"), ref, elsewhere}) {
    Json page = Ok("PDFPage", {target, 1, 0});
    EXPECT_EQ(page["pages"], 2) << target;
    EXPECT_EQ(page["page"], 1);
    EXPECT_EQ(page["width"], 300);
    EXPECT_EQ(page["height"], 400);
    EXPECT_EQ(page["svg"].get<std::string>().rfind("<svg", 0), 0u) << page["svg"];
    ASSERT_EQ(page["lines"].size(), 1u) << page["lines"].dump();
    const Json& line = page["lines"][0];
    EXPECT_EQ(line["t"], "Second page");
    // The line stands 20 points in and its top near 20 points from the page's top.
    EXPECT_NEAR(line["x"].get<double>(), 20, 1);
    EXPECT_NEAR(line["y"].get<double>() + line["h"].get<double>(), 22, 3);
  }
  EXPECT_EQ(Ok("PDFPage", {ref, 0, 2})["lines"][0]["t"], "Total due");
  const std::map<std::string, std::string> refused = {
      {"assets/Missing.pdf", "this file has not arrived on this device yet"},
      {"Plan.md", "not an asset path: Plan.md"},
      {"tavry-asset:" + std::string(64, 'a') + ".pdf",
       "this file has not arrived on this device yet"},
  };
  for (const auto& [target, text] : refused) {
    auto r = Call("PDFPage", {target, 0, 0});
    ASSERT_FALSE(r.ok()) << target;
    EXPECT_EQ(r.error().Text(), text);
  }
  auto past = Call("PDFPage", {ref, 2, 0});
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().Text(), "this PDF has no page 3");
  auto notPdf = Call("PDFPage", {Ok("SaveAsset", {"a.txt", B64("plain text")}), 0, 0});
  EXPECT_FALSE(notPdf.ok());
}

// Prefetch brings what recently opened notes show, and eviction lets go of what went unused
// longest: opening a note counts for the note and for the attachments it shows.
TEST_F(AssetMethodsTest, OpeningANoteRecordsItAndWhatItShowsAsUsed) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const std::string ref = Ok("SaveAsset", {"cat.png", B64("cat")}).get<std::string>();
  Ok("SaveNote", {"Plan.md", "# Plan\n\n![cat](" + ref + ")\n"});
  const Json doc = Ok("OpenDoc", {"Plan.md"});
  ASSERT_FALSE(doc["handle"].get<std::string>().empty());
  Restart();

  const std::string cfg = root_dir_ + "/.tavry";
  reconcile::StateSeal seal(cfg);
  auto use = reconcile::AssetUse::Load(cfg, &seal);
  EXPECT_EQ(use->NotesOpenedSince(0).size(), 1u);
  EXPECT_GT(use->AssetUsedAt(*reconcile::AssetRefOf(ref)), 0);
}

TEST_F(AssetMethodsTest, StoredReadBackAndSavedAsCopies) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\1\2", 11);

  // With a coordinator the answer is a reference with the name's extension as written, and a
  // plain-files vault also keeps the file under "assets".
  std::string ref = Ok("SaveAsset", {"Photo.PNG", B64(png)}).get<std::string>();
  ASSERT_TRUE(ref.starts_with("tavry-asset:")) << ref;
  EXPECT_EQ(ref.size(), 12u + 64 + 4);
  EXPECT_TRUE(ref.ends_with(".PNG")) << ref;
  EXPECT_EQ(Read(root_dir_ + "/assets/Photo.PNG"), png);
  std::string bare = Ok("SaveAsset", {"README", B64("plain")}).get<std::string>();
  EXPECT_EQ(bare.size(), 12u + 64) << "a name without an extension gives a bare reference";

  Json shown = Ok("ReadAssetRef", {ref, 0});
  EXPECT_EQ(shown["mediaType"], "image/png");
  EXPECT_EQ(shown["dataB64"], B64(png));
  EXPECT_FALSE(shown.contains("sameAtEveryLevel"));

  // Copies: the dialog suggests the name, a cancel answers "", a choice gets the bytes.
  chosen_ = "";
  EXPECT_EQ(Ok("SaveAssetRefAs", {ref, "photo.png"}), "");
  EXPECT_EQ(asked_, "photo.png");
  chosen_ = Outside("copy-of-ref.png");
  EXPECT_EQ(Ok("SaveAssetRefAs", {ref, "photo.png"}), chosen_);
  EXPECT_EQ(Read(chosen_), png);
  chosen_ = Outside("copy-of-file.png");
  EXPECT_EQ(Ok("SaveAssetAs", {"assets/Photo.PNG"}), chosen_);
  EXPECT_EQ(asked_, "Photo.PNG");
  EXPECT_EQ(Read(chosen_), png);
}

TEST_F(AssetMethodsTest, WithoutHistoryTheFileIsTheAttachment) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Plan.md", "# Plan\n"}}));
  EXPECT_EQ(Ok("SaveAsset", {"scan.pdf", B64("one")}), "assets/scan.pdf");
  EXPECT_EQ(Ok("SaveAsset", {"scan.pdf", B64("two")}), "assets/scan 2.pdf");
  EXPECT_EQ(Read(root_dir_ + "/assets/scan 2.pdf"), "two");
  for (const char* method : {"ReadAssetRef", "SaveAssetRefAs"}) {
    auto r = Call(method, {"tavry-asset:" + std::string(64, 'a'), "x"});
    ASSERT_FALSE(r.ok()) << method;
    EXPECT_EQ(r.error().Text(), "device sync is not available") << method;
  }
}

TEST_F(AssetMethodsTest, Refusals) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const std::string unknown = "tavry-asset:" + std::string(64, 'a') + ".png";
  struct Case {
    const char* method;
    Json args;
    std::string error;
  } cases[] = {
      {"SaveAsset", {"a.png", "not base64!"}, "decoding asset \"a.png\": illegal base64 data"},
      {"ReadAssetRef", {"tavry-asset:12", 0}, "not an asset reference: \"tavry-asset:12\""},
      {"ReadAssetRef", {unknown, 0}, "this file has not arrived on this device yet"},
      {"SaveAssetRefAs", {"assets/a.png", "a.png"}, "not an asset reference: \"assets/a.png\""},
      {"SaveAssetRefAs", {unknown, "a.png"}, "this file has not arrived on this device yet"},
      {"SaveAssetAs", {"Plan.md"}, "not an asset path: Plan.md"},
      {"SaveAssetAs", {"assets/gone.png"}, "this file has not arrived on this device yet"},
  };
  for (const Case& c : cases) {
    auto r = Call(c.method, c.args);
    ASSERT_FALSE(r.ok()) << c.method << " " << c.error;
    EXPECT_EQ(r.error().Text(), c.error) << c.method;
  }
  EXPECT_FALSE(fs::exists(root_dir_ + "/assets")) << "nothing was written";
}

// An attachment path that is a link to a note inside the vault passes every check of where it
// leads; the copy and the PDF read still follow no link, so the note's text never leaves.
TEST_F(AssetMethodsTest, AttachmentLinksAreNeverFollowed) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Plan.md", "# Plan\n"}}));
  fs::create_directories(root_dir_ + "/assets");
  fs::create_symlink("../Plan.md", root_dir_ + "/assets/pic.png");
  fs::create_symlink("../Plan.md", root_dir_ + "/assets/doc.pdf");
  chosen_ = Outside("copy.png");
  for (const auto& [method, path] :
       {std::pair{"SaveAssetAs", "assets/pic.png"}, std::pair{"PDFPage", "assets/doc.pdf"}}) {
    auto r = Call(method, {path, 0, 0});
    ASSERT_FALSE(r.ok()) << method;
    EXPECT_EQ(r.error().Text(), std::string("path escapes vault: ") + path) << method;
  }
  EXPECT_FALSE(fs::exists(chosen_));
}

// The page's fetch reaches nothing on this computer: the capture endpoint's port among them.
TEST_F(AssetMethodsTest, RemotePicturesFromThisComputerAreRefused) {
  OpenWith({});
  for (const char* address :
       {"http://127.0.0.1:28741/pair", "http://localhost/a.png", "http://169.254.169.254/latest"}) {
    auto got = Call("FetchRemoteImage", Json::array({address}));
    ASSERT_FALSE(got.ok()) << address;
    EXPECT_EQ(got.error().Text(), "the address is on this computer or its local network");
  }
  auto words = Call("FetchRemoteImage", Json::array({"ftp://example.com/a.png"}));
  ASSERT_FALSE(words.ok());
  EXPECT_EQ(words.error().Text(), "not a web address: \"ftp://example.com/a.png\"");
}

}  // namespace
}  // namespace tavry
