#include "sharing/limited_replica.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/fs.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/keys/keyring.h"

namespace tavry::sharing {

base::Result<std::string> ClaimReplicaFolder(const std::string& folder) {
  const std::string hidden = folder + "/.tavry";
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(hidden, 0755));
  // A device file alone, or a store without key files, is a vault too: new keys beside it would
  // leave its history unreadable.
  if (reconcile::IsVaultFolder(folder) ||
      base::Lstat(hidden + "/" + std::string(reconcile::kDeviceFile)).ok()) {
    return base::Error::New(fmt::format("{} already holds a vault", folder));
  }
  return hidden;
}

bool LinkExpired(const vsync::LinkBody& body) {
  return body.grant.redeem_by > 0 && body.grant.redeem_by < base::NowUnixMillis();
}

base::Result<void> PrepareLimitedReplica(const std::string& folder, const vsync::LinkBody& body) {
  if (body.vault) return ErrLinkIsVault;
  if (LinkExpired(body)) return vsync::ErrLinkExpired;
  TAVRY_ASSIGN_OR_RETURN(const std::string hidden, ClaimReplicaFolder(folder));
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, vsync::LimitedReplica(body.vault_id));
  return reconcile::WriteReplicaFiles(hidden, made.file, std::move(made.device));
}

}  // namespace tavry::sharing
