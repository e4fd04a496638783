/*
 * Answers who may do what in a vault from its home membership document, and keeps the signature
 * verifier and history bases in step with it. AttachTo puts one HomeRights behind the vault's
 * seams and fills the caches. Role questions go from the store's document through a rule table,
 * cached by document heads and pinned founder, and then along a note's or path's folder chain.
 * Edits run through EditStatements, which refreshes the caches and then notifies the membership
 * hook. AdoptMembershipNow is the sequence that records this device and pins founders.
 */
#include "membership/vault/home_rights.h"

#include <algorithm>
#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "membership/bucket_binding.h"
#include "membership/confirm_member.h"
#include "membership/device_keys.h"
#include "membership/manifest_read.h"
#include "membership/rights/rights.h"
#include "membership/vault/membership_bases.h"
#include "membership/vault/membership_signer.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_part.h"

namespace tavry::membership {

// pins_ keeps a reference to seal_, so seal_ has to be constructed first and outlive it. The
// callback given to names_ captures this object, which must therefore stay at one address.
HomeRights::HomeRights(reconcile::Coordinator& vault, HomeSelf self,
                       std::shared_ptr<reconcile::RightsSource> no_identity)
    : vault_(vault),
      self_(std::move(self)),
      no_identity_(std::move(no_identity)),
      bases_([&vault] { return vault.records().PeekManifest(); }),
      seal_(vault.Root() + "/.tavry"),
      pins_(vault.Root() + "/.tavry", seal_, vault.VaultId()),
      names_(vault, [this](const vsync::ScopeID& scope) {
        if (scope == vault_.VaultId()) return PinnedFounder();
        return pins_.Pinned(scope).value_or(rights::Bytes{});
      }) {}

// The pin kept in the file wins; the founder handed over in self_ serves while there is none.
rights::Bytes HomeRights::PinnedFounder() const {
  return pins_.Pinned(vault_.VaultId()).value_or(self_.pinned_founder);
}

// Goes through the home document and then the held scopes' documents. An unreadable home document
// is passed over and the scopes are still looked at.
void HomeRights::PinFoundersFromManifests() {
  const vsync::ScopeID home = vault_.VaultId();
  auto pin = [&](const vsync::ScopeID& scope, const crdt::Doc& doc) {
    // Asked first because a pin never changes, which spares checking the certificates of a scope
    // already pinned.
    if (pins_.Pinned(scope)) return;
    const rights::Membership m = ReadMembership(doc);
    if (GenesisVerifies(m)) pins_.Pin(m.founder, scope);
  };
  if (auto peeked = vault_.records().PeekManifest(); peeked.ok()) pin(home, **peeked);
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) pin(scope, *doc);
}

namespace {

// What the vault keeps so that HomeRights::Of finds the seam's rights.
class Holder final : public reconcile::VaultPart {
 public:
  // The vault finds its parts by type, so this private type serves as the key Of looks up.
  explicit Holder(std::shared_ptr<HomeRights> rights) : rights(std::move(rights)) {}
  const std::shared_ptr<HomeRights> rights;
};

}  // namespace

// The order matters: the former rights source is moved out before its seam is overwritten, and the
// caches are filled before the history, store and verifier hooks can ask them.
HomeRights& HomeRights::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                 HomeSelf self) {
  // Copied out here because the next line moves self away.
  std::shared_ptr<const VaultIdentity> identity = self.identity;
  auto rights = std::make_shared<HomeRights>(vault, std::move(self), std::move(seams.rights));
  seams.rights = rights;
  rights->carrying_ = [&seams, home = vault.VaultId()](const vsync::NoteID& note) {
    return seams.carriage->ScopesCarrying(note, home);
  };
  rights->RefreshManifestCache();
  vault.history().SetHomeBases(std::make_shared<MembershipBases>(rights));
  // The store outlives the vault's parts, and so this hook the rights.
  reconcile::ScopeStore::Of(vault).rounds().SetHomeBases(
      [weak = std::weak_ptr<const HomeRights>(rights)](const vsync::NoteID& note) {
        std::shared_ptr<const HomeRights> r = weak.lock();
        return r == nullptr ? std::vector<vsync::HomeBase>{} : r->Bases().For(note);
      });
  seams.membership_arrived = [weak = std::weak_ptr<HomeRights>(rights)] {
    if (auto r = weak.lock()) r->RefreshManifestCache();
  };
  // Both live as long as the rights, which the vault's part keeps until the vault is gone.
  seams.verifier = std::shared_ptr<const vsync::Verifier>(rights, &rights->verifier_);
  // Without an identity, or where the vault has no signer already, the signer seam stays as it
  // was.
  if (identity != nullptr && seams.signer != nullptr) {
    const vsync::ScopeID home = vault.VaultId();
    // The seams and the vault's facets last as long as the vault.
    SigningScopes scopes{.carrying =
                             [&seams, home](const vsync::NoteID& note) {
                               return seams.carriage->ScopesCarrying(note, home);
                             },
                         .held = [&seams] { return seams.carriage->HeldScopes(); },
                         .vault_of =
                             [&vault](const vsync::ScopeID& scope) {
                               const reconcile::VaultRecords::ScopeVault at =
                                   vault.records().ScopeVaultOf(scope);
                               return std::make_pair(at.vault, at.device);
                             }};
    seams.signer = std::make_shared<MembershipSigner>(std::move(identity), rights->verifier_, home,
                                                      std::move(scopes));
  }
  // The reference stays good because the attached holder shares ownership of the rights.
  return *vault.Attach(std::make_unique<Holder>(std::move(rights))).rights;
}

HomeRights* HomeRights::Of(reconcile::Coordinator& vault) {
  Holder* held = vault.Find<Holder>();
  return held == nullptr ? nullptr : held->rights.get();
}

// Keeps unreadable and absent apart, though both come without a table, so that the role rules can
// tell them apart.
HomeRights::Home HomeRights::ReadHome() {
  auto peeked = vault_.records().PeekManifest();
  if (!peeked.ok()) return {rights::HomeDoc::kUnreadable, nullptr};
  return TableOf(**peeked);
}

// No heads means the document has never been written to. The founder is part of the cache key
// beside the heads because pinning another founder changes who is certified while the document
// stays the same.
HomeRights::Home HomeRights::TableOf(const crdt::Doc& doc) {
  const std::string heads = HeadsKey(doc);
  if (heads.empty()) return {rights::HomeDoc::kAbsent, nullptr};
  return {rights::HomeDoc::kRead,
          cache_.Get(heads, PinnedFounder(), [&] { return *readings_.Get(doc); })};
}

rights::Chain HomeRights::ChainAt(std::string_view path) {
  return rights::ChainAt(vault_.folders().FolderSnapshot(), vault_.folders().GraftedFolders(),
                         path);
}

LimitedStanding HomeRights::Limited() const {
  auto standing = limited_.Get();
  return standing ? (*standing)() : LimitedStanding{};
}

// The chain is passed on as a callback, so this method does no folder lookup itself. The local
// `home` owns the table that the inputs point to with a raw pointer, so it must live until the
// call returns.
std::string HomeRights::RoleAlong(const LimitedStanding& limited,
                                  absl::FunctionRef<rights::Chain()> chain) {
  const Home home = ReadHome();
  const rights::RoleInputs in{.limited_role = limited.role,
                              .has_identity = !self_.id.empty(),
                              .home = home.state,
                              .table = home.table.get(),
                              .self_id = self_.id};
  return rights::RoleAlong(in, chain);
}

// The sources are asked in turn: without an identity the source that was there before the attach
// answers, then a read-only limited standing gives its own role without the document being read,
// and otherwise the table decides.
std::string HomeRights::RoleAt(std::string_view path) {
  if (self_.id.empty() && no_identity_ != nullptr) return no_identity_->RoleAt(path);
  const LimitedStanding limited = Limited();
  if (limited.read_only) return limited.role;
  return RoleAlong(limited, [&] { return ChainAt(path); });
}

// False comes only from a table that was read and does not certify this person's id. No identity,
// a limited role, and an absent or unreadable document all give true, so false can be taken as a
// definite finding.
bool HomeRights::SelfCertified() {
  if (self_.id.empty() || !Limited().role.empty()) return true;
  const Home home = ReadHome();
  if (home.state != rights::HomeDoc::kRead || home.table == nullptr) return true;
  return home.table->certified.count(self_.id) != 0;
}

std::string HomeRights::RoleOfNote(const vsync::NoteID& note) {
  if (self_.id.empty() && no_identity_ != nullptr) return no_identity_->RoleAt("");
  const LimitedStanding limited = Limited();
  if (limited.read_only) return limited.role;
  // A note at the top level or without a known path has no chain and is judged with an empty one.
  return RoleAlong(limited, [&] { return NoteChain(note).value_or(rights::Chain{}); });
}

base::Result<void> HomeRights::MayRotateKey() { return reconcile::ErrNoMembershipYet; }

// The home scope goes first, followed by the scopes that carry the note. carrying_ is unset until
// AttachTo assigns it, so until then names come from the home scope alone.
std::vector<std::string> HomeRights::NamesFor(const std::string& person,
                                              const vsync::NoteID& note) {
  std::vector<vsync::ScopeID> scopes{vault_.VaultId()};
  if (carrying_) {
    for (const vsync::ScopeID& scope : carrying_(note)) scopes.push_back(scope);
  }
  return names_.NamesIn(person, scopes);
}

std::shared_ptr<const rights::RuleTable> HomeRights::HomeRules() { return ReadHome().table; }

// Gives the reading and the table built from that same reading, so a caller can use both together.
// Unlike HomeRules it returns the read error, and it has no separate answer for a document without
// heads.
base::Result<HomeRights::Reading> HomeRights::HomeReading() {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc, vault_.records().PeekManifest());
  std::shared_ptr<const rights::Membership> m = readings_.Get(*doc);
  return Reading{m, cache_.Get(*m, PinnedFounder())};
}

bool HomeRights::OwnerStands(const vsync::ScopeID& scope, const std::string& member,
                             std::span<const uint8_t> sign_pub) {
  if (scope != vault_.VaultId()) return true;
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (!table || !CertifiedOwner(*table, member)) return false;
  // Owning the member id is not enough: the key presented must equal the certified one in both
  // length and content.
  const rights::Bytes& certified = table->members.at(member).sign_pub;
  return std::equal(certified.begin(), certified.end(), sign_pub.begin(), sign_pub.end());
}

// Nothing when there is no table. The flag beside the rights says whether the folder chain was
// broken; the root has no chain, so there it is false.
std::optional<std::pair<rights::FolderRights, bool>> HomeRights::FolderRightsAt(
    std::string_view path) {
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (table == nullptr) return std::nullopt;
  if (path.empty()) return std::make_pair(rights::RootRights(*table), false);
  const rights::Chain chain = ChainAt(path);
  return std::make_pair(rights::RightsAlong(*table, chain.steps), chain.broken);
}

// For "Work/Plan.md" the slash is at 4 and the chain is that of "Work". For "Plan.md" there is no
// slash and the answer is nothing, the same as for a note whose path is unknown.
std::optional<rights::Chain> HomeRights::NoteChain(const vsync::NoteID& note) {
  const std::optional<std::string> path = vault_.notes().NotePath(note);
  if (!path) return std::nullopt;
  const size_t slash = path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string folder = vault_.folders().FolderIDAt(std::string_view(*path).substr(0, slash));
  // A folder without an id gives a broken chain instead of nothing, since callers such as
  // RoleOfNote treat nothing as the top level.
  if (folder.empty()) return rights::Chain{{}, true};
  return rights::FolderChain(vault_.folders().FolderSnapshot(), vault_.folders().GraftedFolders(),
                             folder);
}

rights::FolderRole HomeRights::FolderRoleOf(const std::string& member_hex,
                                            const vsync::NoteID& note) {
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (table == nullptr) return {};
  return FolderRoleIn(*table, member_hex, note);
}

rights::FolderRole HomeRights::FolderRoleIn(const rights::RuleTable& table,
                                            const std::string& member_hex,
                                            const vsync::NoteID& note) {
  return rights::FolderRoleOf(table, member_hex, [&] { return NoteChain(note); });
}

// Judges by the document passed in instead of the store's, for example one still being edited. The
// note's folder chain still comes from the vault's present folders.
rights::FolderRole HomeRights::FolderRoleInDoc(const crdt::Doc& home, const std::string& member_hex,
                                               const vsync::NoteID& note) {
  const Home read = TableOf(home);
  if (read.table == nullptr) return {};
  return FolderRoleIn(*read.table, member_hex, note);
}

rights::WriteAnswer HomeRights::FolderAllowsWrite(const std::string& member_hex,
                                                  const vsync::NoteID& note) {
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (table == nullptr) return rights::WriteAnswer::kYes;
  return rights::FolderAllowsWrite(*table, member_hex, [&] { return NoteChain(note); });
}

// `edit` may run twice, first against the stored reading to see whether it would write and then on
// the copy that is saved. It has to give the same result both times and leave no effects outside
// the membership it is handed.
base::Result<bool> HomeRights::EditManifest(MembershipEdit edit) {
  // An edit that finds nothing to write in the document as the store holds it would find nothing
  // in a fresh copy of the same heads either, so most edits (every adoption of an unchanged vault)
  // load nothing. A copy is loaded only to write in.
  if (auto peeked = vault_.records().PeekManifest(); peeked.ok()) {
    TAVRY_ASSIGN_OR_RETURN(bool writes, EditWrites(**peeked, edit, readings_));
    if (!writes) return false;
  }
  // Also reached when the peek failed, in which case the records' own edit decides the outcome and
  // reports any error.
  return EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
    return EditMembership(doc, edit, readings_);
  });
}

// Without a scope the home document is edited. An edit that changed nothing or failed causes
// neither a refresh nor a notification.
base::Result<bool> HomeRights::EditStatements(const std::optional<vsync::ScopeID>& scope,
                                              const reconcile::VaultRecords::ManifestEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(bool changed, scope ? vault_.records().EditScopeManifest(*scope, edit)
                                             : vault_.records().EditManifest(edit));
  if (changed) {
    // Refreshed before the hook is scheduled, so the hook finds caches that already reflect this
    // edit.
    RefreshManifestCache();
    MembershipChanged();
  }
  return changed;
}

void HomeRights::MembershipChanged() {
  std::shared_ptr<const std::function<void()>> hook = hook_.Get();
  // The task shares ownership of the hook, so replacing the hook meanwhile does not destroy the
  // one about to run.
  if (hook != nullptr) vault_.Background([hook] { (*hook)(); });
}

void HomeRights::RefreshManifestCache() {
  // Held for the whole refresh, so that of two refreshes the one that read an older document
  // cannot store its result last.
  base::MutexLock lock(refresh_mu_);
  // Whatever changed a membership or profiles document may have changed what somebody is called.
  names_.ForgetResolvedNames();
  auto peeked = vault_.records().PeekManifest();
  if (!peeked.ok()) {
    base::Logf("[identity] reading the membership document for attribution: {}",
               peeked.error().Text());
    // The bases and the verifier keep what they last held; only the resolved names are gone by
    // now.
    return;
  }
  bases_.Fill(notedoc::HomeBases(**peeked));
  const std::shared_ptr<const rights::Membership> read = readings_.Get(**peeked);
  const rights::Membership& home = *read;
  const auto table = cache_.Get(home, PinnedFounder());
  // A scope's certificates are checked from the founder pinned for it, else its own.
  std::vector<rights::Membership> scopes;
  std::vector<rights::RuleTable> tables;
  const auto docs = vault_.records().PeekScopeManifests();
  // Needed for more than speed: `pairs` keeps pointers to the elements of both vectors, and
  // growing either one would move its elements and leave those pointers dangling.
  scopes.reserve(docs.size());
  tables.reserve(docs.size());
  std::vector<ScopeDoc> pairs;
  for (const auto& [scope, doc] : docs) {
    const rights::Membership& m = scopes.emplace_back(ReadMembership(*doc));
    tables.push_back(rights::RuleTableOf(m, pins_.Pinned(scope).value_or(rights::Bytes{})));
    pairs.emplace_back(&m, &tables.back());
  }
  vsync::Heads heads;
  // The verifier is given the heads its keys were read at, taken from the same peeked document as
  // the table.
  for (const crdt::ChangeHash& h : (*peeked)->Heads()) heads.push_back(h.bytes);
  DeviceKeyTable keys = BuildDeviceKeys(home, *table, pairs);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::vector<vsync::DeviceWrap> listed =
      ring != nullptr ? ring->File().devices : std::vector<vsync::DeviceWrap>{};
  // The keyring wraps the vault's key to this person's devices alone; without an identity every
  // home device is taken for this person's.
  const std::set<std::string> mine =
      self_.identity != nullptr ? HomeUserIDs(*self_.identity) : std::set<std::string>{};
  keys.MarkUnlisted([&](const vsync::DeviceID& device, const DeviceKey& key) {
    // Devices of other people count as listed, since this keyring cannot speak for them. If `mine`
    // holds A alone, a device of B passes here, while a device of A passes only if the keyring
    // file names it.
    if (!mine.empty() && !mine.count(base::Hex(key.user))) return true;
    return std::any_of(listed.begin(), listed.end(),
                       [&](const vsync::DeviceWrap& d) { return d.device_id == device; });
  });
  // Keys and heads go in through one call, after everything above has been built, so the old table
  // serves until the new one is complete.
  verifier_.Replace(std::move(keys), std::move(heads));
}

base::Result<bool> HomeRights::Adopt(const AdoptInputs& in) {
  auto adopted = EditManifest(
      [&](rights::Membership& m) -> base::Result<bool> { return AdoptMembership(m, in); });
  if (!adopted.ok()) {
    base::Logf("[identity] recording this device in the vault's membership: {}",
               adopted.error().Text());
  }
  return adopted;
}

// Does nothing without an identity. Pins are made from the documents first, then an invitation is
// applied, then this device is recorded. The founder pin, bucket binding and protection records
// come last because they build on that membership.
void HomeRights::AdoptMembershipNow() {
  const std::shared_ptr<const VaultIdentity>& id = self_.identity;
  if (id == nullptr) return;
  // Must come before the inputs are gathered, because PinnedFounder below may return a pin made
  // here.
  PinFoundersFromManifests();
  const reconcile::VaultRecords::HomeKeys keys = vault_.records().HomeKeyFacts();
  std::vector<const vident::User*> others;
  // Bound by reference so that the stored addresses are those of the identity's own entries and
  // not of a loop copy.
  for (const vident::User& u : id->others) others.push_back(&u);
  const AdoptInputs in{.user = &id->user,
                       .device = id->device_id,
                       .device_sign_pub = id->device.pub,
                       .device_box_pub = id->box_pub,
                       .vault_hex = base::Hex(vault_.VaultId()),
                       .founderish = vault_.Founded() || keys.limited,
                       .holds_master = keys.has_master,
                       .home_gen = keys.gen,
                       .now = base::NowUnixMillis(),
                       .others = others,
                       .pinned = PinnedFounder()};
  // The admission is read before the membership is edited; it goes only once both edits stood,
  // so a failed one leaves it for the next open.
  const std::string hidden = vault_.Root() + "/.tavry";
  const std::optional<PendingAdmission> admission = PendingAdmissionFor(hidden, vault_.VaultId());
  // Only an error stops here. A false result means nothing had to be written, for instance because
  // the person is already recorded, and the adoption goes on.
  if (admission && !AdmitFromLink(*admission, in).ok()) return;
  if (!Adopt(in).ok()) return;
  if (admission) {
    ScopeNaming naming(vault_, names_, self_.identity);
    FinishAdmission(hidden, *admission, naming, vault_.VaultId());
  }
  // A device that founded the document at this adoption, or opened a copy it founded, trusts
  // that founder from now on.
  const rights::Bytes mine(id->user.sign_pub.begin(), id->user.sign_pub.end());
  // The document is peeked again because the adoption above may have just written it, founder
  // included.
  if (auto peeked = vault_.records().PeekManifest(); peeked.ok()) {
    // On a device of somebody who did not found the vault the keys differ and nothing is pinned
    // here.
    if (readings_.Get(**peeked)->founder == mine) pins_.Pin(mine, vault_.VaultId());
  }
  BindBuckets();
  // This device's record exists now, so how it protects its keys can be published on it.
  vault_.records().AdoptProtectionPolicy();
  vault_.records().PublishDeviceProtection();
}

base::Result<bool> HomeRights::AdmitFromLink(const PendingAdmission& admission,
                                             const AdoptInputs& in) {
  const vident::User& u = *in.user;
  base::Result<bool> admitted =
      EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        notedoc::Member entry{.id = u.id.Hex(),
                              .sign_pub = notedoc::ByteString(u.sign_pub.begin(), u.sign_pub.end()),
                              .box_pub = notedoc::ByteString(u.box_pub.begin(), u.box_pub.end())};
        // Any entry under this id, in whatever state, is left as it is. This also makes a repeat
        // harmless: if the adoption failed after this edit stood, the next open meets the same
        // invitation and writes nothing.
        if (notedoc::RawMembers(doc).count(entry.id)) return false;
        // A refused admission returns before PutMember, so the document stays unchanged.
        if (!AdmittedEntry(admission, in.now, in.vault_hex, u, entry)) return false;
        return notedoc::PutMember(doc, entry);
      });
  if (!admitted.ok()) {
    base::Logf("[links] recording this person as a member from the invitation: {}",
               admitted.error().Text());
  }
  return admitted;
}

// Builds the admitter from this person's id and signing key pair and hands over to the overload
// below. Without an identity the admitter is left empty, and what that allows is decided there.
base::Result<bool> HomeRights::ConfirmMember(const std::string& key) {
  std::optional<Admitter> me;
  if (const auto& id = self_.identity)
    me = Admitter{id->user.id.Hex(), {id->user.sign_pub, id->user.sign_priv}};
  return ConfirmMember(key, me);
}

// An unreadable document is logged and gives an empty list, so callers cannot tell it from a vault
// without members by the result alone.
std::vector<MemberInfo> HomeRights::Members() {
  auto peeked = vault_.records().PeekManifest();
  if (!peeked.ok()) {
    base::Logf("[identity] the membership document is unreadable: {}", peeked.error().Text());
    return {};
  }
  const std::shared_ptr<const rights::Membership> doc = readings_.Get(**peeked);
  return MemberRows(*doc, self_.id, base::NowUnixMillis(),
                    names_.MemberNamesIn(*doc, vault_.VaultId()));
}

// Runs as a manifest edit, so the confirmation may be worked out twice, and a change that is saved
// refreshes the caches and notifies the hook.
base::Result<bool> HomeRights::ConfirmMember(const std::string& key,
                                             const std::optional<Admitter>& admitter) {
  return EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    // The edit is handed the document's reading as it stands, whose table the cache holds.
    return membership::ConfirmMember(m, *cache_.Get(m, PinnedFounder()), key, admitter);
  });
}

}  // namespace tavry::membership
