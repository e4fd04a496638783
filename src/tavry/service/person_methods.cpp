// The bound methods of known vaults across devices, pairing, the recovery phrase and the
// person's organisation memberships.
#include "orgs/front_entries.h"
#include "orgs/member_tag.h"
#include "orgs/realm_vault_grants.h"
#include "tavry/host/realm_access_view.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/realm_vaults_follow.h"
#include "tavry/host/vault_folders.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/host_methods.h"
#include "tavry/service/method_table.h"
#include "tavry/service/realm_logged.h"

namespace tavry {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Flag;
using host_args::Text;

namespace {

Json ToJson(const orgs::MembershipView& m) {
  return {{"customer", m.customer}, {"hub", m.hub}, {"owner", m.owner}, {"role", m.role}};
}

Json ToJson(const orgs::ManagedRealm& r) {
  return {{"customer", r.customer}, {"hub", r.hub}, {"name", r.name}, {"role", r.role}};
}

Json ToJson(const vsync::RealmGroup& g) {
  return {{"id", g.id}, {"name", g.name}, {"people", g.people}, {"updatedAt", g.updated_at}};
}

// Two keys are optional. An invitation with an empty sender has no "from", and one whose here is
// false has no "here", so a reader takes a missing key as empty or false.
Json ToJson(const orgs::RealmInvitation& i) {
  Json out = {
      {"customer", i.customer},    {"plan", i.plan},         {"hash", i.hash}, {"vault", i.vault},
      {"vaultName", i.vault_name}, {"fragment", i.fragment}, {"role", i.role}};
  if (!i.from.empty()) out["from"] = i.from;
  out["at"] = i.at;
  if (i.here) out["here"] = true;
  return out;
}

// ToJson is looked up for each element type. The orgs and vsync overloads above must stay declared
// before this template, because argument-dependent lookup searches only the namespace of the
// element's own type and would not find them here. A list of a new type needs its overload above,
// or one in that type's namespace.
template <typename T>
Json ListOf(const std::vector<T>& list) {
  // Starting from an explicit array makes an empty list answer [] and not null, which a default
  // Json would give.
  Json out = Json::array();
  for (const T& item : list) out.push_back(ToJson(item));
  return out;
}

template <typename T>
Json ListOrNull(const std::optional<std::vector<T>>& list) {
  // An absent list becomes null and a present but empty one becomes [], so the caller can tell "no
  // list to be had" from "nothing in it".
  return list ? ListOf(*list) : Json();
}

// The handlers capture the service by reference and run long after this returns, so the service
// must outlive the bindings. Arguments are read by position, counted from zero, so changing an
// index changes what callers have to send.
void BindOrganisationMethods(appshell::Bindings& b, VaultService& svc) {
  b.Bind("Memberships", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return ListOf(orgs::Memberships(*svc.person()));
  });
  b.Bind("PreviewRealmInvite", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // On failure the macro returns the error from the handler at once, so the fields below are
    // read from a real preview only.
    TAVRY_ASSIGN_OR_RETURN(orgs::RealmInvitePreview p,
                           orgs::PreviewRealmInvite(*svc.person(), Text(a, 0), Text(a, 1)));
    return Json{
        {"customer", p.customer}, {"owner", p.owner}, {"role", p.role}, {"member", p.member}};
  });
  b.Bind("JoinRealm", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // The join comes first: if it fails, the handler returns here, and neither the tags are placed
    // nor the windows told of a membership that does not exist.
    TAVRY_ASSIGN_OR_RETURN(orgs::MembershipView m,
                           orgs::JoinRealm(*svc.person(), Text(a, 0), Text(a, 1)));
    // The organisation's managers learn of the join from the tag; a failure is tried again by
    // the membership upkeep.
    orgs::PlaceOwnTags(*svc.person(), orgs::PersonDir(*svc.person()));
    // Every window draws the new membership; the join answers without waiting for them.
    svc.tasks().Go([&svc] { svc.Broadcast("person:changed"); });
    return ToJson(m);
  });
  b.Bind("LeaveRealm", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // A failed leave returns before the broadcast, so windows redraw only after a real change.
    // Unlike JoinRealm, the broadcast is made here in the handler and not as a task, so the answer
    // comes after it.
    TAVRY_RETURN_IF_ERROR(orgs::LeavePlan(*svc.person(), Text(a, 0)));
    svc.Broadcast("person:changed");
    return Json();
  });
  b.Bind("ManagedRealms", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return ListOf(orgs::RealmsManaged(*svc.person()));
  });
  b.Bind("RealmGroups", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    auto groups = orgs::RealmGroupsOf(*svc.person(), Text(a, 0));
    // The failure goes through LoggedRealmFailure with the name of the step, and what that gives
    // back is the answer. The step's wording is the only thing that tells one such failure from
    // another here.
    if (!groups.ok()) return LoggedRealmFailure("reading the plan's groups", groups.error());
    return ListOf(*groups);
  });
  b.Bind("ApplyRealmGroup", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // Argument 0 is the organisation, used again for the settling below; argument 3 is a list of
    // texts and argument 4 a flag. If the group cannot be applied, the handler returns here and no
    // vault is settled.
    TAVRY_ASSIGN_OR_RETURN(
        std::string id, orgs::ApplyRealmGroupOf(*svc.person(), Text(a, 0), Text(a, 1), Text(a, 2),
                                                host_args::Texts(a, 3), Flag(a, 4)));
    // The vault groups made from this group follow it now rather than at the paced upkeep.
    SettleVaultsOfRealm(svc, Text(a, 0));
    // The caller gets the id that applying the group returned, as a JSON string, and not the one
    // it may have sent.
    return id;
  });
  b.Bind("RealmVaults", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    auto rows = RealmVaults(*svc.person(), orgs::PersonDir(*svc.person()), Text(a, 0));
    if (!rows.ok()) return LoggedRealmFailure("reading the plan's vaults", rows.error());
    return PageJson(*rows);
  });
  b.Bind("RealmVaultAccess", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // Here an error goes straight back to the caller, without the LoggedRealmFailure step that
    // RealmVaults uses.
    TAVRY_ASSIGN_OR_RETURN(
        RealmAccessView view,
        RealmVaultAccess(*svc.person(), orgs::PersonDir(*svc.person()), Text(a, 0)));
    return PageJson(view);
  });
  b.Bind("StrikeRealmVault", [&svc](const CallContext&, const Json& a) {
    // AsJson turns the outcome into the handler's result, which is why this lambda needs no
    // declared return type.
    return AsJson(
        StrikeRealmVault(*svc.person(), orgs::PersonDir(*svc.person()), Text(a, 0), Text(a, 1)));
  });
  // Arguments: organisation, vault id, the name typed, whether devices remove the note files.
  b.Bind("DeleteRealmVault", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.deletion().DeleteRealmVault(Text(a, 0), Text(a, 1), Text(a, 2), Flag(a, 3)));
  });
  // Arguments: organisation, invite id, vault id, role ("" for no access).
  b.Bind("SetRealmVaultAccess", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    base::Result<void> set =
        orgs::SetRealmVaultAccess(*svc.person(), orgs::PersonDir(*svc.person()), Text(a, 0),
                                  Text(a, 1), Text(a, 2), Text(a, 3));
    // A refused grant stops here, before the settling, since there is then no new access for the
    // vaults to apply.
    if (!set.ok()) return LoggedRealmFailure("giving access in a vault", set.error());
    // The vaults apply the grant now rather than at their paced upkeep.
    SettleVaultsOfRealm(svc, Text(a, 0));
    return Json();
  });
  b.Bind("RealmInvitations", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    // Each entry may lack "from" and "here", as ToJson leaves them out when they have nothing to
    // say.
    return ListOf(orgs::MyRealmInvitations(*svc.person()));
  });
  b.Bind("DismissRealmInvitation", [&svc](const CallContext&, const Json& a) {
    return AsJson(orgs::DismissMyRealmInvitation(*svc.person(), Text(a, 0), Text(a, 1)));
  });
  b.Bind("FoundNextVaultIn", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // The answer is null in every case: no outcome is read from this call, so the caller learns
    // nothing from the reply about whether the two texts were accepted.
    svc.folders().FoundNextVaultIn(Text(a, 0), Text(a, 1));
    return Json();
  });
}

}  // namespace

// The service must outlive the handlers bound here, which refer to it and do not own it. Methods
// that need to know where the call came from pass HostCall(c) on; the others depend on their
// arguments and the service alone.
void BindPersonMethods(appshell::Bindings& b, VaultService& svc) {
  BindOrganisationMethods(b, svc);
  b.Bind("KnownVaults", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    // Null here means that no list could be given, while [] means a list with no vaults;
    // SyncDevices answers in the same way.
    return ListOrNull(svc.known().KnownVaults());
  });
  b.Bind("SyncDevices", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return ListOrNull(svc.known().SyncDevices());
  });
  b.Bind("OpenKnownVault", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.known().OpenKnownVault(HostCall(c), Text(a, 0)));
  });
  b.Bind("ForgetKnownVault", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.known().ForgetKnownVault(Text(a, 0)));
  });
  b.Bind("SetVaultOnDevice", [&svc](const CallContext& c, const Json& a) {
    // The two texts come first and the flag third, so a call has the form [text, text, true].
    return AsJson(svc.known().SetVaultOnDevice(HostCall(c), Text(a, 0), Text(a, 1), Flag(a, 2)));
  });
  b.Bind("TakeVaultOffThisDevice", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.known().TakeVaultOffThisDevice(HostCall(c), Text(a, 0)));
  });
  // No argument is read, so the call context is the only thing that can say what is meant;
  // TakeVaultOffThisDevice takes a text besides.
  b.Bind("TakeVaultOffDevice", [&svc](const CallContext& c, const Json&) {
    return AsJson(svc.known().TakeVaultOffDevice(HostCall(c)));
  });

  b.Bind("StartPairing", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    // The link exists only if pairing started; otherwise the error is the answer and no link is
    // made up.
    TAVRY_ASSIGN_OR_RETURN(std::string link, svc.pairing().StartPairing(HostCall(c)));
    return Json(link);
  });
  b.Bind("StopPairing", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // Stopping reports no outcome, so the answer is null whether or not the text matched a pairing
    // under way.
    svc.pairing().StopPairing(Text(a, 0));
    return Json();
  });
  // The limits come from a static function, so this handler captures no service and can answer
  // before any pairing has started.
  b.Bind("PairingCodeLife", [](const CallContext&, const Json&) -> base::Result<Json> {
    const PairingCodeLife life = DevicePairing::CodeLife();
    return Json{{"ms", life.ms}, {"tries", life.tries}};
  });
  b.Bind("PairsViaCloud", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return Json(svc.pairing().PairsViaCloud(HostCall(c)));
  });
  b.Bind("PairDevice", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.pairing().PairDevice(HostCall(c), Text(a, 0)));
  });

  b.Bind("RecoveryStatus", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.recovery().RecoveryStatus();
  });
  b.Bind("RecoveryCoverage", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.recovery().RecoveryCoverage();
  });
  b.Bind("CreateRecoveryPhrase", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // The answer is the phrase itself as a plain JSON string, so anything that records answers
    // would record the phrase too.
    TAVRY_ASSIGN_OR_RETURN(std::string phrase, svc.recovery().CreateRecoveryPhrase(Flag(a, 0)));
    return Json(phrase);
  });
  b.Bind("RetireRecoveryPhrase", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.recovery().RetireRecoveryPhrase(Text(a, 0)));
  });
  // This and the two recovery methods below return the service's result unchanged, so its type
  // must already be one that Bind accepts. RetireRecoveryPhrase above needs AsJson for that.
  b.Bind("CheckRecoveryPhrase", [&svc](const CallContext&, const Json& a) {
    return svc.recovery().CheckRecoveryPhrase(Text(a, 0), Text(a, 1));
  });
  b.Bind("RecoverWithPhrase", [&svc](const CallContext&, const Json& a) {
    return svc.recovery().RecoverWithPhrase(Text(a, 0), Text(a, 1));
  });
  b.Bind("RecoverForgottenPassphrase", [&svc](const CallContext&, const Json& a) {
    return svc.recovery().RecoverForgottenPassphrase(Text(a, 0), Text(a, 1));
  });
}

}  // namespace tavry
