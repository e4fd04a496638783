// The attachment panel's methods over a real vault, each with its coordinator and without one;
// the thumbnail's bound; an embedded PDF opened twice; the policy set while the vault opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/crypto.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;

// Method arguments travel as JSON, so raw bytes are passed as Base64 text. The cast lets the
// encoder read the string's own storage, zero bytes included.
std::string B64(const std::string& bytes) {
  return base::Base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The explicit length is needed because the literal holds zero bytes: built from a plain C string
// it would end at the first one, after 8 bytes. The AssetInfo check below counts on all 33.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);

// One page with one line of text, which is why PDFDetails is expected to answer one page below.
std::string Pdf() {
  return pagerender::testing::SamplePdf(
      {{612, 792, pagerender::testing::TextAt(72, 700, 12, "page one")}});
}

class AttachmentMethodsTest : public testing::MethodTableTest {
 protected:
  // Calls a method that has to fail and gives back its error text. A call that succeeds records a
  // test failure and yields an empty string, so the test goes on and error() is not read from a
  // good result.
  std::string ErrorOf(const std::string& method, Json args) {
    auto r = Call(method, std::move(args));
    EXPECT_FALSE(r.ok()) << method;
    return r.ok() ? "" : r.error().Text();
  }
  // The whiteboards of the vault.
  std::vector<std::string> Boards() {
    // Counts the files on disk instead of asking the service, so a second import that left another
    // board behind would show up here.
    std::vector<std::string> boards;
    for (const auto& e : fs::recursive_directory_iterator(root_dir_)) {
      // Paths are taken relative to the vault, with which both the folder prefixes below and the
      // method answers can be compared.
      const std::string rel = fs::relative(e.path(), root_dir_).string();
      // Page pictures stand among the attachments as files of their own.
      if (e.path().extension() == ".svg" && !rel.starts_with(".tavry") &&
          !rel.starts_with("assets/")) {
        boards.push_back(rel);
      }
    }
    // Directory iteration has no fixed order; sorting gives the failure output a stable one.
    std::sort(boards.begin(), boards.end());
    return boards;
  }
  // Waits for the import of the document at `path` to report its end.
  bool Finished(const std::string& path) {
    // Progress of another document, or a report for this one that is not yet the last, does not
    // match and the wait goes on.
    return events_.WaitForMatch("document:progress", [&](const Json& p) {
      return p["path"] == path && p["finished"] == true;
    });
  }
};

TEST_F(AttachmentMethodsTest, WithACoordinator) {
  OpenWith({{"Plan.md", "plan\n"}, {"Work/Report.md", "report\n"}});
  // The whole object is compared, so a key added to the answer fails here as well as a changed
  // value.
  EXPECT_EQ(Ok("AttachmentSettings", Json::array()), Json({{"always", false},
                                                           {"prefetchOnMetered", false},
                                                           {"days", 0},
                                                           {"defaultDays", 90},
                                                           {"evictionOff", "plainfiles"}}));
  // The -7 days come back as -1 below: the number is brought to one value, not stored as given.
  EXPECT_TRUE(Ok("SetAttachmentSettings", {true, true, -7}).is_null());
  Json set = Ok("AttachmentSettings", Json::array());
  EXPECT_EQ(set["always"], true);
  EXPECT_EQ(set["prefetchOnMetered"], true);
  EXPECT_EQ(set["days"], -1);

  const std::string png = Ok("SaveAsset", {"dot.png", B64(kPng)}).get<std::string>();
  Json usage = Ok("AttachmentUsage", Json::array());
  // The size of a JSON object is its number of keys, so this holds the answer to five fields.
  EXPECT_EQ(usage.size(), 5u) << usage.dump();
  EXPECT_GT(usage["images"].get<int64_t>(), 0) << usage.dump();
  // The refusal agrees with the "plainfiles" reason that AttachmentSettings gave above.
  EXPECT_EQ(ErrorOf("FreeUpSpace", Json::array()), reconcile::ErrEvictPlainFiles.Text());

  EXPECT_EQ(Ok("KeptOnDevice", {"Work", true}), false);
  EXPECT_TRUE(Ok("SetKeptOnDevice", {"Work", true, true}).is_null());
  EXPECT_EQ(Ok("KeptOnDevice", {"Work", true}), true);

  Json info = Ok("AssetInfo", {png});
  EXPECT_EQ(info["here"], true);
  EXPECT_EQ(info["known"], true);
  EXPECT_EQ(info["size"], 33);
  EXPECT_EQ(info["mediaType"], "image/png");
  // A note's path is no attachment reference, yet it is answered with empty values and not with an
  // error.
  EXPECT_EQ(Ok("AssetInfo", {"Plan.md"}), Json({{"here", false},
                                                {"known", false},
                                                {"size", 0},
                                                {"mediaType", ""},
                                                {"tapToLoad", false},
                                                {"offline", false},
                                                {"thumb", ""}}));
  EXPECT_TRUE(Ok("HurryEmbed", {"Plan.md"}).is_null());
  EXPECT_TRUE(Ok("HurryEmbed", {png}).is_null());
  // Just the type is checked, so an empty string passes too.
  EXPECT_TRUE(Ok("EmbedThumb", {png}).is_string());

  // The thumbnail's Base64 at the bound is decoded and handed on; one character more is not.
  const std::string at_bound(4'194'304, 'A');
  // 4,194,304 characters of Base64 stand for 3,145,728 bytes. This call has to fail as well, but
  // for a reason other than the size.
  EXPECT_NE(ErrorOf("PutThumbnail", {"Plan.md", png, at_bound}), "that thumbnail is too large");
  EXPECT_EQ(ErrorOf("PutThumbnail", {"Plan.md", png, at_bound + "A"}),
            "that thumbnail is too large");

  const std::string pdf = Ok("SaveAsset", {"Report.pdf", B64(Pdf())}).get<std::string>();
  Json details = Ok("PDFDetails", {pdf});
  EXPECT_EQ(details["pages"], 1);
  EXPECT_EQ(details["here"], true);
  // No board has been made from this PDF yet; after OpenEmbeddedPDF the same field names one.
  EXPECT_EQ(details["document"], "");
  EXPECT_NE(Ok("PDFFirstPage", {pdf}).get<std::string>().find("<svg"), std::string::npos);

  // Opened from a note: imported beside it once; the second time answers the same board.
  const std::vector<std::string> before = Boards();
  const std::string board = Ok("OpenEmbeddedPDF", {"Work/Report.md", pdf, "Report.pdf"});
  EXPECT_TRUE(board.starts_with("Work/") && board.ends_with(".svg")) << board;
  // The path is answered apart from the end of the import, so the test waits for that end before
  // it reads the details and counts the boards.
  ASSERT_TRUE(Finished(board));
  EXPECT_EQ(Ok("PDFDetails", {pdf})["document"], board);
  EXPECT_EQ(Ok("OpenEmbeddedPDF", {"Work/Report.md", pdf, "Report.pdf"}), board);
  EXPECT_EQ(Boards().size(), before.size() + 1) << ::testing::PrintToString(Boards());
  // Without a note: into the vault's top.
  const std::string other = Ok("SaveAsset", {"Other.pdf", B64(Pdf() + "\n")}).get<std::string>();
  // The newline appended to the PDF makes its bytes differ from Report.pdf, so this is an
  // attachment of its own and not the one already opened.
  const std::string top = Ok("OpenEmbeddedPDF", {"", other, "Other.pdf"});
  EXPECT_EQ(top.find('/'), std::string::npos) << top;
  ASSERT_TRUE(Finished(top));
}

TEST_F(AttachmentMethodsTest, WithoutACoordinator) {
  OpenWithoutHistory({{"Plan.md", "plan\n"}});
  // Well formed, with 64 hex digits and an extension, so the refusals below come from the absent
  // coordinator and not from a malformed reference.
  const std::string ref = "tavry-asset:" + std::string(64, 'a') + ".pdf";
  EXPECT_EQ(Ok("AttachmentSettings", Json::array()), Json({{"always", false},
                                                           {"prefetchOnMetered", false},
                                                           {"days", 0},
                                                           {"defaultDays", 0},
                                                           {"evictionOff", ""}}));
  // Any error text will do here; ErrorOf itself demands the failure.
  EXPECT_NE(ErrorOf("SetAttachmentSettings", {true, false, 3}), "");
  EXPECT_NE(ErrorOf("FreeUpSpace", Json::array()), "");
  EXPECT_EQ(ErrorOf("AttachmentUsage", Json::array()), "device sync is not available");
  // Reading answers a plain false without a coordinator, while setting the same thing on the next
  // line is refused.
  EXPECT_EQ(Ok("KeptOnDevice", {"Plan.md", false}), false);
  EXPECT_EQ(ErrorOf("SetKeptOnDevice", {"Plan.md", false, true}), "device sync is not available");
  EXPECT_EQ(Ok("AssetInfo", {ref})["known"], false);
  EXPECT_TRUE(Ok("HurryEmbed", {ref}).is_null());
  EXPECT_EQ(Ok("PDFDetails", {ref}),
            Json({{"pages", 0}, {"size", 0}, {"document", ""}, {"thumb", ""}, {"here", false}}));
  EXPECT_EQ(Ok("EmbedThumb", {ref}), "");
  EXPECT_EQ(ErrorOf("PutThumbnail", {"Plan.md", ref, "AAAA"}), "device sync is not available");
  EXPECT_EQ(ErrorOf("PDFFirstPage", {ref}), "device sync is not available");
  EXPECT_EQ(ErrorOf("OpenEmbeddedPDF", {"Plan.md", ref, "a.pdf"}),
            "[document.no-store] importing a document needs this vault's history layer");
}

// The policy set while the vault's history still opens waits for it and is then stored.
TEST_F(AttachmentMethodsTest, SetWhileTheVaultOpens) {
  // The hook below holds these by reference, so they have to outlive every run of it.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Holds the vault's opening at the point where the coordinator is attached. The predicate covers
  // a release that comes before the wait begins: the flag is already true and the hook passes
  // straight through.
  Svc().SetAttachForTesting([&](reconcile::Coordinator&, reconcile::VaultSeams&) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
  });
  const std::string root = Folder("Opening", {{"Plan.md", "plan\n"}});
  // The choice of plain files is made for the folder before a vault is created on it.
  ASSERT_TRUE(Svc().folders().ChoosePlainFilesForFolder(root).ok());
  ASSERT_TRUE(Svc().folders().CreateVault({1}, root).ok());
  BindMethodTable(b_, Svc());
  // The premise of the test: the vault is there, its coordinator is not.
  ASSERT_EQ(Svc().CoordinatorOf({1}), nullptr);
  // Still the answer of a vault without a coordinator; the same field reads 90 once the opening is
  // done.
  EXPECT_EQ(Ok("AttachmentSettings", Json::array())["defaultDays"], 0);
  // The release comes from another thread because the call below holds this one until the vault
  // has opened.
  std::thread opener([&] {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  });
  auto set = Call("SetAttachmentSettings", {false, true, 30});
  // Joined before the assertion, which returns from the test on failure: destroying a thread that
  // is still joinable ends the process.
  opener.join();
  ASSERT_TRUE(set.ok()) << set.error().Text();
  Json now = Ok("AttachmentSettings", Json::array());
  EXPECT_EQ(now["prefetchOnMetered"], true);
  EXPECT_EQ(now["days"], 30);
  EXPECT_EQ(now["defaultDays"], 90);
  // The hook refers to locals of this test, so it is taken out before they go.
  Svc().SetAttachForTesting(nullptr);
}

}  // namespace
}  // namespace tavry
