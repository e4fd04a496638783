// End to end on the service: a note's picture, or the scanned page of an imported document, holds
// a word no note's text has; the vault's OCR loop fetches the text model from the dev node, reads
// the picture in the background, and the full-text search finds the note by that word.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/crypto.h"
#include "base/sha256.h"
#include "ocr/onnxocr/rendered_test_util.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/host/device_load.h"
#include "tavry/host/model_node_test_util.h"
#include "tavry/host/ocr_models.h"
#include "tavry/host/ocr_opener_test_util.h"
#include "tavry/host/test_models_test_util.h"
#include "tavry/host/vault_ocr.h"
#include "tavry/service/capture/document_import.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;

#if defined(TAVRY_OCR_TEST_MODELS) && defined(TAVRY_ONNXRUNTIME_LIB)

// Waits of a twentieth of a second whatever was asked, so that the loop's first look and its
// rounds come at once; the time itself is the system's.
class QuickClock final : public WaitClock {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  bool Wait(std::stop_token stop, Clock::duration) override {
    ++waits_;
    return base::SleepCtx(stop, std::chrono::milliseconds(50));
  }
  int waits() const { return waits_.load(); }

 private:
  std::atomic<int> waits_{0};
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class PictureSearchTest : public testing::MethodTableTest {
 protected:
  void TearDown() override {
    SetOcrOpener(nullptr);
    testing::MethodTableTest::TearDown();
  }

  // A photographed page: pictures of a few kilobytes are taken for icons and never read. The
  // word on a line of its own: the test models' recogniser may drop a space between words.
  auto Sign() {
    return ocr::onnxocr::testing::RenderPage(Folder("render"), "sign",
                                             {.lines = {"Zanzibar", "harbour in 1907"},
                                              .points = 18,
                                              .dpi = 300,
                                              .page_width = 4,
                                              .page_height = 3,
                                              .noise = 0.4});
  }

  // Whether a round read one picture, within two minutes. Searching holds the reading back, so
  // the tests search only once a round read the picture.
  bool WaitRead() {
    auto read = [&] {
      for (const testing::EventLog::Event& e : events_.All()) {
        if (e.name == kOcrProgressEvent && e.args.size() == 1 && e.args[0]["done"] == 1) {
          return true;
        }
      }
      return false;
    };
    for (int i = 0; i < 2400 && !read(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read();
  }

  // The loop on the text model of the test model table its dev node serves, opened by the
  // program's own opener; false when the table has none.
  bool ServeTheTableModel(testing::ServedModels& served) {
    if (!served.Serves(kOcrModelName)) return false;
    const ModelCatalogue models = served.catalogue;
    Svc().passes().SetOcrPass(OcrPass(Svc(), clock_, [models](const base::Context& ctx) {
      return OpenOcrModel(
          ctx, models.Named(kOcrModelName), [](const std::string&, const Json&) {},
          models.ort_library);
    }));
    AllowOcr();
    return true;
  }

  testing::SavedEnv env_{{"TAVRY_CLOUD_ADDR", "TAVRY_CLOUD_CA", "XDG_CACHE_HOME"}};
  QuickClock clock_;
};

TEST_F(PictureSearchTest, AWordOnlyInAPictureIsFoundOnceTheBackgroundReadsIt) {
  setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  auto picture = Sign();
  ASSERT_TRUE(picture.has_value());
  ASSERT_GT(std::filesystem::file_size(picture->jpeg_path), 30'720u);

  // The dev node serves the real models as the table's text model.
  wsconn::TestPki pki;
  const std::string served = pki.dir + "/served/" + kOcrModelName;
  std::filesystem::create_directories(served);
  modelfetch::Spec spec{kOcrModelName, {}};
  for (const char* file : {"det.ort", "rec.ort"}) {
    const std::string bytes = FileBytes(std::string(TAVRY_OCR_TEST_MODELS) + "/" + file);
    std::ofstream(served + "/" + file, std::ios::binary) << bytes;
    spec.files.push_back(
        {file, base::Hex(base::Sha256Of(base::Bytes(bytes))), int64_t(bytes.size())});
  }
  std::string port;
  auto node = testing::StartModelNode(pki, pki.dir + "/served", port);
  ASSERT_NE(node, nullptr);
  SetOcrOpener(testing::OcrOpenerOn(TAVRY_ONNXRUNTIME_LIB));
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Trip/Pics.md", "# Trip\n\n![a](../assets/a.jpg)\n"},
                                    {"assets/a.jpg", FileBytes(picture->jpeg_path)}}));
  auto c = Svc().Rt({1})->Coordinator();
  auto imported = c->assets().ImportNoteAssets("Trip/Pics.md");
  ASSERT_TRUE(imported.error.ok()) << imported.error.error().Text();
  ASSERT_TRUE(reconcile::Eventually([&] {
    Inside(*c).engine().Drain();
    auto refs = c->notes().NoteRefText("Trip/Pics.md");
    return refs && refs->find("tavry-asset:") != std::string::npos;
  }));
  EXPECT_EQ(Ok("Search", {"Zanzibar"})["results"].size(), 0u);

  // The loop starts once the picture waits, so its first look counts it though nothing has
  // changed since the vault opened.
  Svc().passes().SetOcrPass(OcrPass(Svc(), clock_, [spec](const base::Context& ctx) {
    return OpenOcrModel(ctx, spec, [](const std::string&, const Json&) {});
  }));
  AllowOcr();
  Svc().passes().ApplyDeviceLoad();

  ASSERT_TRUE(WaitRead());
  EXPECT_TRUE(reconcile::Eventually([&] {
    Json found = Ok("Search", {"Zanzibar"});
    return found["results"].size() == 1 && found["results"][0]["relPath"] == "Trip/Pics.md";
  })) << "the picture reads "
      << c->pictures().NoteImageText("Trip/Pics.md").value_or("nothing");
  EXPECT_EQ(node->models()->Requests("/models/ppocr-v5-latin/rec.ort").gets, 1u);
}

// As the program meets it: the text model comes from the test model table its dev node serves,
// opened by the program's own opener, and the loop runs from the vault's opening, so its first
// look comes before the vault has taken in the picture its note embeds. Taking it in (the
// attachment tick's work) is a change made on this device, which must send the loop counting
// again.
TEST_F(PictureSearchTest, APictureTakenInAfterAQuietLookIsReadWithTheServedModel) {
  testing::ServedModels served((root_ / "cache").string());
  if (!ServeTheTableModel(served)) GTEST_SKIP() << "the test model table has no text model";
  auto picture = Sign();
  ASSERT_TRUE(picture.has_value());
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Trip/Pics.md", "# Trip\n\n![a](../assets/a.jpg)\n"},
                                    {"assets/a.jpg", FileBytes(picture->jpeg_path)}}));
  // The loop waits before each look: after a few waits it has looked and found nothing waiting.
  ASSERT_TRUE(reconcile::Eventually([&] { return clock_.waits() >= 4; }));
  auto c = Svc().Rt({1})->Coordinator();
  ASSERT_TRUE(c->assets().ImportNoteAssets("Trip/Pics.md").error.ok());

  ASSERT_TRUE(WaitRead()) << "the picture was never read";
  EXPECT_TRUE(reconcile::Eventually([&] {
    Json found = Ok("Search", {"Zanzibar"});
    return found["results"].size() == 1 && found["results"][0]["relPath"] == "Trip/Pics.md";
  }));
  EXPECT_EQ(served.node().models()->Requests("/models/ppocr-v5-latin/det.ort").gets, 1u);
  Svc().Shutdown();  // before the node and the environment go
}

// A PDF of one page that is nothing but a photographed page, imported from outside the vault as
// a document note: its page is a scan, read in the background, and search finds the note by the
// word on it.
TEST_F(PictureSearchTest, AWordOnlyOnTheScanOfAnImportedDocumentIsFound) {
  testing::ServedModels served((root_ / "cache").string());
  if (!ServeTheTableModel(served)) GTEST_SKIP() << "the test model table has no text model";
  auto picture = Sign();
  ASSERT_TRUE(picture.has_value());
  pagerender::testing::SamplePage page{4 * 72,
                                       3 * 72,
                                       "",
                                       0,
                                       FileBytes(picture->jpeg_path),
                                       fmt::format("/Width {} /Height {} /ColorSpace /DeviceGray "
                                                   "/BitsPerComponent 8 /Filter /DCTDecode",
                                                   picture->width, picture->height)};
  page.content = pagerender::testing::FullPageImage(page);
  const std::string pdf = Folder("outside") + "/Harbour.pdf";
  std::ofstream(pdf, std::ios::binary) << pagerender::testing::SamplePdf({page});
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  OfferFile(pdf);
  const Json note = Ok("ImportDocument", {"", pdf});
  ASSERT_TRUE(note.is_string());

  ASSERT_TRUE(WaitRead()) << "the scanned page was never read";
  EXPECT_TRUE(reconcile::Eventually([&] {
    Json found = Ok("Search", {"Zanzibar"});
    return found["results"].size() == 1 && found["results"][0]["relPath"] == note;
  }));
  Svc().Shutdown();  // before the node and the environment go
}

#endif

}  // namespace
}  // namespace tavry
