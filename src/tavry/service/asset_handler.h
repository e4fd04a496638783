// The window shell's asset handler: attachments of the calling window's vault under
// "/vault-asset/", everything else from the embedded front end ("/" is "/index.html"). While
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

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_ASSET_HANDLER_H_
