// This person's rights in an open vault, read from its home membership document: the role
// queries that the vault's rights seam answers, the document's rule table cached by its heads,
// the rights in force at a folder, and edits of the document through the rights reading.
//
//   options.attach = [self](Coordinator& vault, VaultSeams& seams) {
//     HomeRights::AttachTo(vault, seams, self);
//   };
//   HomeRights::Of(vault)->RoleAt("Projects");   // "writer", "" where a rule keeps them out
//
// A device whose identity the document does not record acts as "owner"; a document the store holds
// but cannot read gives no role. Only members the chain of certificates reaches from the founder
// hold rights (rule_table.h).
//
// Thread safety: every method may be called from any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_VAULT_HOME_RIGHTS_H_
#define TAVRY_MEMBERSHIP_VAULT_HOME_RIGHTS_H_

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/functional/function_ref.h"
#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "membership/admitter.h"
#include "membership/adoption.h"
#include "membership/edit_manifest.h"
#include "membership/members_list.h"
#include "membership/membership_verifier.h"
#include "membership/reading_cache.h"
#include "membership/rights/chain.h"
#include "membership/rights/folder_role.h"
#include "membership/rights/role_query.h"
#include "membership/rights/rules_cache.h"
#include "membership/vault/admission.h"
#include "membership/vault/founded_scopes.h"
#include "membership/vault/founder_pins.h"
#include "membership/vault/history_starts.h"
#include "membership/vault/vault_identity.h"
#include "membership/vault/vault_names.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_seams.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

// Who this device speaks for in the vault.
struct HomeSelf {
  std::string id;  // this identity's member id, 32 hex digits; "" without one
  // The home founder to trust while this device pinned none (founder_pins.h); empty: the
  // document's own.
  rights::Bytes pinned_founder;
  // The identity that signs this device's changes and records itself at adoption; null: the
  // vault's stand-in goes on signing, and nothing is adopted.
  std::shared_ptr<const VaultIdentity> identity;
};

// What a limited copy of another person's vault says of this person there.
struct LimitedStanding {
  std::string role;  // the limited role; "" in a full copy or without one
  bool read_only = false;
};

class HomeRights final : public reconcile::RightsSource {
 public:
  // REQUIRES: `vault` outlives the value (it does once attached: the vault's seams hold it).
  // `no_identity` answers the role queries of a device without an identity; null: "owner".
  HomeRights(reconcile::Coordinator& vault, HomeSelf self,
             std::shared_ptr<reconcile::RightsSource> no_identity = nullptr);
  // Makes the vault's rights seam a HomeRights, kept by a part of the vault so that Of finds it;
  // the seam's stand-in goes on answering for a device without an identity, as it did (a device
  // that cannot sign reads). Fills the membership cache and makes it the vault's verifier of
  // arriving changes; on a device that can sign and has an identity, that identity signs its
  // changes (membership_signer.h). Only inside OpenOptions::attach.
  static HomeRights& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                              HomeSelf self);
  // The attached rights; null when none are.
  static HomeRights* Of(reconcile::Coordinator& vault);

  // The role at the folder path ("" is the root), along the chain of its nearest live folder;
  // the limited role everywhere in a read-only limited copy.
  std::string RoleAt(std::string_view path) override;
  // The role on the note, along the chain of its folder (no chain at the root or without a path);
  // the limited role in a read-only limited copy.
  std::string RoleOfNote(const vsync::NoteID& note);
  // Whether the home document's certified members hold this identity. A record this device wrote
  // of itself holds no rights until a member's chain reaches it; what has no role for that
  // reason is this person's to hear, as an invitation still to come or a vault of another
  // identity. True where no such record decides: no identity, a limited copy, no home document.
  bool SelfCertified();
  // Installs what the role queries ask of a limited copy, read anew at each query; none: a full
  // copy.
  void SetLimitedStanding(std::function<LimitedStanding()> standing) {
    limited_.Set(std::move(standing));
  }
  // Key rotation is not this part's to grant yet: ErrNoMembershipYet.
  base::Result<void> MayRotateKey() override;
  // The person's names in the home scope and the scopes that carry the note, vouched names first
  // (vault_names.h).
  std::vector<std::string> NamesFor(const std::string& person, const vsync::NoteID& note) override;
  // What people are called in the vault's scopes; emptied whenever the membership cache is.
  VaultNames& Names() { return names_; }
  // What folder plans read of the scopes this person founded, by document heads.
  FoundedReadings& Founded() { return founded_; }
  // For the home scope: a certified owner of the home document (bucket_binding.h) under that
  // very signing key; never without a readable home document. Another scope's manifest keeps
  // its own owner checks until this device reads rights in held scopes.
  bool OwnerStands(const vsync::ScopeID& scope, const std::string& member,
                   std::span<const uint8_t> sign_pub) override;

  // The rule table of the home document, built once per state of it; null when the store holds
  // no home document or cannot read it.
  std::shared_ptr<const rights::RuleTable> HomeRules();
  // The home document's reading and its rule table, of one state of the document; the store's
  // error when it cannot be read.
  struct Reading {
    std::shared_ptr<const rights::Membership> doc;
    std::shared_ptr<const rights::RuleTable> table;
  };
  base::Result<Reading> HomeReading();
  // The rights in force at the folder path: the root rights for "", and a broken chain marked so.
  // Nothing without a readable home document.
  std::optional<std::pair<rights::FolderRights, bool>> FolderRightsAt(std::string_view path);
  // The change authority's questions about `member_hex`, the author of a change to `note`
  // (folder_role.h): no rules apply without a readable home document or outside every folder;
  // a note whose folder is not a live registered one is undecided while rules exist.
  rights::FolderRole FolderRoleOf(const std::string& member_hex, const vsync::NoteID& note);
  // The same under a table the caller read from HomeRules, for one question asked of many.
  rights::FolderRole FolderRoleIn(const rights::RuleTable& table, const std::string& member_hex,
                                  const vsync::NoteID& note);
  // The same under the rules of that state of the home document, whatever the store holds now.
  rights::FolderRole FolderRoleInDoc(const crdt::Doc& home, const std::string& member_hex,
                                     const vsync::NoteID& note);
  rights::WriteAnswer FolderAllowsWrite(const std::string& member_hex, const vsync::NoteID& note);
  // Edits the home document through its rights reading (edit_manifest.h) and commits it when the
  // edit changed it; whether it did. A commit refreshes the membership cache and signals the
  // membership change. The store's and the edit's errors, nothing committed or signalled. The
  // edit is first run on the store's own copy and, only when it changes that, again on a fresh
  // one: it must decide from the reading it is handed and set what it reports afresh each run.
  base::Result<bool> EditManifest(MembershipEdit edit);
  // The same for an edit of the raw statements of the membership document of `scope` (nothing:
  // the home one), such as the signed removals and revocations.
  base::Result<bool> EditStatements(const std::optional<vsync::ScopeID>& scope,
                                    const reconcile::VaultRecords::ManifestEdit& edit);
  // The identity this device signs with in the vault; null without one.
  const std::shared_ptr<const VaultIdentity>& Identity() const { return self_.identity; }
  // Starts the membership hook, when one is set, as a counted background task of the vault:
  // never on the caller's task, and not once the vault began to close.
  void MembershipChanged();
  // Installs the hook run after every membership change, replacing an earlier one; an empty
  // function removes it.
  void SetMembershipHook(std::function<void()> hook) { hook_.Set(std::move(hook)); }
  // Records this device and identity in the home document (adoption.h) in one edit; whether it
  // wrote. Logs "[identity] recording this device in the vault's membership:" and the error when
  // the edit fails.
  base::Result<bool> Adopt(const AdoptInputs& in);
  // Records this person's member entry from a vault join link's admission (admission.h) when the
  // home document holds none for them yet, in one edit of its own; whether it wrote. The edit's
  // error, logged "[links] recording this person as a member from the invitation:".
  base::Result<bool> AdmitFromLink(const PendingAdmission& admission, const AdoptInputs& in);
  // Adoption as the vault opens, once its hooks are in place: pins the founders of the home and
  // held scopes' documents that have none yet and whose founder's own record verifies; turns a
  // pending admission of this vault (admission.h) into this person's member entry
  // (AdmitFromLink); then Adopt with this identity, this device and the vault's keys as they are
  // now, at the current time, after which the admission is finished. A vault founded at this
  // open, a limited copy and, in a document that names no founder yet, a device holding the vault
  // master key found it; the founder this identity is, is pinned. Then the buckets are bound to
  // the vault's bucket-admin key. Nothing without an identity.
  void AdoptMembershipNow();
  // The founder the home document's certificates are checked from: the one pinned on this
  // device, else the one this device was told of, else (empty) the document's own.
  rights::Bytes PinnedFounder() const;
  // The vault's founder pins (founder_pins.h).
  FounderPins& Pins() { return pins_; }
  // The membership cache: replaces the verifier's device keys with those the home document and
  // the membership documents of the held scopes vouch for now (device_keys.h), a home device's
  // key signing only while the vault's keyring lists the device, and the cached home bases with
  // the home document's. Empties the name cache. Called at
  // attach, after every committed edit here, and by whoever hears of changes to the document
  // arriving. A document that cannot be read is logged ("[identity] reading the membership document
  // for attribution:") and the keys stay as they were.
  void RefreshManifestCache();
  // The home bases of each note as the membership cache last read them; the document store's
  // home-bases hook, installed at attach before any refresh of the scopes, answers from it.
  const HomeBaseCache& Bases() const { return bases_; }
  // The store's verifier of arriving changes, answering from the membership cache.
  const MembershipVerifier& Verifier() const { return verifier_; }
  // The member rows of the home document (members_list.h), this identity's marked as self; no
  // rows, logged ("[identity] the membership document is unreadable:"), when it cannot be read.
  // No profiles document is read here yet, so names stay empty.
  std::vector<MemberInfo> Members();
  // Confirms the provisional member `key` names (confirm_member.h) in one edit, judged by the
  // certified members of the document the edit reads: kAdmitRefused unless `admitter` may admit
  // that role, with nothing committed.
  base::Result<bool> ConfirmMember(const std::string& key, const std::optional<Admitter>& admitter);
  // ConfirmMember admitted by this person's identity in the vault; refused without one.
  base::Result<bool> ConfirmMember(const std::string& key);

 private:
  struct Home {
    rights::HomeDoc state = rights::HomeDoc::kAbsent;
    std::shared_ptr<const rights::RuleTable> table;
  };
  Home ReadHome();
  LimitedStanding Limited() const;
  // The rule table of that state of the home document; kAbsent for one without heads.
  Home TableOf(const crdt::Doc& doc);
  std::string RoleAlong(const LimitedStanding& limited, absl::FunctionRef<rights::Chain()> chain);
  rights::Chain ChainAt(std::string_view path);
  // The chain of the note's folder; nothing for a note without a path or at the root.
  std::optional<rights::Chain> NoteChain(const vsync::NoteID& note);

  void PinFoundersFromManifests();
  // On a device holding the vault master key: a certified owner records the bucket-admin key in
  // the home document (bucket_binding.h), and the keyring file is marked bound from the
  // generation a certified owner's record names, once. Failures are logged ("[identity]
  // publishing the vault's bucket admin key:", "[identity] recording the bucket binding in the
  // keyring:") and tried again at the next adoption.
  void BindBuckets();

  reconcile::Coordinator& vault_;
  const HomeSelf self_;
  const std::shared_ptr<reconcile::RightsSource> no_identity_;
  ReadingCache readings_;  // of the home document, by its heads
  rights::RulesCache cache_;
  base::Mutex refresh_mu_;  // one refresh at a time, so an older reading never replaces a newer
  MembershipVerifier verifier_;
  HomeBaseCache bases_;
  reconcile::AtomicHook<void()> hook_;
  reconcile::AtomicHook<LimitedStanding()> limited_;
  reconcile::StateSeal seal_;
  FounderPins pins_;
  VaultNames names_;
  FoundedReadings founded_;
  // The shared scopes that carry a note; set at attach, before any task runs. Empty: none.
  std::function<std::vector<vsync::ScopeID>(const vsync::NoteID&)> carrying_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_HOME_RIGHTS_H_
