// Page clips: a picture cut out of a page of a document note, stored in the quick-capture vault
// and appended to its capture note with a link back to that page.
//
//   auto r = ClipPage(svc, call, "Reports/Plan.svg", page_id, png_base64);
//   // "Plan p3 clip.png" stored; "![](tavry-asset:…)\n— [[Reports/Plan#<id>|Plan, p. 3]]" appended
//
// Thread safety: any thread.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_PAGE_CLIP_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_PAGE_CLIP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/capture/quick_capture.h"

namespace tavry {

// The largest clip taken, decoded.
inline constexpr size_t kMaxClip = 32 << 20;

// "<name> p<n> clip.png", or "<name> clip.png" for n below 1; the name is the link target's
// base name, "Document" when empty.
std::string ClipName(std::string_view doc, int64_t n);
// The embed line, then an em dash and the wiki link to the page ("|<name>, p. <n>" from page 1).
std::string ClipBlock(std::string_view note, std::string_view ref, std::string_view link, int64_t n,
                      std::string_view page);

// Errors: "nothing to clip", "no vault is open", the page's, "the clip is not a PNG picture", the
// capture vault's, the store's and the append's.
base::Result<CaptureResult> ClipPage(VaultService& svc, const HostCall& call,
                                     const std::string& doc, const std::string& page,
                                     std::string_view picture);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_PAGE_CLIP_H_
