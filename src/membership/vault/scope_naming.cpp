/*
 * Writes signed name fields into the profiles documents of scopes, both the names people claim for
 * themselves and the names they give to others. Own names go through SetScopeSelfName and given
 * names through NameInScope; both build a field, stamp it past the stored one, sign it and commit
 * through EditScopeProfiles, which drops the resolved names when something changed. SetSelfName
 * and AdoptSelfName set the vault name in the shared VaultNames first and then carry it to the
 * scopes, where ScopeSelfClaim tells them which already hold a claim.
 */
#include "membership/vault/scope_naming.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/quote.h"
#include "fmt/format.h"
#include "membership/manifest_read.h"
#include "membership/rights/person_keys.h"
#include "membership/rights/rule_table.h"
#include "membership/scope_names.h"
#include "membership/vault/folder_permissions.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/profiles.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// After the field it replaces, so that a field dated ahead never keeps a later one out.
int64_t StampAfter(const std::optional<notedoc::ProfileField>& stored) {
  // A stored field at 5000 with the clock at 3000 gives 5001; with the clock at 9000 it gives
  // 9000.
  const int64_t now = base::NowUnixMillis();
  return stored ? std::max(now, stored->at + 1) : now;
}

// An invitation through `link` that nobody redeemed, not revoked and not past its deadline.
bool IsPendingInvite(const crdt::Doc& manifest, const notedoc::MemberMap& members,
                     const std::string& link) {
  const auto invites = notedoc::Invites(manifest);
  auto invite = invites.find(link);
  if (invite == invites.end() || !invite->second.Open(base::NowUnixMillis())) return false;
  // One member record carrying the link marks it as redeemed, even if that member is no longer
  // active.
  return std::none_of(members.begin(), members.end(),
                      [&](const auto& m) { return m.second.via_link == link; });
}

// A member record alone is not enough, since it can be present and inactive.
bool IsCurrent(const notedoc::MemberMap& members, const std::string& id) {
  auto m = members.find(id);
  return m != members.end() && m->second.Active();
}

}  // namespace

base::Error NotAScope(std::string_view text) {
  return base::Error::New(fmt::format("not a scope id: {}", base::Quote(text)));
}

ScopeNaming::ScopeNaming(reconcile::Coordinator& vault, VaultNames& names,
                         std::shared_ptr<const VaultIdentity> identity)
    : vault_(vault), names_(names), identity_(std::move(identity)) {}

base::Result<void> ScopeNaming::EditScopeProfiles(const vsync::ScopeID& scope,
                                                  const ProfilesEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(bool changed, vault_.records().EditScopeProfiles(scope, edit));
  // An edit that reports no change leaves the cache alone, as the names resolved from the document
  // still hold.
  if (changed) names_.ForgetResolvedNames();
  return base::Ok();
}

std::string ScopeNaming::ScopeSelfClaim(const vsync::ScopeID& scope) const {
  if (identity_ == nullptr) return "";
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return "";
  auto profiles = reconcile::ScopeStore::Of(vault_).Peek(vsync::ProfilesID(scope));
  if (!profiles.ok()) return "";
  // The id is worked out for this scope, and the claim is checked against the key in the member
  // record there. Without such a record there is no key to check with, so the result is empty.
  const std::string me = UserIn(vault_, *identity_, scope).id.Hex();
  const notedoc::MemberMap members = notedoc::Members(**manifest);
  auto mine = members.find(me);
  if (mine == members.end()) return "";
  std::string claim =
      notedoc::VerifiedSelfField(**profiles, base::Hex(scope), me, "name", mine->second.sign_pub);
  // A verified claim that cannot be shown counts as none, so callers that fill in missing claims
  // will replace it.
  return UsableName(claim) ? claim : "";
}

base::Result<void> ScopeNaming::SetScopeSelfName(const std::string& name,
                                                 const vsync::ScopeID& scope) {
  if (identity_ == nullptr) return base::Error::New(std::string(kNoSigningKey));
  // The empty name returns success before the showability check. The comparison uses the verified
  // claim, so a stored field that fails verification does not stop the same name from being
  // written again.
  if (name.empty() || ScopeSelfClaim(scope) == name) return base::Ok();
  if (!UsableName(name)) return base::Error::New(std::string(kNameNotShowable));
  const vident::User user = UserIn(vault_, *identity_, scope);
  const std::string scope_hex = base::Hex(scope);
  return EditScopeProfiles(scope, [&](crdt::Doc& doc) {
    notedoc::ProfileField f{.person = user.id.Hex(), .field = "name", .value = name};
    // The stamp is taken from the document being edited, and before signing, so that the signed
    // field already carries its final time.
    f.at = StampAfter(notedoc::SelfField(doc, f.person, f.field));
    return notedoc::PutSelfField(doc, notedoc::SignSelfField(scope_hex, user.sign_priv.span(), f));
  });
}

void ScopeNaming::LogScopeFailure(const vsync::ScopeID& scope, const base::Error& error) {
  base::Logf("[scopes] telling scope {} what you are called: {}", base::Hex(scope).substr(0, 8),
             error.Text());
}

base::Result<void> ScopeNaming::SetSelfName(const std::string& name) {
  if (identity_ == nullptr) return base::Error::New(std::string(kNoSigningKey));
  if (!name.empty() && !UsableName(name)) return base::Error::New(std::string(kNameNotShowable));
  // Read before SetSelf overwrites it, because the loop below compares each claim with the old
  // name.
  const std::string previous = names_.Self();
  names_.SetSelf(name);
  // A failure in the home scope ends the call before the held scopes are visited. For an empty
  // name this writes nothing and succeeds, so clearing the name only changes names_.
  TAVRY_RETURN_IF_ERROR(SetScopeSelfName(name, vault_.VaultId()));
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    const std::string claim = ScopeSelfClaim(scope);
    // When "Ann" becomes "Anna", a scope claiming "Ann" or nothing is updated, while one claiming
    // "Annie" is skipped.
    if (!claim.empty() && claim != previous) continue;
    if (auto set = SetScopeSelfName(name, scope); !set.ok()) LogScopeFailure(scope, set.error());
  }
  return base::Ok();
}

ScopeNaming::Adopted ScopeNaming::AdoptSelfName(const std::string& name, bool configured) {
  if (identity_ == nullptr) return {name, false};
  if (configured) {
    names_.SetSelf(name);
    // The failure is only logged, so the configured name still takes effect and the held scopes
    // are still tried.
    if (auto set = SetScopeSelfName(name, vault_.VaultId()); !set.ok()) {
      base::Logf("[identity] recording what you are called in this vault: {}", set.error().Text());
    }
    // This fills in missing claims only. A held scope that claims an earlier vault name keeps it
    // here, unlike in SetSelfName.
    PublishScopeSelfNames();
    return {name, false};
  }
  ResolvedName own = names_.ScopeName(identity_->user.id.Hex(), vault_.VaultId());
  if (own.value.empty() || !own.claimed) return {};
  // Must come before publishing, which reads the name back from names_ and does nothing while it
  // is empty.
  names_.SetSelf(own.value);
  PublishScopeSelfNames();
  return {std::move(own.value), true};
}

void ScopeNaming::PublishScopeSelfNames() {
  if (identity_ == nullptr) return;
  const std::string self = names_.Self();
  if (self.empty()) return;
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    if (!ScopeSelfClaim(scope).empty()) continue;
    // An empty claim can also mean that this person has no member record in the scope, so
    // membership is checked separately before writing.
    if (!IsCurrent(notedoc::Members(*doc), UserIn(vault_, *identity_, scope).id.Hex())) continue;
    if (auto set = SetScopeSelfName(self, scope); !set.ok()) LogScopeFailure(scope, set.error());
  }
}

base::Result<void> ScopeNaming::NameInScope(std::string_view scope_hex, const std::string& subject,
                                            const std::string& name) {
  if (identity_ == nullptr) return base::Error::New(std::string(kNoSigningKey));
  // The checks on the arguments come before the manifest is loaded, so a bad name is reported even
  // for a scope that cannot be read.
  const std::optional<vsync::ScopeID> scope = vsync::ParseNoteIDHex(scope_hex);
  if (!scope) return NotAScope(scope_hex);
  if (subject.empty()) return base::Error::New(std::string(kNobodyToName));
  if (name.empty()) return base::Error::New(std::string(kNameNotRemovable));
  if (!UsableName(name)) return base::Error::New(std::string(kNameNotShowable));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> manifest,
                         vault_.records().PeekScopeManifest(*scope));
  const vident::User user = UserIn(vault_, *identity_, *scope);
  const std::string me = user.id.Hex();
  const NamingMembers members = names_.Naming(*scope, *manifest);
  // Judged on this person's certified record, as every right is.
  if (!members.givers.contains(me)) return base::Error::New(std::string(kMayNotName));
  // The rule table is built only when the subject is neither a current member nor a pending
  // invitation.
  if (!IsCurrent(members.members, subject) &&
      !IsPendingInvite(*manifest, members.members, subject)) {
    const rights::Membership reading = ReadMembership(*manifest);
    if (!rights::HomeKnowsPerson(reading, rights::RuleTableOf(reading, {}), subject)) {
      return base::Error::New(std::string(kNoSuchPersonToName));
    }
  }
  // The signature names the scope by the hex of the parsed id, not by the text the caller passed.
  const std::string hex = base::Hex(*scope);
  auto found = members.members.find(subject);
  // An invitee has no member record yet, so VouchedName gets an empty one.
  const notedoc::Member record = found == members.members.end() ? notedoc::Member{} : found->second;
  // Naming somebody as they are already vouched for writes nothing. If the profiles cannot be
  // read, the code goes on to the edit, which loads the document itself and returns any error.
  if (auto profiles = reconcile::ScopeStore::Of(vault_).Peek(vsync::ProfilesID(*scope));
      profiles.ok() && VouchedName(profiles->get(), hex, subject, members, record) == name) {
    return base::Ok();
  }
  return EditScopeProfiles(*scope, [&](crdt::Doc& doc) {
    notedoc::ProfileField f{.person = subject, .field = "name", .value = name, .by = me};
    // The stored field is looked up by person and field, not by giver, so the new stamp also
    // passes a name that another manager gave.
    f.at = StampAfter(notedoc::GivenField(doc, f.person, f.field));
    return notedoc::PutGivenField(doc, notedoc::SignGivenField(hex, user.sign_priv.span(), f));
  });
}

}  // namespace tavry::membership
