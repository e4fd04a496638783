#include "tavry/service/asset_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace tavry {
namespace {

namespace fs = std::filesystem;

appshell::AssetResponse Get(const appshell::AssetHandler& h, const std::string& path) {
  return h(appshell::AssetRequest{0, path, ""});
}

class AssetHandlerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv(kFrontendDirVariable);
    svc_.Shutdown();
  }
  VaultService svc_;
};

TEST_F(AssetHandlerTest, ServesTheEmbeddedPage) {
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
}

TEST_F(AssetHandlerTest, ServesAFolderNamedByTheVariableInstead) {
  fs::path dir = fs::temp_directory_path() / ("tavry-frontend-" + std::to_string(getpid()));
  fs::create_directories(dir / "js");
  std::ofstream(dir / "index.html") << "dev page";
  std::ofstream(dir / "js" / "a.js") << "export {};";
  setenv(kFrontendDirVariable, dir.c_str(), 1);
  auto handler = VaultAssetHandler(svc_);
  std::ofstream(dir / "index.html") << "edited";  // read on every request, not at start
  EXPECT_EQ(Get(handler, "/").body, "edited");
  EXPECT_EQ(Get(handler, "/js/a.js").body, "export {};");
  // The embedded files are not a fallback: the folder is what is served.
  EXPECT_EQ(Get(handler, "/vendor/codemirror.js").status, 404);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavry
