#include "orgs/realm_roles.h"

#include "hubaccount/members.h"
#include "orgs/owner_envelopes.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_role_names.h"
#include "orgs/realm_rotation.h"
#include "orgs/realm_vault_grants.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {
namespace {

base::Result<void> CheckAsked(const RealmManager& m, const std::string& invite,
                              const std::string& role) {
  if (!m.owner()) return base::Error::New(kOwnerOnlyText);
  if (!KnownRole(role)) return NoSuchRole(role);
  if (!m.mine().invite.empty() && invite == m.mine().invite) return base::Error::New(kOwnRole);
  return base::Ok();
}

// The record's new role, with the owners' part no longer remembering what was handed to them.
// The part's owners follow the change the service has just made: left there, a former owner
// would be handed the very generation that taking their role away moves to.
// REQUIRES: `m.owner()`.
bool Rerole(const RealmManager& m, RealmDocument& doc, const std::string& invite,
            const std::string& role) {
  auto held = doc.doc.people.find(invite);
  if (held == doc.doc.people.end()) return false;
  vsync::RealmPerson p = held->second;
  p.role = role;
  const vsync::OwnerKeys keys{p.member_key, p.box};
  doc.Put(std::move(p));
  if (auto part = OpenOwners(m, doc.doc.owners); part.ok()) {
    part->enveloped.erase(invite);
    if (role == "owner" && !Unknown(keys.member_key)) {
      part->owners[invite] = keys;
    } else {
      part->owners.erase(invite);
    }
    if (auto sealed = vsync::SealOwnersPart(*m.realm(), *part); sealed.ok()) {
      doc.doc.owners = std::move(*sealed);
    }
  }
  SettleAdmins(m, doc);
  return true;
}

}  // namespace

base::Result<void> SetRealmRole(reconcile::PersonContext& person, const std::string& dir,
                                const std::string& org, const std::string& invite,
                                const std::string& role) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  TAVRY_RETURN_IF_ERROR(CheckAsked(m, invite, role));
  TAVRY_ASSIGN_OR_RETURN(RealmDocument read, m.ReadDoc());
  auto held = read.doc.people.find(invite);
  if (held == read.doc.people.end()) return base::Error::New(kPersonNotOnPlan);
  const vsync::RealmPerson record = held->second;
  if (record.Removed() || record.role == role) return base::Ok();
  if (record.kind == "service" && role == "owner") return base::Error::New(kServiceNeverOwner);
  if (record.member.empty()) return base::Error::New(kNotJoinedYet);
  auto changed = hubaccount::HubClient(m.hub(), m.cred()).MemberRole(record.member, role);
  if (!changed.ok()) {
    return base::Error::Wrap("changing the role at the plan's service: ", changed.error());
  }
  TAVRY_ASSIGN_OR_RETURN(RealmDocument written, m.EditDoc([&](RealmDocument& doc) {
    return Rerole(m, doc, invite, role);
  }));
  if (RoleRank(role) < RoleRank(record.role)) {
    RotateRealmAfter(person, dir, org, "a role was taken away");
    // The rotation moves the generation the owners' envelopes carry on.
    if (auto doc = m.ReadDoc(); doc.ok()) written = *std::move(doc);
  }
  SettleOwnerEnvelopes(m, written);
  return base::Ok();
}

}  // namespace tavry::orgs
