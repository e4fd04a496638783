// The vault's change authority: every change another device or person signed is allowed, held
// or refused by its author's standing in the membership documents of the scopes that carry the
// note (the home one and each held shared scope listing it). An author is allowed only through a
// device the allowing document lists under them, boxed and certified by their member key and not
// revoked, whose key the change's signature verifies under. A refused author's change may still
// land within the cutoff recorded at their removal; a commenter writes only a note's "comments";
// an agent's change is bounded by the agent ceiling. Purge logs are judged by PurgeVerdictIn
// (purge_authority.h) over the scope's membership.
//
// The authoriser is also the store's verifier: a device's key is the one its home or held
// scope's document lists with a box its member signed.
//
//   ScopeAuthorizer authority(context, store);
//   store.ingest().SetAuthorizer(&authority);
//   Verdict v = authority.MayWrite(key, attribution);   // local questions; lets no chunk in
//
// Only the signed questions (MayWriteNoteChange, MayWriteChange, MayAdoptBase) check the
// signature; the store asks only those. A change of a reserved document is judged by the
// membership document that governs it (reserved_trial.h), one of a membership document with the
// note's held changes applied on a fork. A base stands for the whole note: its signer must be
// allowed to rewrite it, and a base of a membership document must name no founder but the one
// this device holds the scope under.
//
// Thread safety: every method may be called from any thread, also at the same time, while the
// context and the store live.
#ifndef TAVRY_RECONCILE_AUTHORITY_SCOPE_AUTHORIZER_H_
#define TAVRY_RECONCILE_AUTHORITY_SCOPE_AUTHORIZER_H_

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "reconcile/authority/authority_context.h"
#include "reconcile/authority/doc_caches.h"
#include "reconcile/authority/reserved_trial.h"
#include "reconcile/authority/standing.h"
#include "reconcile/coordinator/purge_authority.h"
#include "vsync/changes/change_authority.h"

namespace tavry::reconcile {

class ScopeAuthorizer final : public vsync::Authorizer, public vsync::Verifier {
 public:
  // REQUIRES: `context` and `store` outlive the authoriser.
  ScopeAuthorizer(const AuthorityContext& context, vsync::DocStore& store)
      : cx_(context), store_(store) {}

  // ---- Authorizer ----
  // The verdict on the author's standing, with the device test but no signature.
  vsync::Verdict MayWrite(const vsync::ChunkKey& key,
                          const vsync::Attribution& author) const override;
  std::optional<vsync::Verdict> MayWriteNoteChange(const vsync::ChunkKey& key,
                                                   const vsync::Attribution& author,
                                                   base::ByteSpan signature,
                                                   base::ByteSpan change) const override;
  std::optional<vsync::Verdict> MayWriteChange(
      const vsync::ChunkKey& key, const vsync::Attribution& author, base::ByteSpan signature,
      base::ByteSpan change, const std::function<vsync::HeldChanges()>& held) const override;
  // A membership change whose device no verifier publishes yet: only with a founder pinned
  // here, and allowed only when its signature verifies under a device certified, along a chain
  // from that founder, in the document with the pending batch applied; refused as
  // MayWriteChange refuses; held otherwise.
  std::optional<vsync::Verdict> MayWriteUnpublished(
      const vsync::ChunkKey& key, const vsync::Attribution& author, base::ByteSpan signature,
      base::ByteSpan change, const std::function<vsync::HeldChanges()>& held) const override;
  // A base of a membership document from such a device: only with a founder pinned here, a base
  // MayAdoptBase would not refuse for what it names or takes away, and a signature that verifies
  // under a device the base's own document certifies along a chain from that founder.
  std::optional<vsync::Verdict> MayAdoptUnpublishedBase(const vsync::ChunkKey& key,
                                                        const vsync::Attribution& author,
                                                        base::ByteSpan signature,
                                                        base::ByteSpan record) const override;
  // A membership document's snapshot already in its slot, signed by such a device: allowed as
  // MayAdoptUnpublishedBase allows, or under a device that the document as its stored changes
  // alone make it (they were judged as they arrived) certifies from its trusted founder, where
  // MembershipBase would not refuse it.
  std::optional<vsync::Verdict> MayKeepStoredBase(const vsync::ChunkKey& key,
                                                  const vsync::Attribution& author,
                                                  base::ByteSpan signature,
                                                  base::ByteSpan record) const override;
  // Every base of every note; `record` is the snapshot record.
  std::optional<vsync::Verdict> MayAdoptBase(const vsync::ChunkKey& key,
                                             const vsync::Attribution& author,
                                             base::ByteSpan signature,
                                             base::ByteSpan record) const override;

  // ---- Verifier ----
  std::optional<vsync::PubKey> SigningKey(const vsync::DeviceID& device) const override;
  // Whether the document that lists the device lists it under `user`.
  bool Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const override;
  // Moves whenever the home or a held scope's membership document changes.
  uint64_t Epoch() const override;

  // ---- Inner questions ----
  bool Own(const vsync::UserID16& user) const;
  // The home manifest, then each held shared scope carrying the note; unreadable ones left out.
  std::vector<std::shared_ptr<const ManifestView>> ManifestsFor(const vsync::NoteID& note) const;
  // Whether the note is carried into a shared scope that flags it as signed elsewhere.
  bool SignedElsewhere(const vsync::NoteID& note) const;
  // Whether the author counts as a commenter of the note in any of its manifests.
  bool CommenterFor(const vsync::NoteID& note, const vsync::UserID16& user) const;
  // The purge verdict for a change of the purge log `log` by `author`.
  vsync::Verdict MayPurge(const vsync::NoteID& log, const vsync::UserID16& author) const;
  // This person's own change of a membership document: held until everything it builds on is
  // stored or held, then by the device test in the document, with its pending chain, or with
  // every pending change of the document.
  vsync::Verdict OwnMembershipChange(const vsync::ChunkKey& key, const vsync::Attribution& author,
                                     const SignedAs& sig, base::ByteSpan change,
                                     const vsync::HeldChanges& held) const;
  // Another's change of a reserved document other than a purge log, envelope or foreign person
  // document, by the governing membership document.
  vsync::Verdict MayWriteReserved(const vsync::ChunkKey& key, const vsync::Attribution& author,
                                  const SignedAs& sig, base::ByteSpan change,
                                  const vsync::HeldChanges& held) const;
  // The membership document that governs the reserved note: its scope's for a scope document,
  // else the home one; null for a scope not held or a document that cannot be read.
  std::shared_ptr<const ManifestView> Governing(const vsync::NoteID& note) const;
  // The scope whose membership document the note is; nothing when it is none of a held scope.
  std::optional<vsync::ScopeID> ManifestScope(const vsync::NoteID& note) const;

 private:
  struct Judged;
  // At the debug level: the first three dependencies of a held change that are not here, each
  // with where it stands in the store, and how many more there are.
  void ExplainMissing(const vsync::ChunkKey& key, const vsync::Heads& missing) const;

  enum class Confinement { kConfined, kNot, kUndecided, kError };

  // `sig`: the signature to check; null for the local questions.
  Judged Judge(const vsync::ChunkKey& key, const vsync::Attribution& author,
               const SignedAs* sig) const;
  Judged WalkManifests(const vsync::ChunkKey& key, const vsync::Attribution& author,
                       const SignedAs* sig) const;
  // The device test in the first of the home and held scopes' documents that lists the device.
  vsync::Verdict DeviceAnywhere(const vsync::Attribution& author, const SignedAs* sig) const;
  // Whether every operation of the change lies under the note document's "comments".
  Confinement CommentsOnly(const vsync::NoteID& note, base::ByteSpan change) const;
  vsync::Verdict UnderCeiling(const vsync::NoteID& note, const vsync::Attribution& author,
                              base::ByteSpan change) const;
  // The verdict on the signer of a base of the note, as on a change rewriting all of it.
  vsync::Verdict BaseSigner(const vsync::ChunkKey& key, const vsync::Attribution& author,
                            const SignedAs& sig) const;
  // What a base of a membership document must be besides: loadable, naming only the founder
  // this device holds the scope under, taking nothing away from the document held here (as it
  // would stand once the base is taken up).
  vsync::Verdict MembershipBase(const vsync::ChunkKey& chunk, base::ByteSpan record) const;
  // The founder pinned for the scope; empty when none.
  notedoc::ByteString PinOf(const vsync::ScopeID& scope) const;
  std::shared_ptr<const ManifestView> ManifestOf(const vsync::ScopeID& scope) const;
  std::vector<std::shared_ptr<const ManifestView>> HeldManifests() const;

  const AuthorityContext& cx_;
  vsync::DocStore& store_;
  mutable ManifestCache manifests_;
  mutable NoteDocCache notes_;
};

// What the purge rules read of a membership view: its trusted founder, members and chains.
PurgeManifest PurgeManifestOf(const std::shared_ptr<const ManifestView>& view);

// Whether the document records at least one founder claim and every one is `founder`.
bool FounderClaimsOnly(const crdt::Reader& doc, const notedoc::ByteString& founder);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_SCOPE_AUTHORIZER_H_
