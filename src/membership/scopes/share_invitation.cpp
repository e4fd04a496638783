/*
 * Builds the preview of a share link from its grant or body and writes it as JSON. DescribeLink()
 * adds what the vault's stored documents tell about the scope, while the other two builders use
 * the link body alone and need no open vault. WriteJson() serves all of them, and the vault and
 * limited flags tell the kinds apart.
 */
#include "membership/scopes/share_invitation.h"

#include "base/crypto.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {

ShareInvitation DescribeLink(reconcile::Coordinator& vault, const VaultNames& names,
                             const vsync::ScopeID& scope, const vsync::LinkGrant& grant) {
  ShareInvitation s;
  s.scope = base::Hex(scope);
  s.link = grant.link.String();
  s.role = grant.role;
  s.redeem_by = grant.redeem_by;
  auto manifest = vault.records().PeekScopeManifest(scope);
  // The scope, link, role and expiry are already set, so a manifest that cannot be read still
  // gives a preview, with an empty scope name and 0 members.
  if (!manifest.ok()) return s;
  s.scope_name = notedoc::ScopeName(**manifest);
  const NamingMembers members = names.Naming(scope, **manifest);
  for (const auto& [id, m] : members.members) s.members += m.Active();
  s.person = grant.person;
  auto profiles = reconcile::ScopeStore::Of(vault).Peek(vsync::ProfilesID(scope));
  // A member record is made from the link alone, with the link id as its id, so that VouchedName()
  // can look for a name by link or by person.
  const notedoc::Member record{.id = s.link, .via_link = s.link, .person = grant.person};
  s.invitee_name =
      VouchedName(profiles.ok() ? profiles->get() : nullptr, s.scope, s.link, members, record);
  // The notes that reach this person through the scope come with the shared-with-me list, which
  // this vault does not keep yet: none.
  return s;
}

ShareInvitation DescribeVaultLink(const vsync::LinkBody& body) {
  ShareInvitation s;
  s.scope = base::Hex(body.scope);
  s.link = body.grant.link.String();
  s.scope_name = body.name;
  s.vault_name = body.name;
  s.role = body.grant.role;
  s.redeem_by = body.grant.redeem_by;
  s.person = body.grant.person;
  s.vault = true;
  return s;
}

ShareInvitation DescribeLimitedLink(const vsync::LinkBody& body) {
  ShareInvitation s = DescribeVaultLink(body);
  // Takes back what sets a vault link apart; vault_name stays filled.
  s.person.clear();
  s.vault = false;
  s.limited = true;
  return s;
}

void WriteJson(base::JsonWriter& w, const ShareInvitation& s) {
  w.BeginObject();
  w.Field("scope", s.scope).Field("link", s.link).Field("notes", s.notes);
  w.Field("scopeName", s.scope_name).Field("inviteeName", s.invitee_name).Field("role", s.role);
  // Plain Field keys are written even when empty or 0, so a reader must expect only the
  // FieldUnlessEmpty ones to be absent.
  w.Field("redeemBy", s.redeem_by).FieldUnlessEmpty("person", s.person);
  w.Field("members", s.members).FieldUnlessEmpty("vault", s.vault);
  w.FieldUnlessEmpty("vaultName", s.vault_name).FieldUnlessEmpty("limited", s.limited);
  w.FieldUnlessEmpty("proposedPath", s.proposed_path);
  w.FieldUnlessEmpty("pathChoosable", s.path_choosable);
  w.EndObject();
}

}  // namespace tavry::membership
