// The attachment panel: the vault's attachment policy, the space attachments take and freeing it,
// keeping a note's or folder's attachments on the device, what is known of one attachment, the
// details, first page and whiteboard of an embedded PDF, and the thumbnail of an embed. Each
// method hands the work to the coordinator of the call's vault; those that read answer empty
// records without one.
#include "base/crypto.h"
#include "base/path.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/pdf_details.h"
#include "tavry/host/errors.h"
#include "tavry/service/capture/document_import.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// The days a vault's unused attachments are kept when its policy names none.
constexpr int64_t kDefaultDays = 90;
// The largest thumbnail the page may hand over, as Base64 text.
constexpr size_t kMaxThumbText = 4'194'304;

const base::Error ErrThumbTooLarge = base::Error::New("that thumbnail is too large");

// The coordinator a method that waits needs: the wait's reason as the error when none comes.
base::Result<std::shared_ptr<reconcile::Coordinator>> Waited(const MethodCall& m) {
  // Gives a vault that is still opening time to finish, up to kCoordinatorWait, instead of failing
  // at once.
  CoordinatorOrReason got = m.svc.CoordinatorWait(m.call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  return got.coord;
}

// Without a coordinator the answer is a default policy with defaultDays 0. With one, defaultDays
// is 90, so the page can tell the two answers apart.
base::Result<Json> AttachmentSettings(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  reconcile::AttachmentPolicy p;
  int64_t default_days = 0;
  std::string off;
  if (c != nullptr) {
    p = c->attachment_policy().AttachmentPolicy();
    default_days = kDefaultDays;
    off = c->space().EvictionOff();
  }
  // The policy's own days and the default go out side by side; they are not merged here, so the
  // page can see which of them applies.
  return Json{{"always", p.always},
              {"prefetchOnMetered", p.prefetch_on_metered},
              {"days", p.days},
              {"defaultDays", default_days},
              {"evictionOff", off}};
}

base::Result<Json> SetAttachmentSettings(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(bool always, BoolArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool prefetch, BoolArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(int64_t days, IntArg(m.args, 2, 0));
  // The arguments are read before the wait, so a malformed call fails at once and not after the
  // vault has opened.
  TAVRY_ASSIGN_OR_RETURN(auto c, Waited(m));
  TAVRY_RETURN_IF_ERROR(c->attachment_policy().SetAttachmentPolicy(always, prefetch, days));
  return Json();
}

// A missing coordinator is an error here, unlike in AttachmentSettings: a record of zeros could
// not be told from a vault that holds no attachments.
base::Result<Json> AttachmentUsage(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(reconcile::AttachmentUsage u, c->space().AttachmentUsage());
  return Json{{"images", u.images},
              {"documents", u.documents},
              {"media", u.media},
              {"other", u.other},
              {"kept", u.kept}};
}

base::Result<Json> FreeUpSpace(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, Waited(m));
  TAVRY_ASSIGN_OR_RETURN(int64_t freed, c->space().FreeUpSpace());
  return Json(freed);
}

// The path is resolved against the runtime, and the coordinator is taken from that same runtime,
// so both belong to one vault.
base::Result<Json> KeptOnDevice(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(bool folder, BoolArg(m.args, 1));
  auto c = rt->Coordinator();
  // The null test comes first and ends the expression, so without a coordinator the answer is
  // false and not an error.
  return Json(c != nullptr && c->space().IsKeptOnDevice(path, folder));
}

base::Result<Json> SetKeptOnDevice(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(bool folder, BoolArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(bool keep, BoolArg(m.args, 2));
  auto c = rt->Coordinator();
  // The reader above can answer false without a coordinator, but a change that cannot be stored
  // must not look like a success. This method does not wait for one as SetAttachmentSettings does.
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_RETURN_IF_ERROR(c->space().SetKeptOnDevice(path, folder, keep));
  return Json();
}

base::Result<Json> AssetInfo(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 0));
  auto c = m.svc.CoordinatorOf(m.call);
  // Stays at its default values when there is no coordinator, so the page gets the same fields
  // either way.
  reconcile::AssetInfo i;
  if (c != nullptr) i = c->fetching().AssetInfo(ref);
  return Json{{"here", i.here},
              {"known", i.known},
              {"size", i.size},
              {"mediaType", i.media_type},
              {"tapToLoad", i.tap_to_load},
              {"offline", i.offline},
              {"thumb", i.thumb}};
}

// Works as a hint: text that is not an asset reference, or a vault without a coordinator, gives
// the same empty success as a request that was passed on. Only a bad argument is an error.
base::Result<Json> HurryEmbed(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  auto c = m.svc.CoordinatorOf(m.call);
  auto ref = reconcile::AssetRefOf(text);
  if (c != nullptr && ref) c->fetching().HurryAsset(*ref);
  return Json();
}

base::Result<Json> PDFDetails(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 0));
  auto c = m.svc.StoreCoordinator(m.call);
  // Both cases go through PageJson, so an answer without a coordinator has the shape of a real
  // one.
  return PageJson(c == nullptr ? reconcile::PDFDetails{} : c->documents().PDFDetails(ref));
}

base::Result<Json> EmbedThumb(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 0));
  auto c = m.svc.StoreCoordinator(m.call);
  // An empty text stands for the missing coordinator, so an embed can be drawn without handling an
  // error.
  return Json(c == nullptr ? std::string() : c->pictures().EmbedThumb(ref));
}

// Takes a picture the page made for an embed, decodes it and hands the bytes over with the note
// and the reference; the answer is the text PutThumbnail gives back.
base::Result<Json> PutThumbnail(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string note, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string picture, TextArg(m.args, 2));
  // The call is tied to the runtime that resolved the note's path, so the coordinator is looked up
  // for that same vault.
  auto c = m.svc.StoreCoordinator(WithRuntime(m.call, rt));
  if (c == nullptr) return ErrNoDeviceSync;
  // Measured on the Base64 text before decoding, so an oversized picture costs no second buffer.
  // The limit of 4,194,304 characters comes to at most 3,145,728 decoded bytes.
  if (picture.size() > kMaxThumbText) return ErrThumbTooLarge;
  auto jpeg = base::FromBase64(picture);
  if (!jpeg) return base::Error::New("that thumbnail is not Base64");
  picture = {};
  // The view borrows the bytes of jpeg, which therefore has to live until this call returns.
  TAVRY_ASSIGN_OR_RETURN(
      std::string thumb,
      c->pictures().PutThumbnail(
          note, ref, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size())));
  return Json(std::move(thumb));
}

base::Result<Json> PDFFirstPage(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 0));
  auto c = m.svc.StoreCoordinator(m.call);
  // Fails without a coordinator, where PDFDetails and EmbedThumb answer with an empty value.
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string svg, c->documents().PDFFirstPage(ref));
  return Json(std::move(svg));
}

// The whiteboard made from an embedded PDF: the one made before, else one imported now beside
// the note that embeds it.
base::Result<Json> OpenEmbeddedPDF(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string note, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 2));
  const HostCall call = WithRuntime(m.call, rt);
  auto c = m.svc.StoreCoordinator(call);
  if (c == nullptr) return NoDocumentStore();
  // Comes before any fetching or importing, so opening the same PDF again leads to the whiteboard
  // already made and not to a second one.
  if (auto made = c->documents().DocumentFrom(ref)) return Json(*made);
  // The embed is fetched before the import, and a failed fetch ends the method with nothing
  // imported. An empty note skips this step, since the fetch goes by the note that embeds the PDF.
  if (!note.empty()) TAVRY_RETURN_IF_ERROR(c->fetching().FetchEmbed(note, ref));
  // A note "Work/Plans/a.md" gives the folder "Work/Plans". A note "a.md" has no slash and gives
  // an empty folder, decided here without asking DirPath; an empty note ends up the same way.
  const std::string folder = note.find('/') == std::string::npos ? "" : base::DirPath(note);
  TAVRY_ASSIGN_OR_RETURN(std::string made, ImportStoredDocument(m.svc, call, folder, ref, name));
  return Json(std::move(made));
}

// Position 0, used by the entries whose handler reads its first argument with PathArg. The
// handlers without it take no path.
constexpr int kFirst[] = {0};

// Ties the name a call uses to its handler. The position list and the handler's use of PathArg
// have to be changed together.
constexpr MethodEntry kAttachmentMethods[] = {
    {"AttachmentSettings", AttachmentSettings, {}},
    {"SetAttachmentSettings", SetAttachmentSettings, {}},
    {"AttachmentUsage", AttachmentUsage, {}},
    {"FreeUpSpace", FreeUpSpace, {}},
    {"KeptOnDevice", KeptOnDevice, kFirst},
    {"SetKeptOnDevice", SetKeptOnDevice, kFirst},
    {"AssetInfo", AssetInfo, {}},
    {"HurryEmbed", HurryEmbed, {}},
    {"PDFDetails", PDFDetails, {}},
    {"EmbedThumb", EmbedThumb, {}},
    {"PutThumbnail", PutThumbnail, kFirst},
    {"PDFFirstPage", PDFFirstPage, {}},
    {"OpenEmbeddedPDF", OpenEmbeddedPDF, kFirst},
};

}  // namespace

// The table has static storage, so the span stays valid for as long as the process runs.
std::span<const MethodEntry> AttachmentMethods() { return kAttachmentMethods; }

}  // namespace tavry
