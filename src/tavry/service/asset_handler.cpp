/*
 * Routes a request path to the front end, to an attachment by reference or to a vault file, and
 * answers a miss in any of them with the same 404. Outside the attachment prefix, PagePath picks
 * the page and FromFrontend reads it. Under the prefix a runtime is settled first, from the key
 * after "~" or from the calling view; then "@" leads to FromReference, and anything else goes
 * through the vault's own reader to StaticFile. The handler keeps a reference to the service and a
 * copy of the development folder taken when it was made, so changing the variable later does not
 * affect it.
 */
#include "tavry/service/asset_handler.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>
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

// One answer for each kind of miss, so the page cannot tell a refused file from one that does not
// exist.
appshell::AssetResponse NotFound() {
  return {404, "text/plain; charset=utf-8", "404 page not found\n"};
}

// The level of "r" in the query: a decimal integer, else 0.
int64_t ReduceLevel(std::string_view query) {
  // Walks the parts between "&". For "a=1&r=2" the first part ends at 3, `at` becomes 4, and "r=2"
  // gives 2. After the last part `at` is size + 1, which ends the loop.
  for (size_t at = 0; at <= query.size();) {
    size_t end = std::min(query.find('&', at), query.size());
    std::string_view part = query.substr(at, end - at);
    if (part.starts_with("r=")) {
      int64_t level = 0;
      auto [p, ec] = std::from_chars(part.data() + 2, part.data() + part.size(), level);
      // The first "r=" decides, and its whole value must parse: "2x" or an overflowing number
      // gives 0 without a look at later parts.
      return ec == std::errc() && p == part.data() + part.size() ? level : 0;
    }
    at = end + 1;
  }
  return 0;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" of a body of `size` bytes: the first and one past the
// last byte; none for anything else (a list of ranges among them), which is answered whole.
std::optional<std::pair<int64_t, int64_t>> ByteRange(std::string_view range, int64_t size,
                                                     bool& unsatisfiable) {
  // An empty result has two meanings, told apart by this flag: a range that was not understood, or
  // one that was but selects nothing.
  unsatisfiable = false;
  if (!range.starts_with("bytes=") || range.find(',') != std::string_view::npos) return {};
  range.remove_prefix(6);
  size_t dash = range.find('-');
  if (dash == std::string_view::npos) return {};
  auto number = [](std::string_view t) -> std::optional<int64_t> {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Digits must fill the whole text. The sign test matters for "bytes=--5", where the text after
    // the first dash is "-5".
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || v < 0) return {};
    return v;
  };
  std::string_view a = range.substr(0, dash), b = range.substr(dash + 1);
  if (a.empty()) {
    auto n = number(b);
    if (!n) return {};
    if (*n == 0) {
      unsatisfiable = true;
      return {};
    }
    // The last n bytes: of ten bytes, "-3" gives 7 and 10. A count above the size is held at 0, so
    // "-100" gives the whole body.
    return std::pair{std::max<int64_t>(0, size - *n), size};
  }
  auto first = number(a);
  if (!first) return {};
  // An open end reaches to the end of the body: of ten bytes, "7-" gives 7 and 10, and "5-100" is
  // cut to 5 and 10.
  int64_t end = size;
  if (!b.empty()) {
    auto last = number(b);
    if (!last || *last < *first) return {};
    end = std::min(*last + 1, size);
  }
  // Tested only once the syntax has passed, so a reversed range such as "12-11" is ignored and not
  // refused, while "10-" of ten bytes is unsatisfiable.
  if (*first >= size) {
    unsatisfiable = true;
    return {};
  }
  return std::pair{*first, end};
}

// "Mon, 02 Jan 2006 15:04:05 GMT", whatever the locale.
std::string HttpDate(time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm u{};
  // The _r form writes into `u`; plain gmtime uses a buffer shared by all threads, and the handler
  // may run on several.
  gmtime_r(&t, &u);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[u.tm_wday], u.tm_mday,
                     kMonths[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
}

// A vault file answered as a static file server would: validators, conditional requests and a
// single byte range.
appshell::AssetResponse StaticFile(std::string body, std::string type, const struct stat& st,
                                   const appshell::AssetRequest& r) {
  const int64_t size = static_cast<int64_t>(body.size());
  // Size and modification time in nanoseconds, both in hex: 10 bytes changed at 1 s and 5 ns give
  // W/"a-3b9aca05".
  std::string etag = fmt::format("W/\"{:x}-{:x}\"", st.st_size,
                                 int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec);
  std::string modified = HttpDate(st.st_mtim.tv_sec);
  std::vector<std::pair<std::string, std::string>> headers{
      {"ETag", etag}, {"Last-Modified", modified}, {"Accept-Ranges", "bytes"}};
  std::string none_match = r.Header("if-none-match");
  // If-None-Match wins when present, and the date is then not looked at. Dates are compared as
  // text, so only the exact Last-Modified value sent before counts as fresh.
  bool fresh = !none_match.empty() ? none_match == etag || none_match == "*"
                                   : !r.Header("if-modified-since").empty() &&
                                         r.Header("if-modified-since") == modified;
  // Comes before the range, so a request with both headers gets 304 when its copy is current.
  if (fresh) return {304, type, "", std::move(headers)};
  std::string range = r.Header("range");
  if (range.empty()) return {200, std::move(type), std::move(body), std::move(headers)};
  bool unsatisfiable = false;
  auto part = ByteRange(range, size, unsatisfiable);
  // Must be tested before `part`, which is empty in this case too and would lead to the whole
  // body.
  if (unsatisfiable) {
    headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    return {416, "text/plain; charset=utf-8", "", std::move(headers)};
  }
  if (!part) return {200, std::move(type), std::move(body), std::move(headers)};
  // `second` is one past the end while the header names the last byte: {2, 5} of ten bytes is
  // "bytes 2-4/10" with a body of 3 bytes.
  headers.emplace_back("Content-Range",
                       fmt::format("bytes {}-{}/{}", part->first, part->second - 1, size));
  return {206, std::move(type),
          body.substr(static_cast<size_t>(part->first),
                      static_cast<size_t>(part->second - part->first)),
          std::move(headers)};
}

appshell::AssetResponse FromReference(const std::shared_ptr<VaultRuntime>& rt, std::string_view hex,
                                      const appshell::AssetRequest& r) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(hex);
  auto coord = rt->Coordinator();
  // 64 digits make 32 bytes. The length is settled before the copy below, which writes into the
  // fixed-size reference.
  if (!bytes || bytes->size() != 32 || coord == nullptr) return NotFound();
  vsync::AssetRef ref;
  std::copy(bytes->begin(), bytes->end(), ref.begin());
  if (!coord->assets().HasAssetWhole(ref)) return NotFound();
  auto opened = coord->assets().OpenAssetForDisplay(ReduceLevel(r.query), ref);
  if (!opened.ok()) {
    // When the levels do not differ, the page is sent to the same path without its query, so they
    // can share one cached answer.
    if (!base::Is(opened.error(), reconcile::ErrSameAtEveryLevel)) return NotFound();
    return {301, "text/plain; charset=utf-8", "", {{"Location", r.path}}};
  }
  // The size is known from opening, so an attachment over the limit is refused before its content
  // is loaded.
  if (opened->size > kMaxAnswered) return NotFound();
  auto body = reconcile::ReadWholeAsset(*opened);
  if (!body.ok()) return NotFound();
  // The recorded type is whatever the page or a peer said; it is served only when it cannot run.
  return {200,
          appshell::InertContentType(opened->media_type),
          std::move(*body),
          {{"Cache-Control", "public, max-age=31536000, immutable"}}};
}

// The page at "/" is the quick-capture window's with "capture=1" in the query, else the vault
// window's.
std::string_view PagePath(std::string_view path, std::string_view query) {
  if (path != "/") return path;
  for (std::string_view rest = query; !rest.empty();) {
    size_t amp = rest.find('&');
    // Whole parts are compared, so "capture=10" and "xcapture=1" do not match. With no "&" left,
    // substr takes all of the rest.
    if (rest.substr(0, amp) == "capture=1") return "/capture.html";
    rest = amp == rest.npos ? std::string_view() : rest.substr(amp + 1);
  }
  return "/index.html";
}

appshell::AssetResponse FromFrontend(std::string_view path, const std::string& dev_dir) {
  if (!dev_dir.empty()) {
    // The shell has already refused dot segments and escapes, so the path stays inside the folder.
    auto bytes = base::ReadFile(base::JoinPath(dev_dir, path.substr(1)));
    if (!bytes.ok()) return NotFound();
    return {200, appshell::GuessContentType(path), std::move(*bytes)};
  }
  const auto& files = FrontendFiles();
  // The binary search needs FrontendFiles sorted by path in byte order; an entry out of place
  // could be missed.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not below the one asked for, which may be a different file.
  if (it == files.end() || it->path != path) return NotFound();
  return {200, appshell::GuessContentType(path), std::string(it->bytes)};
}

std::string FrontendDevDir() {
  const char* dir = std::getenv(kFrontendDirVariable);
  // An unset variable and an empty one both mean the embedded files.
  return dir != nullptr ? dir : "";
}

}  // namespace

appshell::AssetHandler VaultAssetHandler(VaultService& svc) {
  return [&svc,
          dev_dir = FrontendDevDir()](const appshell::AssetRequest& r) -> appshell::AssetResponse {
    std::string_view path = r.path;
    if (path.rfind(kVaultAssetPrefix, 0) != 0) {
      return FromFrontend(PagePath(path, r.query), dev_dir);
    }
    std::string_view tail = path.substr(std::string_view(kVaultAssetPrefix).size());
    std::shared_ptr<VaultRuntime> rt;
    if (tail.starts_with('~')) {
      size_t slash = tail.find('/');
      // For "~ab/x" the slash is at 3: the key is the 2 characters after "~", and the tail becomes
      // "x". Without a slash the tail becomes empty and is refused below.
      rt = svc.RuntimeByKey(
          std::string(tail.substr(1, slash == std::string_view::npos ? tail.npos : slash - 1)));
      tail = slash == std::string_view::npos ? std::string_view() : tail.substr(slash + 1);
    } else {
      rt = svc.Rt(appshell::CallContext{r.view});
    }
    // Has to come before both branches, since each uses the runtime without testing it again.
    if (rt == nullptr || tail.empty()) return NotFound();
    if (tail.starts_with('@')) return FromReference(rt, tail.substr(1), r);
    // The vault reads the file inside its attachments, following no link and refusing anything
    // outside them.
    auto bytes = rt->v->assets().ReadAsset(tail);
    auto file = rt->v->assets().AssetPath(tail);
    struct stat st {};
    // The content comes from ReadAsset; this stat only supplies the size and time for the
    // validators.
    if (!bytes.ok() || !file.ok() || ::lstat(file->c_str(), &st) != 0) return NotFound();
    return StaticFile(std::move(*bytes), appshell::AttachmentContentType(tail), st, r);
  };
}

std::string AssetUrlTail(std::string_view text) {
  // "tavry-asset:" is 12 characters and the digits are the next 64; an extension after them is
  // dropped.
  if (reconcile::AssetRefOf(text)) return "@" + std::string(text.substr(12, 64));
  std::string out;
  // Bytes are taken as unsigned because isalnum is undefined for negative values. Escaping works
  // byte by byte, so a two-byte UTF-8 letter becomes two escapes. "?", "#" and "%" are escaped
  // too, as they would otherwise change how the URL is read.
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
