// The judgement of one change of a reserved document against the membership document that
// governs it: the author's standing there, their device, and for a membership document the
// document as it would stand with the change and the pending ones applied, each worked out on a
// private fork, never on the governing document itself.
//
//   ReservedTrial trial(governing, pin, key, author, &signed_as, questions);
//   Verdict v = trial.Membership(pending);   // or trial.Standing(governing, pending.deps)
//
// Thread safety: a trial is used by one caller; the views it reads may be shared.
#ifndef TAVRY_RECONCILE_AUTHORITY_RESERVED_TRIAL_H_
#define TAVRY_RECONCILE_AUTHORITY_RESERVED_TRIAL_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "reconcile/authority/manifest_view.h"
#include "reconcile/authority/pending_set.h"
#include "reconcile/authority/standing.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

using vsync::IsMembershipDoc;

// A trial fork of the governing document, read as a view only once something asks.
class TrialFork {
 public:
  TrialFork(crdt::Doc doc, const ManifestView& governing);
  const crdt::Doc& doc() const { return *doc_; }
  const ManifestView& view() const;

 private:
  const std::shared_ptr<const crdt::Doc> doc_;
  const ManifestView& governing_;
  mutable std::shared_ptr<const ManifestView> view_;
};

class ReservedTrial {
 public:
  static constexpr size_t kMaxOnTop = 32;

  // `pin`: the founder pinned for the governing scope, empty when none. `sig` may be null (no
  // signature to check). Everything outlives the trial.
  ReservedTrial(const ManifestView& governing, const notedoc::ByteString& pin,
                const vsync::ChunkKey& key, const vsync::Attribution& author, const SignedAs* sig,
                vsync::ChangeQuestions& questions);

  // Whether the user's certificate chain in `doc` reaches the founder this device holds the
  // scope under (the pin, else the governing document's, else `doc`'s own).
  bool ChainHolds(const ManifestView& doc, const std::string& user_hex) const;
  // The note authoriser's device test in `doc`. In a fork, the author's member key must be the
  // one the governing document gives them, when it names them.
  vsync::Verdict DeviceVerdict(const ManifestView& doc) const;
  // Whether `doc` names the author as an active member whose certificate chain reaches the
  // founder this device holds the scope under, with the change's device boxed and certified by
  // them, not revoked, and the signature verifying under its key.
  bool SignedByCertified(const ManifestView& doc) const;
  // SignedByCertified in the governing document with the pending batch applied; for an author
  // the batch removes after the change, in the document as the remover saw it.
  bool SignedByCertifiedOnBatch(const PendingSet& pending) const;
  // The author's standing by the governing document's members, cutoffs read in `doc` (asked for
  // only then); nothing when it does not decide.
  std::optional<vsync::Verdict> Standing(const std::function<const ManifestView&()>& doc,
                                         const std::map<vsync::Hash32, vsync::Heads>& deps) const;
  // Standing with the cutoffs of the governing document itself.
  std::optional<vsync::Verdict> Standing(const std::map<vsync::Hash32, vsync::Heads>& deps) const;
  // A change of a membership document, judged with its chain and then the pending batch applied.
  vsync::Verdict Membership(const PendingSet& pending) const;
  // The governing document with `changes` applied; null when they do not apply.
  std::shared_ptr<const TrialFork> Tried(const std::vector<crdt::Bytes>& changes) const;
  // Refuse, logged, when the governing document with the change's chain applied (`fork`) lost
  // a record it holds or names a founder beside the pinned one; nothing otherwise.
  std::optional<vsync::Verdict> RefusedByChain(const crdt::Doc& fork) const;

 private:
  // Whether `m`, the author's record in the tried home document, is a newcomer's own
  // provisional one: new to the document and under the author's own key. It gives no rights
  // until someone certifies it, and must be here for anyone to.
  bool SelfRecorded(const notedoc::Member& m) const;
  vsync::Verdict OnBatch(const TrialFork& fork, const PendingSet& pending) const;
  // The governing document as the pending batch had it before it took the author out, when
  // `batch` (all of it applied) validly removes them and every removal in it builds on this
  // change: the pending changes written without the change in sight, then those on top of it
  // (at most kMaxOnTop, each tried) until one takes the author out. Null otherwise.
  std::shared_ptr<const TrialFork> BeforeRemoval(const TrialFork& batch,
                                                 const PendingSet& pending) const;

  const ManifestView& governing_;
  const notedoc::ByteString& pin_;
  const vsync::ChunkKey key_;
  const vsync::Attribution& author_;
  const std::string author_hex_;
  const SignedAs* sig_;
  vsync::ChangeQuestions& questions_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_RESERVED_TRIAL_H_
