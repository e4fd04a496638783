#include "tavry/service/asset_handler.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/path.h"
#include "tavry/config/embedded_files.h"

namespace tavry {
namespace {

appshell::AssetResponse NotFound() { return {404, "text/plain; charset=utf-8", "not found"}; }

appshell::AssetResponse FromFrontend(std::string_view path, const std::string& dev_dir) {
  if (path == "/") path = "/index.html";
  if (!dev_dir.empty()) {
    // The shell has already refused dot segments and escapes, so the path stays inside the folder.
    auto bytes = base::ReadFile(base::JoinPath(dev_dir, path.substr(1)));
    if (!bytes.ok()) return NotFound();
    return {200, appshell::GuessContentType(path), std::move(*bytes)};
  }
  const auto& files = FrontendFiles();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return NotFound();
  return {200, appshell::GuessContentType(path), std::string(it->bytes)};
}

std::string FrontendDevDir() {
  const char* dir = std::getenv(kFrontendDirVariable);
  return dir != nullptr ? dir : "";
}

}  // namespace

appshell::AssetHandler VaultAssetHandler(VaultService& svc) {
  return [&svc,
          dev_dir = FrontendDevDir()](const appshell::AssetRequest& r) -> appshell::AssetResponse {
    std::string_view path = r.path;
    if (path.rfind(kVaultAssetPrefix, 0) != 0) return FromFrontend(path, dev_dir);
    std::shared_ptr<VaultRuntime> rt = svc.Rt(appshell::CallContext{r.view});
    if (rt == nullptr) return NotFound();
    // The vault reads the file inside its attachments, following no link and refusing anything
    // outside them.
    const std::string_view rel = path.substr(std::string_view(kVaultAssetPrefix).size());
    auto bytes = rt->v->assets().ReadAsset(rel);
    if (!bytes.ok()) return NotFound();
    return {200, appshell::AttachmentContentType(rel), std::move(*bytes)};
  };
}

}  // namespace tavry
