/*
 * Serves paths under kVaultAssetPrefix from the attachments of the requesting view's vault and
 * other paths from the embedded front-end files, answering 404 when a lookup or read fails.
 */
#include "tavry/asset_handler.h"

#include <algorithm>
#include <string_view>

#include "base/fs.h"
#include "tavry/embedded_files.h"

namespace tavry {
namespace {

appshell::AssetResponse NotFound() { return {404, "text/plain; charset=utf-8", "not found"}; }

appshell::AssetResponse FromFrontend(std::string_view path) {
  if (path == "/") path = "/index.html";
  const auto& files = FrontendFiles();
  // The binary search needs FrontendFiles sorted by path; it stops at the first path not below the
  // asked one, hence the equality check after it.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return NotFound();
  return {200, appshell::GuessContentType(path), std::string(it->bytes)};
}

}  // namespace

appshell::AssetHandler VaultAssetHandler(VaultService& svc) {
  // `svc` is captured by reference, so it must outlive the handler.
  return [&svc](const appshell::AssetRequest& r) -> appshell::AssetResponse {
    std::string_view path = r.path;
    if (path.rfind(kVaultAssetPrefix, 0) != 0) return FromFrontend(path);
    std::shared_ptr<VaultRuntime> rt = svc.Rt(appshell::CallContext{r.view});
    if (rt == nullptr) return NotFound();
    // The vault resolves the path inside its attachments, refusing anything outside them.
    auto file = rt->v->AssetPath(path.substr(std::string_view(kVaultAssetPrefix).size()));
    if (!file.ok()) return NotFound();
    auto bytes = base::ReadFile(*file);
    if (!bytes.ok()) return NotFound();
    return {200, "", std::move(*bytes)};
  };
}

}  // namespace tavry
