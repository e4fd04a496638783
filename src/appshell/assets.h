// The page's files: every request of the page's own scheme is answered by the application's asset
// handler, after the path has been checked.
//
//   auto path = CheckAssetPath("/vault-asset/pic%20one.png");   // "/vault-asset/pic one.png"
//   CheckAssetPath("/a/%2e%2e/b");                              // refused
//
// Every response carries a content policy that allows no remote load and no inline script; a path
// under one of the application's sandboxed prefixes (attachments) is served under a policy that
// runs nothing, and is never shown as the page itself.
#ifndef TAVRY_APPSHELL_ASSETS_H_
#define TAVRY_APPSHELL_ASSETS_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"

namespace tavry::appshell {

// The scheme of the page's origin. Deep links own "tavry:", so the page has a scheme of its own.
inline constexpr char kScheme[] = "tavry-app";
// The page's origin; every window's URL is a path below it.
inline constexpr char kOrigin[] = "tavry-app://app";

// The content policy of every response of the page.
inline constexpr char kPagePolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; "
    "connect-src 'self'; object-src 'none'; frame-src 'self'; base-uri 'none'; "
    "form-action 'none'";
// The policy of a response under a sandboxed prefix: shown on its own, it runs nothing and has an
// origin of its own.
inline constexpr char kSandboxPolicy[] =
    "sandbox; default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
    "media-src 'self'";

struct AssetRequest {
  ViewId view = 0;    // the window whose page asked; 0 when unknown
  std::string path;   // decoded, checked, beginning with "/"
  std::string query;  // as written, without the "?"
  std::string method = "GET";
  // "range", "if-none-match" and "if-modified-since" when the page sent them.
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string Header(std::string_view name) const;  // "" when absent
};

struct AssetResponse {
  int status = 200;
  std::string content_type;  // empty: guessed from the path
  std::string body;
  // Besides the policy's: "Location", and "Cache-Control" in place of "no-store".
  std::vector<std::pair<std::string, std::string>> headers = {};
};

// Runs on a worker thread, never on the main thread.
using AssetHandler = std::function<AssetResponse(const AssetRequest&)>;

// The decoded path, or an error for a path that does not begin with "/", that holds a backslash,
// a NUL, a percent-encoded dot, slash or backslash, a malformed escape, or a "." or ".." segment.
base::Result<std::string> CheckAssetPath(std::string_view raw_path);

// A content type by the path's extension; "application/octet-stream" when unknown.
std::string GuessContentType(std::string_view path);

// The content type of a file the user put in a vault, from a fixed list of kinds the page shows
// (pictures, PDF, sound, video, plain text); "application/octet-stream" for everything else, so
// that with "nosniff" no attachment is ever taken for a script, a style sheet or a page.
std::string AttachmentContentType(std::string_view path);

// The same rule for a media type recorded with an attachment: `type` when it is of those kinds,
// else "application/octet-stream".
std::string InertContentType(std::string_view type);

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_ASSETS_H_
