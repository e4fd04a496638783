#include "vault/attachment_names.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "notefile/notefile.h"
#include "vault/assets.h"
#include "vault/internal/asset_patterns.h"
#include "vault/internal/link_index.h"

namespace tavry::vault {
namespace {

// The most files the table holds: a folder of more names than this is no vault of notes, and the
// table must not grow with whatever a folder holds.
constexpr size_t kMaxFiles = 500'000;

// The cleaned vault path of `p`, ".." stopping at the vault's top as note links do; "" for the
// top itself.
std::string InsideVault(std::string_view p) {
  std::string clean = base::CleanPath("/" + std::string(p));
  return clean.substr(1);
}

// Files of one name in the order they are chosen: the attachments folder first, then fewer
// folders, then byte order.
bool ChosenFirst(const std::string& a, const std::string& b) {
  bool under_a = a.starts_with("assets/"), under_b = b.starts_with("assets/");
  if (under_a != under_b) return under_a;
  return internal::NamePrecedes(a, b);
}

bool EndsWithFolders(const std::string& path, const std::string& lowered_target) {
  std::string lowered = base::ToLower(path);
  return lowered == lowered_target || lowered.ends_with("/" + lowered_target);
}

}  // namespace

bool IsAttachmentPath(std::string_view rel) {
  if (rel.empty() || notefile::IsNote(rel)) return false;
  for (size_t at = 0; at < rel.size();) {
    size_t slash = std::min(rel.find('/', at), rel.size());
    if (rel[at] == '.' || slash == at) return false;
    at = slash + 1;
  }
  return true;
}

std::optional<std::string> AttachmentNames::Find(std::string_view from, std::string_view target) {
  std::string_view t = base::TrimSpace(target);
  if (t.empty() || t.starts_with('/') || t.find("://") != std::string_view::npos ||
      t.starts_with("data:")) {
    return std::nullopt;
  }
  std::string asset = ResolveAssetRef(from, t);
  if (!asset.empty() && IsFile(asset)) return asset;
  std::string decoded = internal::PathUnescape(t).value_or(std::string(t));
  for (const std::string& tried :
       {InsideVault(base::JoinPath(base::DirPath(from), decoded)), InsideVault(decoded)}) {
    if (IsAttachmentPath(tried) && IsFile(tried)) return tried;
  }
  // A name without an extension, or a note's, is a note link (found among the notes), never
  // looked for among the files: a miss here reads the folder again.
  std::string clean = InsideVault(decoded);
  if (clean.empty() || notefile::Ext(clean).empty() || notefile::IsNote(clean)) return std::nullopt;
  return ByName(clean);
}

std::optional<std::string> AttachmentNames::ByName(const std::string& decoded) {
  std::lock_guard lock(mu_);
  if (table_) {
    std::optional<std::string> hit = Pick(*table_, decoded);
    if (hit && IsFile(*hit)) return hit;
  }
  table_ = Read();
  return Pick(*table_, decoded);
}

std::optional<std::string> AttachmentNames::Pick(const Table& table, const std::string& decoded) {
  auto it = table.find(base::ToLower(base::BasePath(decoded)));
  if (it == table.end()) return std::nullopt;
  const std::string lowered = base::ToLower(decoded);
  for (const std::string& path : it->second) {
    if (EndsWithFolders(path, lowered)) return path;
  }
  return it->second.front();
}

AttachmentNames::Table AttachmentNames::Read() const {
  Table table;
  size_t files = 0;
  (void)base::WalkTree(
      root_,
      [&](const std::string& rel, const struct stat& st) {
        if (base::BasePath(rel).starts_with('.') || files >= kMaxFiles) return false;
        if (S_ISDIR(st.st_mode)) return true;
        if (S_ISREG(st.st_mode) && !notefile::IsNote(rel)) {
          table[base::ToLower(base::BasePath(rel))].push_back(rel);
          files++;
        }
        return false;
      },
      base::WalkErrors::kSkip);
  for (auto& [name, paths] : table) std::sort(paths.begin(), paths.end(), ChosenFirst);
  return table;
}

bool AttachmentNames::IsFile(const std::string& rel) const {
  auto st = base::LstatBeneath(root_, rel);
  return st.ok() && S_ISREG(st->st_mode);
}

}  // namespace tavry::vault
