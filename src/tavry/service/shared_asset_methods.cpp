// The attachments of notes that reached this vault through somebody else's share, from the page:
// fetching what a shared note embeds (in the background, each arrival told to the vault's
// windows as "vault:assetReady"), fetching one embed, saving a new attachment into the share,
// and carrying attachments dropped into a shared note along into its scope.
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/quote.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// The call's coordinator, the note id of the first argument and the scope id of the second,
// checked in that order.
struct InScope {
  std::shared_ptr<reconcile::Coordinator> c;
  vsync::NoteID note;
  vsync::ScopeID scope;
};

base::Result<InScope> InScopeAt(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteIDArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, ScopeIDArg(m.args, 1));
  return InScope{std::move(c), note, scope};
}

// Answers at once; a bad id or a missing coordinator does nothing and reports nothing.
base::Result<Json> FetchSharedAssetsMethod(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  base::Result<InScope> at = InScopeAt(m);
  if (rt == nullptr || !at.ok()) return Json();
  at->c->fetching().FetchAssetsInBackground("a shared note", AssetReadyTo(m.svc, rt), at->note,
                                            at->scope);
  return Json();
}

// Arguments: the note's path, the attachment's reference.
base::Result<Json> FetchEmbedMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath at, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(at.c->fetching().FetchEmbed(at.path, ref));
  return Json();
}

// Arguments: note id, scope id, file name, content (standard padded Base64).
base::Result<Json> SaveSharedAssetMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(InScope at, InScopeAt(m));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string content, TextArg(m.args, 3));
  std::optional<std::vector<uint8_t>> bytes = base::FromBase64(content);
  if (!bytes) {
    return base::Error::New("decoding asset " + base::Quote(name) +
                            ": the content is not standard padded Base64");
  }
  content = {};
  TAVRY_ASSIGN_OR_RETURN(
      std::string ref,
      at.c->assets().ImportSharedAsset(
          name, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
          at.note, at.scope));
  return Json(std::move(ref));
}

// Arguments: note id, scope id, the references in order; stops at the first that fails.
base::Result<Json> CarryDroppedAssetsMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(InScope at, InScopeAt(m));
  if (m.args.size() < 3 || !m.args[2].is_array()) {
    return base::Error::New("argument 3 is not a list of attachment references");
  }
  for (const Json& ref : m.args[2]) {
    const std::string text = ref.is_string() ? ref.get<std::string>() : ref.dump();
    TAVRY_RETURN_IF_ERROR(at.c->assets().CarryEmbed(text, at.note, at.scope));
  }
  return Json();
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kSharedAssetMethods[] = {
    {"FetchSharedAssets", FetchSharedAssetsMethod, {}},
    {"FetchEmbed", FetchEmbedMethod, kFirst},
    {"SaveSharedAsset", SaveSharedAssetMethod, {}},
    {"CarryDroppedAssets", CarryDroppedAssetsMethod, {}},
};

}  // namespace

std::span<const MethodEntry> SharedAssetMethods() { return kSharedAssetMethods; }

}  // namespace tavry
