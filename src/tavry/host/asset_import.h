// Files becoming attachments of a vault: the one road by which dropped files, screenshots, picked
// documents and shared items are stored. A file is taken when its first bytes sniff as a picture,
// a video, a sound or a PDF (mediasniff/sniff.h); it goes into the document store, or, in a vault
// that keeps plain files or has no store, into its "assets" folder.
//
//   auto got = ImportAsset(*rt->v, coord.get(), "/home/ana/Desktop/photo.png");
//   if (got.ok() && !got->target.empty()) insert(got->target);   // empty: skipped
//   auto dropped = ImportAssets(svc, call, paths);                 // errors logged, skipped
//
// Thread safety: any thread; the stores serialise their own writes.
#ifndef TAVRY_TAVRY_HOST_ASSET_IMPORT_H_
#define TAVRY_TAVRY_HOST_ASSET_IMPORT_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/host_call.h"
#include "vault/vault.h"

namespace tavry {

class VaultService;

// The largest file imported: 512 MiB.
inline constexpr int64_t kMaxImportedFile = 536'870'912;

struct StoredAsset {
  std::string target;  // what a note embeds: the reference text, else the vault path
  std::string path;    // the file written into "assets"; empty when none was
};

// Stores content known to be embeddable under `name`: with a coordinator in a vault that keeps
// plain files, a new file in "assets" (a taken name numbered) imported by its path; with a
// coordinator otherwise, straight into the store; without one, a file in "assets" whose path is
// also the target.
base::Result<StoredAsset> StoreAsset(vault::Vault& v, reconcile::Coordinator* coord,
                                     const std::string& name, std::istream& in);

// Imports one file: both texts empty when it is skipped (a folder, or content that is not
// embeddable). Only regular files are read, and never past kMaxImportedFile, whatever the size
// said. Errors: the status's and the open's; "%s is not a regular file"; "%s is %d bytes, over the
// %d limit"; the read's and the store's.
base::Result<StoredAsset> ImportAsset(vault::Vault& v, reconcile::Coordinator* coord,
                                      const std::string& path);

struct DroppedAsset {
  std::string target;
  std::string name;  // the dropped file's base name
};
appshell::Json ToJson(const std::vector<DroppedAsset>& assets, double x, double y);

// The files imported in order into the call's vault (nothing when none is open); each failure is
// logged as "file drop: %v" and the next file follows.
std::vector<DroppedAsset> ImportAssets(VaultService& svc, const HostCall& call,
                                       const std::vector<std::string>& paths);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSET_IMPORT_H_
