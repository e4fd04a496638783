/*
 * Turns a base64 picture cut from a document page into a stored PNG and a block that links back to
 * the page. Two vaults can take part: the call's vault knows the document and the page's number,
 * while the capture vault gets the picture and the note's new text. ClipPage checks the page and
 * the picture before it stores anything, then appends the block, which needs the stored asset's
 * reference.
 */
#include "tavry/service/capture/page_clip.h"

#include <fmt/format.h>

#include <sstream>

#include "app/shell.h"
#include "base/crypto.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "mediasniff/sniff.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/asset_import.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/service/capture/capture_text.h"
#include "tavry/service/quotes.h"

namespace tavry {
namespace {

const base::Error ErrNotPng = base::Error::New("the clip is not a PNG picture");

// The clip's bytes: base64 of a PNG of at most kMaxClip bytes, judged before it is decoded whole.
base::Result<std::string> ClipBytes(std::string_view picture) {
  // Bounds the work before decoding: 32 MiB take 44,739,244 base64 characters, and 4 more are let
  // through. The decoded size is checked again below, as this limit is slightly loose.
  if (picture.size() > (kMaxClip + 2) / 3 * 4 + 4) return ErrNotPng;
  auto decoded = base::FromBase64(base::TrimSpace(picture));
  if (!decoded || decoded->size() > kMaxClip) return ErrNotPng;
  std::string bytes(decoded->begin(), decoded->end());
  if (mediasniff::Sniff(std::string_view(bytes).substr(0, 512)) != "image/png") return ErrNotPng;
  return bytes;
}

}  // namespace

std::string ClipName(std::string_view doc, int64_t n) {
  std::string name = NoteNameOf(LinkTargetFor(doc));
  if (name.empty()) name = "Document";
  return n < 1 ? name + " clip.png" : fmt::format("{} p{} clip.png", name, n);
}

std::string ClipBlock(std::string_view note, std::string_view ref, std::string_view link, int64_t n,
                      std::string_view page) {
  // The page's id is the link's anchor, so the link does not depend on the page's number, which
  // appears only in the label.
  std::string out = "![](" + EmbedTarget(note, ref) + ")\n\u2014 [[" + std::string(link) + "#" +
                    std::string(page);
  if (n >= 1) out += fmt::format("|{}, p. {}", NoteNameOf(link), n);
  return out + "]]";
}

base::Result<CaptureResult> ClipPage(VaultService& svc, const HostCall& call,
                                     const std::string& doc, const std::string& page,
                                     std::string_view picture) {
  MarkUsed("web-capture");
  if (base::TrimSpace(picture).empty()) return base::Error::New("nothing to clip");
  std::shared_ptr<reconcile::Coordinator> from = svc.CoordinatorOf(call);
  if (from == nullptr) return app::ErrNoVaultOpen;
  // Fails for a page the document does not have, before the picture is decoded.
  TAVRY_ASSIGN_OR_RETURN(int64_t n, from->documents().PageOrdinal(doc, page));
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, ClipBytes(picture));
  TAVRY_ASSIGN_OR_RETURN(CaptureTarget to, FindCaptureTarget(svc, LocalNow()));
  std::istringstream in(bytes);
  // Held here as a shared pointer because StoreAsset gets only the raw one.
  std::shared_ptr<reconcile::Coordinator> into = to.rt->Coordinator();
  TAVRY_ASSIGN_OR_RETURN(StoredAsset stored,
                         StoreAsset(*to.rt->v, into.get(), ClipName(doc, n), in));
  TAVRY_RETURN_IF_ERROR(AppendToNote(
      svc, to.rt, to.note, ClipBlock(to.note, stored.target, LinkTargetFor(doc), n, page)));
  return CaptureResult{to.rt->root, to.note};
}

}  // namespace tavry
