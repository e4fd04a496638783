// The window shell's asset handler: attachments under "/vault-asset/", everything else from the
// embedded front end ("/" is "/index.html"). An attachment is named by its path inside the vault's
// "assets" folder or by "@" and the 64 hexadecimal digits of its reference (level "r" for PDF page
// pictures; answered immutable, as a reference's content never changes), in the calling window's
// vault or, after "~" and a vault key and "/", in that open vault; anything else is "404 page not
// found". A reference held only in part is not fetched here. While
// developing, TAVRY_FRONTEND_DIR names a folder (normally frontend/dist) whose files are served
// instead, read on every request; a file missing there is not found.
//
// Thread safety: the handler may run on several worker threads at once.
#ifndef TAVRY_TAVRY_SERVICE_ASSET_HANDLER_H_
#define TAVRY_TAVRY_SERVICE_ASSET_HANDLER_H_

#include "appshell/assets.h"
#include "tavry/host/vault_service.h"

namespace tavry {

inline constexpr char kVaultAssetPrefix[] = "/vault-asset/";
inline constexpr char kFrontendDirVariable[] = "TAVRY_FRONTEND_DIR";

// `svc` must outlive the handler.
appshell::AssetHandler VaultAssetHandler(VaultService& svc);

// What follows "/vault-asset/" (or a vault key's "/") for an attachment a note names: "@" and the
// 64 digits for an asset reference text, else the text escaped as a URL path.
std::string AssetUrlTail(std::string_view text);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_ASSET_HANDLER_H_
