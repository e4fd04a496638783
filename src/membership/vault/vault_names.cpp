/*
 * Works out what a subject is called in a scope from two stored documents, the membership manifest
 * and the profiles. Read loads both and ResolveName picks the name; the cached methods do this
 * just for names `cache_` lacks, and NamesIn merges the answers of several scopes. The person's
 * own name is separate state under its own mutex.
 */
#include "membership/vault/vault_names.h"

#include <algorithm>
#include <utility>

#include "base/crypto.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {

VaultNames::VaultNames(reconcile::Coordinator& vault, PinnedFounder pinned)
    : vault_(vault), pinned_(std::move(pinned)) {}

std::optional<VaultNames::ScopeReading> VaultNames::Read(const vsync::ScopeID& scope) const {
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return std::nullopt;
  auto profiles = reconcile::ScopeStore::Of(vault_).Peek(vsync::ProfilesID(scope));
  return ScopeReading{profiles.ok() ? *profiles : nullptr, Naming(scope, **manifest)};
}

ResolvedName VaultNames::ScopeName(const std::string& subject, const vsync::ScopeID& scope) const {
  const std::optional<ScopeReading> read = Read(scope);
  // An unreadable manifest gives the empty name, and through CachedName that answer is kept too,
  // until ForgetResolvedNames.
  if (!read) return {};
  return ResolveName(read->profiles.get(), base::Hex(scope), subject, read->naming);
}

NamingMembers VaultNames::Naming(const vsync::ScopeID& scope, const crdt::Doc& manifest) const {
  return NamingMembersOf(manifest, PinnedFor(scope));
}

rights::Bytes VaultNames::PinnedFor(const vsync::ScopeID& scope) const {
  // Calling an empty std::function would throw, so a missing callback is answered with empty
  // bytes.
  return pinned_ ? pinned_(scope) : rights::Bytes{};
}

ResolvedName VaultNames::CachedName(const std::string& subject, const vsync::ScopeID& scope) {
  return cache_.Get(scope, subject, [&] { return ScopeName(subject, scope); });
}

std::vector<ResolvedName> VaultNames::CachedNames(const std::vector<std::string>& subjects,
                                                  const vsync::ScopeID& scope) {
  // The outer optional says whether Read was tried, the inner one whether it succeeded. If three
  // subjects miss and the manifest does not load, Read runs once and all three get the empty name;
  // without a miss it does not run.
  std::optional<std::optional<ScopeReading>> read;  // read at the first miss
  const std::string hex = base::Hex(scope);
  std::vector<ResolvedName> out;
  out.reserve(subjects.size());
  for (const std::string& subject : subjects) {
    out.push_back(cache_.Get(scope, subject, [&]() -> ResolvedName {
      if (!read) read = Read(scope);
      if (!*read) return {};
      return ResolveName((*read)->profiles.get(), hex, subject, (*read)->naming);
    }));
  }
  return out;
}

MemberNames VaultNames::MemberNamesIn(const rights::Membership& doc, const vsync::ScopeID& scope) {
  std::vector<std::string> ids;
  ids.reserve(doc.members.size());
  for (const auto& [id, unused] : doc.members) ids.push_back(id);
  std::vector<ResolvedName> resolved = CachedNames(ids, scope);
  MemberNames out;
  // CachedNames gives one result per id in the same order, so index i pairs them. `doc` supplies
  // just the ids; the names come from the stored documents.
  for (size_t i = 0; i < ids.size(); ++i) out.emplace(std::move(ids[i]), std::move(resolved[i]));
  return out;
}

std::vector<std::string> VaultNames::NamesIn(const std::string& subject,
                                             const std::vector<vsync::ScopeID>& scopes) {
  std::vector<ResolvedName> found;
  for (const vsync::ScopeID& scope : scopes) {
    if (ResolvedName n = CachedName(subject, scope); !n.value.empty()) found.push_back(n);
  }
  // Must precede the removal of duplicates, which keeps the first of equal names. Claimed "Rita",
  // vouched "Rita B" and vouched "Rita" become "Rita B", "Rita", "Rita", and the claimed one at
  // the end is dropped.
  std::stable_partition(found.begin(), found.end(),
                        [](const ResolvedName& n) { return !n.claimed; });
  std::vector<std::string> names;
  for (ResolvedName& n : found) {
    if (std::find(names.begin(), names.end(), n.value) == names.end()) {
      names.push_back(std::move(n.value));
    }
  }
  return names;
}

std::string VaultNames::Self() const {
  base::MutexLock lock(self_mu_);
  return self_;
}

void VaultNames::SetSelf(std::string name) {
  base::MutexLock lock(self_mu_);
  self_ = std::move(name);
}

}  // namespace tavry::membership
