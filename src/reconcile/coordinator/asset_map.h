// The vault's table from vault paths to the attachments they hold ("state/assets.json" of the
// hidden directory, sealed to the device): how a note file's relative paths become asset
// references in its document and back. Read on first use; written after each change.
//
//   AssetMap map(cfg_dir, seal);
//   map.Record("assets/cat.png", ref);
//   auto hex = map.DigestFor("assets/cat.png");   // 64 hex digits
//
// A missing, unreadable or foreign-sealed file gives an empty table (the next change replaces it);
// a damaged one is logged and treated the same. A failed write is logged and tried again with the
// next change. Dismissed paths (known to hold no attachment) live in memory only. Only clean
// vault-relative paths stand in the table: the file is outside input, and a path such as
// "../x" or "/etc/x" would send a note's links out of the vault; such entries are dropped when
// read and refused when recorded.
//
// Thread safety: any thread; one read-write lock guards the maps, a second serialises saves.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSET_MAP_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSET_MAP_H_

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "localsettings/localsettings.h"
#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

// Whether `path` may stand in the table: relative, already clean, and inside the vault ("a.png",
// "assets/x/b.png"; not "", ".", "/a", "../a", "a/../b", "a//b", nor a path holding NUL).
bool IsTablePath(std::string_view path);

// The table read straight from "state/assets.json" under the hidden folder: vault path to 64 hex
// digits, with the same entry filter as the table's own read; empty on any failure, logging
// nothing. `seal` may be null.
std::map<std::string, std::string> AssetPathsRead(const std::string& cfg_dir,
                                                  localsettings::Sealer* seal);

class AssetMap {
 public:
  // `seal` may be null (plain file) and must outlive the table.
  AssetMap(const std::string& cfg_dir, localsettings::Sealer* seal);

  // Records that the file at `path` holds the attachment; saves when anything changed. A path
  // that may not stand in the table (IsTablePath) is refused and logged.
  void Record(const std::string& path, const vsync::AssetRef& ref);
  std::optional<std::string> PathFor(const std::string& ref_hex);
  std::optional<std::string> DigestFor(const std::string& path);
  void Dismiss(const std::string& path);
  bool Dismissed(const std::string& path) const;

 private:
  void Load();
  void Save();

  const std::string path_;
  localsettings::Sealer* const seal_;
  mutable base::SharedMutex mu_;
  std::map<std::string, std::string> by_ref_ ABSL_GUARDED_BY(mu_);
  std::map<std::string, std::string> by_path_ ABSL_GUARDED_BY(mu_);
  std::set<std::string> not_mine_ ABSL_GUARDED_BY(mu_);
  bool loaded_ ABSL_GUARDED_BY(mu_) = false;
  bool dirty_ ABSL_GUARDED_BY(mu_) = false;
  std::mutex writing_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSET_MAP_H_
