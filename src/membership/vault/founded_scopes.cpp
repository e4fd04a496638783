#include "membership/vault/founded_scopes.h"

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

// This person's signing key in the vault that holds the scope.
std::array<uint8_t, 32> SignKeyIn(reconcile::Coordinator& vault, const VaultIdentity& identity,
                                  const vsync::ScopeID& scope) {
  return UserIn(vault, identity, scope).sign_pub;
}

}  // namespace

FoundedScopeFolders::FoundedScopeFolders(reconcile::Coordinator& vault,
                                         const VaultIdentity* identity,
                                         const rights::FolderMap& registry)
    : home_(base::Hex(vault.VaultId())) {
  if (identity == nullptr) return;
  for (const auto& [scope, doc] : vault.records().PeekScopeManifests()) {
    const std::vector<uint8_t> founder = notedoc::Founder(*doc);
    const std::array<uint8_t, 32> mine = SignKeyIn(vault, *identity, scope);
    if (!std::equal(founder.begin(), founder.end(), mine.begin(), mine.end())) continue;
    Founded f{base::Hex(scope), {}, {}};
    for (const auto& [folder, grant] : notedoc::ScopeFolders(*doc)) {
      if (grant.Live()) f.granted.insert(folder);
    }
    if (f.granted.empty()) continue;
    for (const auto& [id, m] : notedoc::Members(*doc)) {
      if (m.Active() && m.via_link.empty()) f.members.push_back(id);
    }
    scopes_.push_back(std::move(f));
  }
  if (scopes_.empty()) return;
  for (const auto& [id, entry] : registry) {
    if (entry.deleted_at == 0 && !entry.path.empty()) live_.emplace(entry.path, id);
  }
}

bool FoundedScopeFolders::AlreadyScoped(const rights::FolderAudience& audience) const {
  return std::any_of(scopes_.begin(), scopes_.end(), [&](const Founded& f) {
    return f.granted.count(audience.folder) && f.members == audience.readers;
  });
}

std::string FoundedScopeFolders::ScopeCarrying(std::string_view path) const {
  for (; !path.empty(); path = rights::FolderPart(path)) {
    auto folder = live_.find(path);
    if (folder == live_.end()) continue;
    for (const Founded& f : scopes_) {
      if (f.granted.count(folder->second)) return f.hex;
    }
  }
  return home_;
}

}  // namespace tavry::membership
