// What the people operations of an open vault read alike: this person's identity and member ids,
// the held scopes' membership documents with their rule tables, a scope's label, and who among
// this person's identities may remove all of somebody's keys.
//
//   PeopleReads reads(vault);
//   for (const HeldScope& s : reads.HeldScopes()) rights::PersonKeys(*s.table, person);
//
// Thread safety: any thread while the vault is open; nothing is kept between calls.
#ifndef TAVRY_PEOPLE_PEOPLE_READS_H_
#define TAVRY_PEOPLE_PEOPLE_READS_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "membership/rights/rule_table.h"
#include "membership/vault/vault_identity.h"
#include "people/people_readings.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

// A held scope other than the home, with its membership document and that document's rules.
struct HeldScope {
  vsync::ScopeID id{};
  std::shared_ptr<const crdt::Doc> doc;
  std::shared_ptr<const rights::RuleTable> table;
};

// The first 8 characters of a person id, all of it when shorter: how log lines name people.
std::string PersonLead(const std::string& id);

class PeopleReads {
 public:
  explicit PeopleReads(reconcile::Coordinator& vault) : vault_(vault) {}

  reconcile::Coordinator& Vault() { return vault_; }
  // The identity this device signs with in the vault; null without one.
  std::shared_ptr<const VaultIdentity> Identity() const;
  // This person's user id in the vault, 32 hex digits; "" without an identity.
  std::string SelfUserID() const;
  // This person's member id in `scope` (the home one for the vault id); "" without an identity.
  std::string MemberIDIn(const vsync::ScopeID& scope) const;
  // The reading of `scope`'s membership document `doc`, certificates checked from the founder
  // this device pinned for the scope (people_readings.h).
  std::shared_ptr<const ScopeReading> Reading(const vsync::ScopeID& scope,
                                              const crdt::Doc& doc) const;
  // The held scopes whose membership document loads, in id order; the home is not among them.
  std::vector<HeldScope> HeldScopes() const;
  // The scope's name when it is a usable one, else the first 8 hex digits of its id.
  static std::string Label(const vsync::ScopeID& scope, const crdt::Reader& doc);
  // Whether `scope` belongs to this vault: the home, or a scope whose vault is this one.
  bool OfThisVault(const vsync::ScopeID& scope) const;
  // The user of this person that may admit others and rotate the home key as `home` records the
  // membership (keygen::HomeAdmitter, judged on the cached reading): the identity's own first,
  // then its other users in id order; none without one, or while `home` names no founder.
  std::optional<vident::User> Admitter(const crdt::Doc& home) const;
  // The identity of this person that may remove every current key of `person` in the home and
  // the held scopes and their roster entry: one that may admit others and rotate the home key
  // (keygen::HomeAdmitter), ranking at least the highest role the person holds anywhere.
  // ErrNoSigningKey without an identity, else ErrOnlyOwnerOrAdmin.
  base::Result<vident::User> RemoverOf(const crdt::Doc& home, const std::string& person,
                                       const std::vector<HeldScope>& held) const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_PEOPLE_READS_H_
