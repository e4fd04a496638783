#include "tavry/service/asset_handler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/path.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/display_asset.h"
#include "tavry/config/embedded_files.h"

namespace tavry {
namespace {

// The most bytes of one attachment answered: the page is handed each answer whole.
constexpr int64_t kMaxAnswered = int64_t{512} << 20;

appshell::AssetResponse NotFound() {
  return {404, "text/plain; charset=utf-8", "404 page not found\n"};
}

// The level of "r" in the query: a decimal integer, else 0.
int64_t ReduceLevel(std::string_view query) {
  for (size_t at = 0; at <= query.size();) {
    size_t end = std::min(query.find('&', at), query.size());
    std::string_view part = query.substr(at, end - at);
    if (part.starts_with("r=")) {
      int64_t level = 0;
      auto [p, ec] = std::from_chars(part.data() + 2, part.data() + part.size(), level);
      return ec == std::errc() && p == part.data() + part.size() ? level : 0;
    }
    at = end + 1;
  }
  return 0;
}

appshell::AssetResponse FromReference(const std::shared_ptr<VaultRuntime>& rt, std::string_view hex,
                                      const appshell::AssetRequest& r) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(hex);
  auto coord = rt->Coordinator();
  if (!bytes || bytes->size() != 32 || coord == nullptr) return NotFound();
  vsync::AssetRef ref;
  std::copy(bytes->begin(), bytes->end(), ref.begin());
  if (!coord->assets().HasAssetWhole(ref)) return NotFound();
  auto opened = coord->assets().OpenAssetForDisplay(ReduceLevel(r.query), ref);
  if (!opened.ok()) {
    if (!base::Is(opened.error(), reconcile::ErrSameAtEveryLevel)) return NotFound();
    return {301, "text/plain; charset=utf-8", "", {{"Location", r.path}}};
  }
  if (opened->size > kMaxAnswered) return NotFound();
  auto body = reconcile::ReadWholeAsset(*opened);
  if (!body.ok()) return NotFound();
  return {200,
          opened->media_type,
          std::move(*body),
          {{"Cache-Control", "public, max-age=31536000, immutable"}}};
}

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
    std::string_view tail = path.substr(std::string_view(kVaultAssetPrefix).size());
    std::shared_ptr<VaultRuntime> rt;
    if (tail.starts_with('~')) {
      size_t slash = tail.find('/');
      rt = svc.RuntimeByKey(
          std::string(tail.substr(1, slash == std::string_view::npos ? tail.npos : slash - 1)));
      tail = slash == std::string_view::npos ? std::string_view() : tail.substr(slash + 1);
    } else {
      rt = svc.Rt(appshell::CallContext{r.view});
    }
    if (rt == nullptr || tail.empty()) return NotFound();
    if (tail.starts_with('@')) return FromReference(rt, tail.substr(1), r);
    // The vault reads the file inside its attachments, following no link and refusing anything
    // outside them.
    auto bytes = rt->v->assets().ReadAsset(tail);
    if (!bytes.ok()) return NotFound();
    return {200, appshell::AttachmentContentType(tail), std::move(*bytes)};
  };
}

std::string AssetUrlTail(std::string_view text) {
  if (reconcile::AssetRefOf(text)) return "@" + std::string(text.substr(12, 64));
  std::string out;
  for (unsigned char c : text) {
    bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' ||
                 c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
                 c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace tavry
