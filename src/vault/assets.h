// Attachments: the files in the vault's "assets" folder and the two ways notes refer to them, by a
// relative path in the note file ('![x](../assets/photo.png)', an SVG href) and by an asset
// reference in the note's document ("tavry-asset:" + 64 hex digits + an optional extension).
//
//   std::string doc_text = PathsToRefs(file_text, "notes/n.md", id_of_path);
//   std::string file_text = RefsToPaths(doc_text, "notes/n.md", path_of_id);
//
// Conversions never fail: a target that names nothing under "assets", or has no identifier, stays
// as written. The patterns are compiled once and shared read-only by every thread. Attachments
// writes, reads and sweeps the files of one vault's "assets" folder:
//
//   TAVRY_ASSIGN_OR_RETURN(std::string rel, vault->assets().WriteAsset("photo.png", bytes));
#ifndef TAVRY_VAULT_ASSETS_H_
#define TAVRY_VAULT_ASSETS_H_

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vault/attachment_names.h"

namespace tavry::vault {

inline constexpr std::string_view kAssetRefPrefix = "tavry-asset:";

// Identity of a sweep stopped by references this device cannot place.
inline const base::Error ErrUnplacedAssets = base::Error::New(
    "the embedded files in this vault cannot all be accounted for, so nothing was reclaimed");

// The 64-digit identifier when the whole text is an asset reference.
std::optional<std::string> ParseAssetRef(std::string_view text);
std::string FormatAssetRef(std::string_view id, std::string_view ext);
// "." and 1 to 8 ASCII letters or digits (one leading dot dropped first), or "".
std::string NormalizeRefExt(std::string_view ext);
// Tab, LF, CR, space, "(", ")", "%", "<", ">" and '"' percent-escaped, other bytes kept.
std::string EscapeAssetTarget(std::string_view target);
// The asset path as seen from the note's folder: "../" once per folder level.
std::string RelativeAssetPath(std::string_view note, std::string_view asset);
// The vault path under "assets" that a link target in the note names, or "".
std::string ResolveAssetRef(std::string_view note, std::string_view target);

using IdOfPath = std::function<std::optional<std::string>(const std::string& asset_path)>;
using PathOfId = std::function<std::optional<std::string>(const std::string& id)>;
std::string PathsToRefs(std::string_view text, std::string_view note, const IdOfPath& id_of);
std::string RefsToPaths(std::string_view text, std::string_view note, const PathOfId& path_of);

enum class TargetPatterns { kMarkdown, kMarkdownAndSvg };
// Distinct attachment vault paths the text links to, in order of discovery.
std::vector<std::string> PathsIn(std::string_view text, std::string_view note,
                                 TargetPatterns patterns);
// Distinct raw targets (empty ones included), in order of discovery.
std::vector<std::string> TargetsIn(std::string_view text, TargetPatterns patterns);

// Writes a new file under "<root>/assets" with a free name made from `name` ('photo.png', then
// 'photo 2.png', ...), created exclusively with mode 0644 and never through a link (a link at a
// name makes the name taken); returns its vault path. A failed copy leaves no file behind.
// ErrEscapesVault when "assets" leads outside the vault through links.
base::Result<std::string> WriteAssetInto(const std::string& root, std::string_view name,
                                         std::istream& stream);

class Vault;

// Thread safety: any thread.
class Attachments {
 public:
  // `vault` owns the attachments and outlives them.
  explicit Attachments(Vault& vault);
  Attachments(const Attachments&) = delete;
  Attachments& operator=(const Attachments&) = delete;

  // WriteAssetInto the vault's root.
  base::Result<std::string> WriteAsset(std::string_view name, std::string_view bytes);
  base::Result<std::string> WriteAssetFrom(std::string_view name, std::istream& stream);
  // The file path of an attachment's vault path: under "assets/", or anywhere in the vault by
  // IsAttachmentPath; "not an asset path: <path>" for anything else.
  base::Result<std::string> AssetPath(std::string_view path) const;
  // The bytes of the regular file at an attachment's vault path (as AssetPath takes it), read
  // without following any symbolic link on the way (an OsError with ELOOP for one) and never from
  // the vault's own folder; "not an asset path: <path>" for anything else.
  base::Result<std::string> ReadAsset(std::string_view path) const;
  // The vault path of the attachment an embed or link target names from a note (AttachmentNames).
  std::optional<std::string> Find(std::string_view from, std::string_view target) {
    return names_.Find(from, target);
  }
  // Moves attachments no note uses into the trash; returns the moved vault paths (with the error
  // that stopped the sweep, if any).
  std::pair<std::vector<std::string>, std::optional<base::Error>> SweepAssets();

 private:
  Vault& vault_;
  AttachmentNames names_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_ASSETS_H_
