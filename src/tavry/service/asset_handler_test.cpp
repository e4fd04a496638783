/*
 * Drives the handler with requests built by hand and compares status, type, headers and body. The
 * page tests need only a bare service, while the attachment tests open a vault through the
 * inherited fixture and then put files, links and imported assets into it. Most of them are tables
 * of requests with the expected answer, run through one handler. AssetUrlTail is checked by itself
 * and also by feeding its result back to the handler.
 */
#include "tavry/service/asset_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "reconcile/coordinator/assets/asset_store.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

// View 0 stands for no window, which is enough here because front-end paths are answered without
// asking for a runtime.
appshell::AssetResponse Get(const appshell::AssetHandler& h, const std::string& path) {
  return h(appshell::AssetRequest{0, path, ""});
}

class AssetHandlerTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process: a value left behind would be picked up by the
  // next handler made in a later test.
  void TearDown() override {
    unsetenv(kFrontendDirVariable);
    svc_.Shutdown();
  }
  VaultService svc_;
};

TEST_F(AssetHandlerTest, ServesTheEmbeddedPage) {
  // The variable may be set in the shell that runs the tests. It has to go before the handler is
  // made, which is when it is read.
  unsetenv(kFrontendDirVariable);
  auto handler = VaultAssetHandler(svc_);
  auto page = Get(handler, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("/app.js"), std::string::npos);
  auto bundle = Get(handler, "/vendor/codemirror.js");
  EXPECT_EQ(bundle.status, 200);
  EXPECT_EQ(bundle.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(Get(handler, "/nothing.js").status, 404);
  // The quick-capture window's page by its query; any other query is the vault window's.
  for (const char* query : {"capture=1", "hue=260&capture=1"}) {
    auto capture = handler(appshell::AssetRequest{0, "/", query});
    EXPECT_NE(capture.body.find("/js/capture.js"), std::string::npos) << query;
  }
  // Near misses: an unrelated key, a value that merely begins with 1, and a key that merely ends
  // in "capture".
  for (const char* query : {"hue=260", "capture=10", "xcapture=1"}) {
    auto vault = handler(appshell::AssetRequest{0, "/", query});
    EXPECT_NE(vault.body.find("/app.js"), std::string::npos) << query;
  }
}

TEST_F(AssetHandlerTest, ServesAFolderNamedByTheVariableInstead) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("tavry-frontend-" + std::to_string(getpid()));
  fs::create_directories(dir / "js");
  std::ofstream(dir / "index.html") << "dev page";
  std::ofstream(dir / "js" / "a.js") << "export {};";
  // Set before the handler is made; afterwards it would have no effect.
  setenv(kFrontendDirVariable, dir.c_str(), 1);
  auto handler = VaultAssetHandler(svc_);
  std::ofstream(dir / "index.html") << "edited";  // read on every request, not at start
  EXPECT_EQ(Get(handler, "/").body, "edited");
  EXPECT_EQ(Get(handler, "/js/a.js").body, "export {};");
  // The embedded files are not a fallback: the folder is what is served.
  EXPECT_EQ(Get(handler, "/vendor/codemirror.js").status, 404);
  fs::remove_all(dir);
}

// Takes its vault from the inherited fixture: OpenWith has to succeed before root_dir_ or Svc() is
// of use to a test.
class VaultAssetTest : public testing::MethodTableTest {};

// An attachment is served with a type that cannot run, and nothing is served through a link,
// whether the link leads out of the vault, into its own folder or to another attachment.
TEST_F(VaultAssetTest, ServesPlainAttachmentsOnlyAndNeverAsScript) {
  // A fatal failure inside a helper only leaves the helper, so without this wrapper the test would
  // go on with no vault open.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const fs::path vault = root_dir_;
  fs::create_directories(vault / "assets" / "sub");
  fs::create_directories(root_ / "outside");
  // The word marks content that must not come out; the loop below looks for it in every answer,
  // whatever status the row expects.
  std::ofstream(root_ / "outside" / "secret.png") << "SECRET";
  std::ofstream(vault / "assets" / "pic.png") << "PNG";
  std::ofstream(vault / "assets" / "Pic.JPG") << "JPG";
  std::ofstream(vault / "assets" / "sub" / "clip.webm") << "WEBM";
  std::ofstream(vault / "assets" / "evil.js") << "tavry.call('CreateNote', '', 'pwned')";
  std::ofstream(vault / "assets" / "page.html") << "<script>alert(1)</script>";
  std::ofstream(vault / "assets" / "style.css") << "body{}";
  // Attachments may lie outside "assets": this folder is expected to be served, the hidden one
  // beside it is not.
  fs::create_directories(vault / "Attachments" / "Scans");
  fs::create_directories(vault / ".git");
  std::ofstream(vault / "Attachments" / "Scans" / "map.png") << "MAP";
  std::ofstream(vault / ".git" / "config") << "SECRET";
  // A relative link is resolved from the folder it lies in, so this one leads to the vault's own
  // .tavry.
  fs::create_directory_symlink("../.tavry", vault / "assets" / "state");
  fs::create_directory_symlink(root_ / "outside", vault / "assets" / "away");
  // The target is itself served with 200, so a 404 for this name shows that the link is refused
  // and not what it leads to.
  fs::create_symlink("pic.png", vault / "assets" / "alias.png");
  // A plain blocking open of a pipe waits for a writer, and none comes here: a reader that did not
  // refuse it first would hang the test.
  ASSERT_EQ(mkfifo((vault / "assets" / "pipe.png").c_str(), 0600), 0);
  auto handler = VaultAssetHandler(Svc());
  auto get = [&](const std::string& rel) {
    return handler(appshell::AssetRequest{1, kVaultAssetPrefix + rel, ""});
  };
  // A null type or body means the row does not compare it. Rows that expect a 404 leave both null,
  // as the loop checks their body against the common text.
  struct Case {
    const char* rel;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"assets/pic.png", 200, "image/png", "PNG"},
      {"assets/Pic.JPG", 200, "image/jpeg", "JPG"},
      {"assets/sub/clip.webm", 200, "video/webm", "WEBM"},
      {"Attachments/Scans/map.png", 200, "image/png", "MAP"},
      {".git/config", 404, nullptr, nullptr},
      {"Attachments/../.git/config", 404, nullptr, nullptr},
      {"assets/evil.js", 200, "application/octet-stream", nullptr},
      {"assets/page.html", 200, "application/octet-stream", nullptr},
      {"assets/style.css", 200, "application/octet-stream", nullptr},
      {"assets/state/device.json", 404, nullptr, nullptr},
      {"assets/state/keyring.json", 404, nullptr, nullptr},
      {"assets/away/secret.png", 404, nullptr, nullptr},
      {"assets/alias.png", 404, nullptr, nullptr},
      {"assets/pipe.png", 404, nullptr, nullptr},
      {"assets/sub", 404, nullptr, nullptr},
      {"assets/missing.png", 404, nullptr, nullptr},
      {".tavry/device.json", 404, nullptr, nullptr},
      {"assets/../.tavry/device.json", 404, nullptr, nullptr},
      {"Plan.md", 404, nullptr, nullptr},
      {"/etc/passwd", 404, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto r = get(c.rel);
    EXPECT_EQ(r.status, c.status) << c.rel;
    if (c.type != nullptr) {
      EXPECT_EQ(r.content_type, c.type) << c.rel;
    }
    if (c.body != nullptr) {
      EXPECT_EQ(r.body, c.body) << c.rel;
    }
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << c.rel;
    // Refused and missing files must read the same, so the answer does not reveal which paths
    // exist.
    if (c.status != 200) {
      EXPECT_EQ(r.body, "404 page not found\n") << c.rel;
    }
  }
  // A folder swapped for a link once the page knows its files serves nothing more.
  fs::rename(vault / "assets" / "sub", root_ / "sub-moved");
  fs::create_directory_symlink(root_ / "outside", vault / "assets" / "sub");
  // The file exists behind the link, so the 404 comes from the link and not from a missing file.
  // The same path was answered with 200 in the table above.
  std::ofstream(root_ / "outside" / "clip.webm") << "OUTSIDE";
  EXPECT_EQ(get("assets/sub/clip.webm").status, 404);
}

// Attachments by reference, in the calling window's vault or in an open vault by its key: whole
// ones only, answered as immutable.
TEST_F(VaultAssetTest, ByReferenceAndByVaultKey) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  // View 1 is the window whose vault the fixture opened; the coordinator imports the asset
  // straight into it.
  auto coord = Svc().CoordinatorOf({1});
  // The length is 8 bytes of PNG signature and 7 of text.
  std::istringstream in(std::string("\x89PNG\r\n\x1a\n pixels", 15));
  auto text = coord->assets().ImportEmbed("pic.png", in, "");
  ASSERT_TRUE(text.ok()) << text.error().Text();
  // Skips the 12 characters of "tavry-asset:" and drops the extension after the digits.
  std::string hex = text->substr(12, 64);
  // The digits are accepted in either case, which the second row of the table relies on.
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Taken from the open vault's root, so the key rows can use view 0 and still reach it.
  std::string key = VaultKey(Svc().Rt({1})->root);
  // A key that belongs to no open vault, so its row has to fail at the runtime and not at the
  // reference.
  std::string other_key = "0123456789ab";
  auto handler = VaultAssetHandler(Svc());
  auto get = [&](const std::string& tail, appshell::ViewId view = 1, std::string query = "") {
    return handler(appshell::AssetRequest{view, kVaultAssetPrefix + tail, query});
  };
  // The wrong references differ in one way each: 63 digits, 65 digits, 64 characters with one that
  // is no digit, and 64 digits that name nothing imported. "r=abc" is no number and counts as
  // level 0. The rows with an empty tail, or a key and nothing after it, name no attachment.
  struct Case {
    std::string tail;
    appshell::ViewId view;
    std::string query;
    int status;
  } cases[] = {
      {"@" + hex, 1, "", 200},
      {"@" + upper, 1, "", 200},
      {"@" + hex, 1, "r=abc", 200},
      {"~" + key + "/@" + hex, 0, "", 200},
      {"@" + hex, 0, "", 200},  // no window: the primary vault
      {"@" + hex.substr(1), 1, "", 404},
      {"@" + hex + "0", 1, "", 404},
      {"@" + hex.substr(1) + "g", 1, "", 404},
      {"@" + std::string(64, '0'), 1, "", 404},
      {"", 1, "", 404},
      {"~" + key, 0, "", 404},
      {"~" + key + "/", 0, "", 404},
      {"~" + other_key + "/@" + hex, 0, "", 404},
  };
  for (const Case& c : cases) {
    auto r = get(c.tail, c.view, c.query);
    EXPECT_EQ(r.status, c.status) << c.tail;
    if (r.status != 200) continue;
    EXPECT_EQ(r.body, std::string("\x89PNG\r\n\x1a\n pixels", 15)) << c.tail;
    EXPECT_EQ(r.content_type, "image/png");
    // Fatal, because the next line reads the first element. A reference gets no ETag or
    // Last-Modified: its answer is immutable and needs no revalidation.
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].second, "public, max-age=31536000, immutable");
  }
}

// An attachment by reference is served with the same types as by path: the type recorded with
// it only when that cannot run.
TEST_F(VaultAssetTest, ByReferenceNeverAsScript) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  auto coord = Svc().CoordinatorOf({1});
  auto handler = VaultAssetHandler(Svc());
  // The types expected here are those the test by path expects for the same kinds of file.
  struct Case {
    const char* name;
    const char* served;
  } cases[] = {
      {"evil.js", "application/octet-stream"},    {"evil.mjs", "application/octet-stream"},
      {"look.css", "application/octet-stream"},   {"page.html", "application/octet-stream"},
      {"page.xhtml", "application/octet-stream"}, {"pic.png", "image/png"},
  };
  for (const Case& c : cases) {
    // The name is part of the bytes, so no two rows import the same content and each gets a
    // reference of its own.
    std::istringstream in(std::string("tavry.call('CreateNote', '', '") + c.name + "')");
    auto text = coord->assets().ImportEmbed(c.name, in, "");
    ASSERT_TRUE(text.ok()) << text.error().Text();
    // Goes through AssetUrlTail, so the tail it builds is also shown to be one the handler
    // accepts.
    auto r = handler(appshell::AssetRequest{1, kVaultAssetPrefix + AssetUrlTail(*text), ""});
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.content_type, c.served) << c.name;
  }
}

// A vault file as a static file: validators, conditional requests and byte ranges; HEAD is the
// shell's (it drops the body).
TEST_F(VaultAssetTest, ValidatorsAndRanges) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  fs::create_directories(fs::path(root_dir_) / "assets");
  // Ten bytes, each digit equal to its offset, so a range can be read straight off the expected
  // body: 2-4 is "234".
  std::ofstream(fs::path(root_dir_) / "assets" / "clip.webm") << "0123456789";
  auto handler = VaultAssetHandler(Svc());
  auto get = [&](std::vector<std::pair<std::string, std::string>> headers) {
    appshell::AssetRequest r{1, std::string(kVaultAssetPrefix) + "assets/clip.webm", ""};
    // Header names are written in lower case, as the handler asks for them.
    r.headers = std::move(headers);
    return handler(r);
  };
  // Gives "" for a header that is absent, so an empty `range` in the rows below means no
  // Content-Range at all.
  auto header = [](const appshell::AssetResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return std::string();
  };
  auto whole = get({});
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  std::string etag = header(whole, "ETag"), modified = header(whole, "Last-Modified");
  // "a" is the size 10 in hex. What follows depends on the file's time and cannot be fixed here.
  EXPECT_TRUE(etag.starts_with("W/\"a-")) << etag;
  EXPECT_TRUE(modified.ends_with(" GMT")) << modified;
  EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");
  // The validator rows reuse what the first answer sent, as a browser would. A range past the end
  // is cut, one that starts at the size is refused with 416, and a list or another unit falls back
  // to the whole body with 200.
  struct Row {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body, range;
  } rows[] = {
      {{{"if-none-match", etag}}, 304, "", ""},
      {{{"if-none-match", "W/\"other\""}}, 200, "0123456789", ""},
      {{{"if-modified-since", modified}}, 304, "", ""},
      {{{"range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {{{"range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
      {{{"range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
      {{{"range", "bytes=5-100"}}, 206, "56789", "bytes 5-9/10"},
      {{{"range", "bytes=10-"}}, 416, "", "bytes */10"},
      {{{"range", "bytes=0-1,4-5"}}, 200, "0123456789", ""},
      {{{"range", "lines=1-2"}}, 200, "0123456789", ""},
  };
  for (const Row& row : rows) {
    auto r = get(row.headers);
    // Names the row in each failure; it needs at least one header in every row.
    SCOPED_TRACE(row.headers[0].first + ": " + row.headers[0].second);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.body, row.body);
    EXPECT_EQ(header(r, "Content-Range"), row.range);
  }
}

TEST(AssetUrlTailTest, Forms) {
  // Any 64 hexadecimal digits will do, since only the form of the text is looked at and no asset
  // has to exist.
  std::string hex(64, 'a');
  EXPECT_EQ(AssetUrlTail("tavry-asset:" + hex + ".png"), "@" + hex);
  EXPECT_EQ(AssetUrlTail("tavry-asset:" + hex), "@" + hex);
  // The nine letters after the dot keep this from being taken as a reference, so it is escaped as
  // a path; ":" and "." stay as they are.
  EXPECT_EQ(AssetUrlTail("tavry-asset:" + hex + ".abcdefghi"), "tavry-asset:" + hex + ".abcdefghi");
  EXPECT_EQ(AssetUrlTail("assets/my photo#1.png"), "assets/my%20photo%231.png");
  // Each of the two letters outside ASCII is two bytes in UTF-8 and gives two escapes, while "?"
  // gives one.
  EXPECT_EQ(AssetUrlTail("assets/Grüße?.png"), "assets/Gr%C3%BC%C3%9Fe%3F.png");
}

}  // namespace
}  // namespace tavry
