// What people are called in the scopes of an open vault: each name read from the scope's
// membership and profiles documents as the store holds them, and kept per scope and subject until
// a membership or profiles document changes.
//
//   VaultNames names(vault, [&](const vsync::ScopeID& s) { return pins.Pinned(s).value_or({}); });
//   ResolvedName n = names.CachedName(member_id, scope);
//   names.ForgetResolvedNames();   // a membership or profiles document arrived
//
// Reads never fail: a membership document the store cannot read gives no name, a profiles document
// it cannot read counts as none.
//
// Thread safety: every method may be called from any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_VAULT_VAULT_NAMES_H_
#define TAVRY_MEMBERSHIP_VAULT_VAULT_NAMES_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "membership/members_list.h"
#include "membership/name_cache.h"
#include "membership/rights/records.h"
#include "membership/scope_names.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

class VaultNames {
 public:
  // The founder a scope's certificates are checked from; empty: the document's own.
  using PinnedFounder = std::function<rights::Bytes(const vsync::ScopeID&)>;
  // REQUIRES: `vault` outlives the value.
  VaultNames(reconcile::Coordinator& vault, PinnedFounder pinned);
  VaultNames(const VaultNames&) = delete;
  VaultNames& operator=(const VaultNames&) = delete;

  // The subject's name in the scope (the home scope for the vault's id), read afresh.
  ResolvedName ScopeName(const std::string& subject, const vsync::ScopeID& scope) const;
  // The scope's members as naming reads them, certified from the founder trusted for it.
  NamingMembers Naming(const vsync::ScopeID& scope, const crdt::Doc& manifest) const;
  // The founder Naming checks the scope's certificates from; empty: the document's own.
  rights::Bytes PinnedFor(const vsync::ScopeID& scope) const;
  // ScopeName through the cache.
  ResolvedName CachedName(const std::string& subject, const vsync::ScopeID& scope);
  // CachedName of each subject, in their order; the scope's documents are read once for all the
  // names the cache does not hold.
  std::vector<ResolvedName> CachedNames(const std::vector<std::string>& subjects,
                                        const vsync::ScopeID& scope);
  // What each member of `doc`, the membership document of `scope`, is called there; through the
  // cache, the scope's documents read once for all the names it does not hold.
  MemberNames MemberNamesIn(const rights::Membership& doc, const vsync::ScopeID& scope);
  void ForgetResolvedNames() { cache_.Forget(); }
  // The subject's names in the scopes, each once: vouched names first, then claimed ones, each
  // kind in the order of `scopes`.
  std::vector<std::string> NamesIn(const std::string& subject,
                                   const std::vector<vsync::ScopeID>& scopes);

  // This person's own name in the vault; empty until it is adopted or set. Never cleared.
  std::string Self() const;
  void SetSelf(std::string name);

 private:
  // What names in one scope are read from; none when its membership document does not load.
  struct ScopeReading {
    std::shared_ptr<const crdt::Doc> profiles;
    NamingMembers naming;
  };
  std::optional<ScopeReading> Read(const vsync::ScopeID& scope) const;

  reconcile::Coordinator& vault_;
  const PinnedFounder pinned_;
  NameCache cache_;
  mutable base::Mutex self_mu_;
  std::string self_ ABSL_GUARDED_BY(self_mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_VAULT_NAMES_H_
