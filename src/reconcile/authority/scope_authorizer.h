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
// signature; the store asks only those. Reserved documents other than purge logs pass on the
// device test alone for now.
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
  // A base stands for the whole note: judged as a change of it by the base's signer.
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

 private:
  struct Judged;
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
  std::shared_ptr<const ManifestView> ManifestOf(const vsync::ScopeID& scope) const;
  std::vector<std::shared_ptr<const ManifestView>> HeldManifests() const;

  const AuthorityContext& cx_;
  vsync::DocStore& store_;
  mutable ManifestCache manifests_;
  mutable NoteDocCache notes_;
};

// What the purge rules read of a membership view: its trusted founder, members and chains.
PurgeManifest PurgeManifestOf(const std::shared_ptr<const ManifestView>& view);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_SCOPE_AUTHORIZER_H_
