/*
 * Finds revocations and removals whose signatures do not verify and has them signed again, each in
 * an edit of its own. The bulk path collects the statements of a document, drops those recorded by
 * somebody else, reports those recorded by nobody and passes the rest to the rights' statement
 * edit. The confirmation path skips that sorting and sends one named statement through the same
 * edit. Both first need the vault's rights and an identity, and both pair each scope with the user
 * who signs in it.
 */
#include "membership/vault/membership_repair.h"

#include <optional>
#include <utility>

#include "base/log.h"
#include "i18n/i18n.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vident/identity.h"

namespace tavry::membership {

namespace {

enum class Kind { kRevocation, kRemoval };

// One unverified statement of a membership document.
struct Statement {
  Kind kind;
  std::string id;  // the device's or the member's
  std::string by;  // the recorded signer, "" when none is recorded
};

// Who signs in one scope's document: this person as a user of the vault that holds the scope.
struct ScopeSigner {
  std::optional<vsync::ScopeID> scope;  // nothing: the home document
  vident::User user;
};

// Each with its recorded signer as the raw entries hold it (RawRevocation and RawRemoval of
// every one, read once).
std::vector<Statement> UnverifiedStatements(const crdt::Doc& doc) {
  // Two readings of the same document are joined by id: the interpreted one tells whether a
  // statement failed verification, the raw one still has the signer as written. Revocations come
  // first, then removals.
  std::vector<Statement> out;
  const notedoc::DeviceMap raw_devices = notedoc::RawDevices(doc);
  for (const auto& [id, d] : notedoc::Devices(doc)) {
    auto raw = raw_devices.find(id);
    if (d.revocation_unverified && raw != raw_devices.end()) {
      out.push_back({Kind::kRevocation, id, raw->second.revoked_by});
    }
  }
  const notedoc::MemberMap raw_members = notedoc::RawMembers(doc);
  for (const auto& [id, m] : notedoc::Members(doc)) {
    auto raw = raw_members.find(id);
    if (m.removal_unverified && raw != raw_members.end()) {
      out.push_back({Kind::kRemoval, id, raw->second.removed_by});
    }
  }
  return out;
}

// Only the kind and id of the statement are used here; the recorded signer is left to the callers
// and to the notedoc functions.
base::Result<bool> Reaffirm(crdt::Doc& doc, const Statement& s, const vident::User& user) {
  const std::string me = user.id.Hex();
  if (s.kind == Kind::kRevocation) {
    return notedoc::ReaffirmRevocation(doc, s.id, me, user.sign_priv.span());
  }
  return notedoc::ReaffirmRemoval(doc, s.id, me, user.sign_priv.span());
}

std::string FailureOf(const Statement& s, const base::Error& err) {
  const std::string why = ExplainMembershipFailure(err);
  if (s.kind == Kind::kRevocation) {
    return i18n::Tr("the revocation of device %s could not be signed again: %v",
                    {ShortID(s.id), why});
  }
  return i18n::Tr("the removal of %s could not be signed again: %v", {ShortID(s.id), why});
}

void LogSigned(const Statement& s, const vident::User& user) {
  const std::string by = ShortID(user.id.Hex());
  if (s.kind == Kind::kRevocation) {
    base::Log(i18n::Tr("[doctor] the revocation of device %s is signed again, by %s",
                       {ShortID(s.id), by}));
  } else {
    base::Log(i18n::Tr("[doctor] the removal of %s is signed again, by %s", {ShortID(s.id), by}));
  }
}

std::string NamesNobody(const Statement& s) {
  if (s.kind == Kind::kRevocation) {
    return i18n::Tr(
        "the revocation of device %s names nobody; confirm it before it is signed as yours",
        {ShortID(s.id)});
  }
  return i18n::Tr("the removal of %s names nobody; confirm it before it is signed as yours",
                  {ShortID(s.id)});
}

// Signs the statement again in its own edit; the edit's error.
base::Result<bool> SignAgain(HomeRights& rights, const ScopeSigner& signer, const Statement& s) {
  // One edit per statement means that a failure leaves the statements signed before it in place
  // and does not stop those after it.
  return rights.EditStatements(signer.scope,
                               [&](crdt::Doc& doc) { return Reaffirm(doc, s, signer.user); });
}

ScopeSigner SignerFor(reconcile::Coordinator& vault, const VaultIdentity& self,
                      const vsync::ScopeID& scope) {
  // The user is derived for this scope, so the id compared with a recorded signer and the key that
  // signs belong to the same user.
  return {scope, UserIn(vault, self, scope)};
}

// The rights and identity that sign; ErrNoIdentityToSign without either.
base::Result<std::pair<HomeRights*, std::shared_ptr<const VaultIdentity>>> SigningSelf(
    reconcile::Coordinator& vault) {
  // The rights are a borrowed pointer, while the identity is shared and so stays alive as long as
  // the caller holds the pair.
  HomeRights* rights = HomeRights::Of(vault);
  if (rights == nullptr || rights->Identity() == nullptr) return ErrNoIdentityToSign;
  return std::pair{rights, rights->Identity()};
}

void RepairScope(HomeRights& rights, const ScopeSigner& signer, const crdt::Doc& doc,
                 std::vector<reconcile::RepairFailure>& failures) {
  const std::string me = signer.user.id.Hex();
  // The list owns its strings and is complete before the first edit, so signing inside the loop
  // cannot disturb the walk.
  for (const Statement& s : UnverifiedStatements(doc)) {
    // Only the recorded signer can make a statement stand.
    if (!s.by.empty() && s.by != me) continue;
    // A statement by another signer was passed over silently above, since this device can do
    // nothing about it; one without a signer is reported, because the person here may still
    // confirm it.
    if (s.by.empty()) {
      failures.push_back({"", NamesNobody(s)});
      continue;
    }
    base::Result<bool> signed_again = SignAgain(rights, signer, s);
    if (!signed_again.ok()) {
      // A successful edit that returns false changed nothing, so it is neither a failure nor
      // logged as a signing.
      failures.push_back({"", FailureOf(s, signed_again.error())});
    } else if (*signed_again) {
      LogSigned(s, signer.user);
    }
  }
}

}  // namespace

std::string ShortID(std::string_view id) {
  // Seven characters or fewer stay whole, so the second group is never empty: "abcdefgh" gives
  // "abcd efgh", and "abcdefghijkl" gives the same, its tail dropped.
  if (id.size() <= 7) return std::string(id);
  std::string out(id.substr(0, 4));
  out += ' ';
  out += id.substr(4, 4);
  return out;
}

std::string SignatureClause(std::string_view signer, base::ByteSpan sig) {
  // Both must be empty to count as unsigned. A signature without a signer is reported as signed by
  // "nobody", and a signer without a signature as one that does not verify.
  if (signer.empty() && sig.empty()) {
    return i18n::Tr(
        "carries no signature at all — written by a version of Tavry from before these statements "
        "were signed");
  }
  const std::string who = signer.empty() ? i18n::Tr("nobody") : ShortID(signer);
  return i18n::Tr("is signed by %s, and the signature does not verify", {who});
}

std::string ExplainMembershipFailure(const base::Error& err) {
  // Matching goes by error identity rather than by text, so the wording of these errors can change
  // without breaking the explanations. An error that matches none of the three falls through to
  // its own text, untranslated.
  if (base::Is(err, notedoc::ErrNoFounder)) {
    return i18n::Tr(
        "this device has not finished syncing the vault's membership; try again in a moment");
  }
  if (base::Is(err, notedoc::ErrOtherSigner)) {
    return i18n::Tr("it names another signer, and only they can make it stand");
  }
  if (base::Is(err, notedoc::ErrStatementNotAllowed)) {
    return i18n::Tr("this device's person is not entitled to make that statement in this vault");
  }
  return err.Text();
}

std::vector<reconcile::RepairFailure> RepairMembership(reconcile::Coordinator& vault) {
  auto self = SigningSelf(vault);
  // The shared error constant holds plain text, so it is translated here, when it is shown.
  if (!self.ok()) return {{"", i18n::Tr(self.error().Text())}};
  auto [rights, identity] = *self;
  std::vector<reconcile::RepairFailure> failures;
  if (auto home = vault.records().PeekManifest(); home.ok()) {
    RepairScope(*rights, {std::nullopt, identity->user}, **home, failures);
  }
  for (const auto& [scope, doc] : vault.records().PeekScopeManifests()) {
    // The home document was handled above with the identity's own user; without this skip, an
    // entry under the vault's own id would be repaired a second time.
    if (scope == vault.VaultId()) continue;
    RepairScope(*rights, SignerFor(vault, *identity, scope), *doc, failures);
  }
  return failures;
}

base::Result<void> ConfirmMembershipStatement(reconcile::Coordinator& vault,
                                              std::string_view scope_hex, std::string_view kind,
                                              std::string_view id) {
  TAVRY_ASSIGN_OR_RETURN(auto self, SigningSelf(vault));
  auto [rights, identity] = self;
  if (kind != "removal" && kind != "revocation") {
    return base::Error::New("not a kind of membership statement: " + std::string(kind));
  }
  // The kind was checked above, so whatever is not "removal" here is "revocation". The signer
  // stays empty because nothing on this path reads it.
  const Statement s{kind == "removal" ? Kind::kRemoval : Kind::kRevocation, std::string(id), ""};
  ScopeSigner signer{std::nullopt, identity->user};
  if (!scope_hex.empty() && scope_hex != base::Hex(vault.VaultId())) {
    // Scope ids are parsed with the note id parser, and text it rejects ends the call before any
    // edit starts.
    std::optional<vsync::NoteID> scope = vsync::ParseNoteIDHex(scope_hex);
    if (!scope) return base::Error::New("not a scope id: " + std::string(scope_hex));
    signer = SignerFor(vault, *identity, *scope);
  }
  // No recorded signer is compared here, unlike in the bulk repair; whether the statement may be
  // signed is decided inside the edit, and its error comes back explained.
  base::Result<bool> signed_again = SignAgain(*rights, signer, s);
  if (!signed_again.ok()) return base::Error::New(FailureOf(s, signed_again.error()));
  if (*signed_again) LogSigned(s, signer.user);
  return base::Ok();
}

}  // namespace tavry::membership
