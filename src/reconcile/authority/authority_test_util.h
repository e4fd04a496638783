// The authority lab: one vault's home membership document with real keys and certificates, a
// shared scope carrying a note signed elsewhere, and judges (devices, each a store of its own in
// this process with the scope authoriser installed) that take in changes as they arrive from
// other devices.
//
//   AuthorityLab lab;
//   auto olga = lab.JudgeFor(&lab.olga);        // Olga's own device
//   Arrival a = lab.Change(lab.will.device, lab.will.user, lab.note, Part::kBody);
//   EXPECT_EQ(olga->Take(a), vsync::Verdict::kAllow);
//
// Olga founds the vault (owner); `owner` is an admin; Will a writer whose phone is revoked; Cleo
// a commenter; Rita a reader; Remy a writer removed with a cutoff; Rex one removed with a cutoff
// that does not verify; Dora a writer made a reader without a cutoff; Lou joined by a share link
// in time, lou_late after its redeem-by time, lou_early before the invitation was made; `forger`
// a reader whose listed device signs anything as anyone, and who listed a device of Will's with
// a box of her own signing (will_unboxed).
#ifndef TAVRY_RECONCILE_AUTHORITY_AUTHORITY_TEST_UTIL_H_
#define TAVRY_RECONCILE_AUTHORITY_AUTHORITY_TEST_UTIL_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "crdt/doc.h"
#include "reconcile/authority/scope_authorizer.h"
#include "reconcile/coordinator/seam_verifier.h"
#include "vsync/blobstore/blobstore_test_util.h"
#include "vsync/changes/change_authority.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::reconcile::testing {

struct LabDevice {
  vsync::DeviceID id{};
  base::Ed25519Pair keys;
  notedoc::ByteString box;  // its box key in the home scope
};

struct LabPerson {
  std::string hex;  // user id, 32 hex digits
  vsync::UserID16 user{};
  base::Ed25519Pair keys;
  LabDevice device;
};

LabDevice NewDevice();
// A fresh identity; its id is its signing key's user id, as a founder's must be.
LabPerson NewPerson();
// The member record of `p` in `scope` (hex) certified by `by`.
notedoc::Member Certified(const std::string& scope, const LabPerson& p, const LabPerson& by,
                          const std::string& role, int64_t at);
// The id of the lab's share link `n` (base64url): 1 is Lou's, open until 4000.
std::string LinkID(uint8_t n);
// `p`, a writer, joined at `at` through the link `link` (base64url) `by` granted until
// `redeem_by`.
notedoc::Member Redeemed(const vsync::ScopeID& scope, const std::string& link, const LabPerson& p,
                         const LabPerson& by, int64_t redeem_by, int64_t at);
// The record of `of`'s device, its box signed and its keys certified by `of`.
notedoc::Device DeviceRecord(const std::string& scope, const LabDevice& dev, const LabPerson& of);

// A copy of `doc` with its whole history.
crdt::Doc Copy(const crdt::Doc& doc);
// An edit that deletes `user`'s cutoff from a membership document.
std::function<void(crdt::Doc&)> DropCutoffOf(const std::string& user);

// A change as it arrives: the sealed chunk under its key.
struct Arrival {
  std::vector<uint8_t> chunk;
  vsync::ChunkKey key;
  crdt::Bytes change;  // a base's snapshot record
  vsync::Attribution who;
  vsync::Signature signature{};
};

enum class Part { kBody, kComments };

// "hold", "allow", "refuse", or "none" when the authority did not answer.
const char* VerdictName(std::optional<vsync::Verdict> v);

// The context of one judge: tables standing in for the vault's identity, pins and rules.
class LabContext final : public AuthorityContext {
 public:
  std::vector<vsync::UserID16> OwnUsers() const override { return own; }
  vsync::ScopeID HomeScope() const override { return home; }
  std::optional<std::vector<uint8_t>> FounderPin(const vsync::ScopeID& scope) const override;
  std::vector<vsync::ScopeID> HeldScopes() const override { return {shared}; }
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note) const override;
  vsync::NoteID ManifestIDFor(const vsync::ScopeID& scope) const override;
  std::optional<vsync::ScopeID> PurgeScopeOf(const vsync::NoteID& log) const override;
  FolderRole FolderRoleOf(const crdt::Doc& home, const std::string& member_hex,
                          const vsync::NoteID& note) const override;
  CeilingAnswer CeilingRefuses(CommentsOnlyCheck comments_only, const vsync::NoteID& note,
                               const vsync::Attribution& author) const override;

  std::vector<vsync::UserID16> own;
  vsync::ScopeID home{}, shared{};
  std::map<vsync::ScopeID, notedoc::ByteString> pins;
  std::set<vsync::NoteID> carried;                                            // into `shared`
  std::map<std::pair<vsync::NoteID, std::string>, std::string> folder_roles;  // note, member
  std::set<vsync::NoteID> unplaced;  // rules exist but cannot place the note's folder yet
  std::map<vsync::NoteID, std::string> ceilings;
};

// One device judging arrivals: its store over a simulated disk with a salvage folder per note
// ("salvage/<note hex>"), the authoriser as its verifier and change authority.
class LabJudge {
 public:
  explicit LabJudge(vsync::KeyringPtr ring, LabContext context);
  // Takes the arrival in: allow when it landed, hold when the quarantine keeps it, refuse when
  // the store turned it away.
  vsync::Verdict Take(const Arrival& a);
  // The store checks `device`'s changes under `key` from now on, as when the vault itself was
  // told of the device, whatever the membership documents say.
  void Believe(const vsync::DeviceID& device, const vsync::PubKey& key) {
    told_keys_.Publish(device, key);
  }
  // The store opened again over the same disk, with a new authoriser: nothing of the last run
  // is remembered but what is stored.
  void Reopen();
  // The note's root map as text, "" when it cannot be loaded.
  std::string Text(const vsync::NoteID& note);
  vsync::DocStore& store() { return *store_; }
  vsync::FSBlobStore& blobs() { return *blobs_; }
  const LabContext& context() const { return context_; }
  const ScopeAuthorizer& authorizer() const { return *authorizer_; }

 private:
  vsync::KeyringPtr ring_;
  LabContext context_;
  const vsync::DeviceID own_id_ = NewDevice().id;
  vident::DeviceKey own_key_ = *vident::NewDeviceKey();
  vsync::DeviceSigner signer_;  // of what the device writes itself, believed as its own
  std::unique_ptr<vsync::SimFs> disk_ = vsync::testing::NewDisk();
  vsync::DeviceKeys told_keys_;
  SeamVerifier verifier_{&told_keys_};
  std::unique_ptr<vsync::FSBlobStore> blobs_;
  std::unique_ptr<vsync::DocStore> store_;
  std::optional<ScopeAuthorizer> authorizer_;  // over store_, made again with it
};

class AuthorityLab {
 public:
  AuthorityLab();

  vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  vsync::ScopeID home{}, shared{};
  LabPerson olga, owner, will, cleo, rita, remy, rex, dora, lou, lou_late, lou_early, forger;
  LabDevice will_phone, will_unboxed, made_up;
  // `ruled`: the folder rules make Will a reader there and Rita a writer.
  const vsync::NoteID note{0x70, 1}, elsewhere{0x70, 2}, read_capped{0x70, 3},
      comment_capped{0x70, 4}, ruled{0x70, 5}, unplaced{0x70, 6}, remy_cut{0x70, 7};
  // Reserved documents every judge holds in their first state, the notes' own.
  std::vector<vsync::NoteID> reserved;
  // Not a member yet: joins by Lou's link with records of their own.
  LabPerson joiner;
  // Before the removals: Remy's change, Olga's on top of it (Remy's cutoff frontier), Dora's as
  // a writer and Olga's on top of that; after them, Remy's and Dora's on top of those.
  Arrival remy_early, olga_over_remy, dora_early, olga_over_dora, remy_late, dora_late;
  // Remy's last change of `remy_cut`: his cutoff frontier there is this change alone.
  Arrival remy_last;

  // A judge that holds the membership documents and the notes, as `self`'s device (null: a
  // device of nobody's yet, freshly paired).
  std::unique_ptr<LabJudge> JudgeFor(const LabPerson* self) const;
  // Olga revokes `device` in the judge's home membership document, as her own edit there.
  void Revoke(LabJudge& judge, const LabDevice& device) const;
  // A change of `note` signed by `device` as `as`, on top of `on` (the note's first state when
  // empty); an agent's change when `client` is given. Signed with `signing` instead of the
  // device's key when given.
  Arrival Change(const LabDevice& device, const vsync::UserID16& as, const vsync::NoteID& note,
                 Part part, const std::vector<const Arrival*>& on = {},
                 const std::string& client = "", const base::Ed25519Pair* signing = nullptr) const;
  // A change of `note` made by `edit` (which must make one) on a copy of `from` with `on`
  // applied; signed with `signing` instead of the device's key when given.
  Arrival Edit(const crdt::Doc& from, const LabDevice& device, const vsync::UserID16& as,
               const vsync::NoteID& note, const std::function<void(crdt::Doc&)>& edit,
               const std::vector<const Arrival*>& on = {},
               const base::Ed25519Pair* signing = nullptr) const;
  // A base of `note`: the snapshot of `doc`, signed by `device` as `as` (an agent's when
  // `client` is given); `document` replaces the saved document when given.
  Arrival Base(const crdt::Doc& doc, const LabDevice& device, const vsync::UserID16& as,
               const vsync::NoteID& note, const std::vector<uint8_t>* document = nullptr,
               const std::string& client = "") const;
  // The home membership document every judge starts from, and a note's first state.
  const crdt::Doc& manifest() const { return manifest_; }
  const crdt::Doc& first() const { return first_; }

 private:
  Arrival Sealed(crdt::Doc& doc, const std::vector<crdt::ChangeHash>& heads,
                 const LabDevice& device, const vsync::UserID16& as, const vsync::NoteID& note,
                 const std::string& client, const base::Ed25519Pair* signing) const;

  crdt::Doc manifest_ = crdt::Doc::New();
  crdt::Doc shared_manifest_ = crdt::Doc::New();
  crdt::Doc first_ = crdt::Doc::New();
  mutable int edits_ = 0;
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_AUTHORITY_AUTHORITY_TEST_UTIL_H_
