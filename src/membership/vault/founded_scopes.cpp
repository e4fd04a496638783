/*
 * Answers folder-plan questions from the scope manifests the vault holds. The constructor keeps
 * the manifests whose founder is this person's key and which have live folder grants, then indexes
 * the live folders by path; the two queries only read what it built. Member lists come through the
 * readings shared on the vault's home rights, or are read directly when none are attached.
 */
#include "membership/vault/founded_scopes.h"

#include <algorithm>

#include "base/crypto.h"
#include "membership/manifest_read.h"
#include "membership/vault/home_rights.h"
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

std::vector<std::string> ReadMembers(const crdt::Doc& doc) {
  std::vector<std::string> out;
  for (const auto& [id, m] : notedoc::Members(doc)) {
    if (m.Active() && m.via_link.empty()) out.push_back(id);
  }
  return out;
}

}  // namespace

std::shared_ptr<const std::vector<std::string>> FoundedReadings::MembersOf(
    const vsync::ScopeID& scope, const crdt::Doc& doc) {
  // The list is read between two short locks, so a slow read holds up no other scope. Two threads
  // may both read the same heads; the later store wins with an equal list. A scope has one entry,
  // overwritten when its heads move.
  const std::string heads = HeadsKey(doc);
  {
    base::MutexLock lock(mu_);
    auto it = kept_.find(scope);
    if (it != kept_.end() && it->second.first == heads) return it->second.second;
  }
  auto fresh = std::make_shared<const std::vector<std::string>>(ReadMembers(doc));
  base::MutexLock lock(mu_);
  kept_[scope] = {heads, fresh};
  return fresh;
}

FoundedScopeFolders::FoundedScopeFolders(reconcile::Coordinator& vault,
                                         const VaultIdentity* identity,
                                         const rights::FolderMap& registry)
    : home_(base::Hex(vault.VaultId())) {
  if (identity == nullptr) return;
  HomeRights* home = HomeRights::Of(vault);
  for (const auto& [scope, doc] : vault.records().PeekScopeManifests()) {
    const std::vector<uint8_t> founder = notedoc::Founder(*doc);
    const std::array<uint8_t, 32> mine = SignKeyIn(vault, *identity, scope);
    // The four-iterator form compares lengths too, so an empty or short founder matches nobody.
    if (!std::equal(founder.begin(), founder.end(), mine.begin(), mine.end())) continue;
    Founded f{base::Hex(scope), {}, {}};
    for (const auto& [folder, grant] : notedoc::ScopeFolders(*doc)) {
      if (grant.Live()) f.granted.insert(folder);
    }
    // Skipped before the members are read, since a scope without a live grant can match neither
    // query.
    if (f.granted.empty()) continue;
    f.members = home != nullptr
                    ? home->Founded().MembersOf(scope, *doc)
                    : std::make_shared<const std::vector<std::string>>(ReadMembers(*doc));
    scopes_.push_back(std::move(f));
  }
  if (scopes_.empty()) return;
  for (const auto& [id, entry] : registry) {
    // When two live entries share a path, emplace keeps the first one in registry order.
    if (entry.deleted_at == 0 && !entry.path.empty()) live_.emplace(entry.path, id);
  }
}

bool FoundedScopeFolders::AlreadyScoped(const rights::FolderAudience& audience) const {
  return std::any_of(scopes_.begin(), scopes_.end(), [&](const Founded& f) {
    // Whole lists are compared, order included: members {a, b} do not match readers {a, b, c}.
    return f.granted.count(audience.folder) && *f.members == audience.readers;
  });
}

std::string FoundedScopeFolders::ScopeCarrying(std::string_view path) const {
  // Walks from the path outwards, so the nearest granted folder decides: for "Work/Plans" a grant
  // on that folder wins over one on "Work". A path with no live folder is stepped over, and the
  // home scope answers when nothing matches.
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
