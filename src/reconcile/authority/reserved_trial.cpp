#include "reconcile/authority/reserved_trial.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/log.h"
#include "notedoc/manifest/header.h"
#include "vident/identity.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

using vsync::Verdict;

namespace {

bool ReadsOnly(const std::string& role) { return role == "reader" || role == "commenter"; }

// A removal counts when the member left or the remover's own chain holds in `doc`.
bool ValidRemoval(const ManifestView& doc, const notedoc::Member& m) {
  return !m.Active() && m.removed_at != 0 && (m.removed_by == m.id || doc.ChainHolds(m.removed_by));
}

}  // namespace

TrialFork::TrialFork(crdt::Doc doc, const ManifestView& governing)
    : doc_(std::make_shared<const crdt::Doc>(std::move(doc))), governing_(governing) {}

// Trials trust the governing document's founder, which is the pin when one is pinned.
const ManifestView& TrialFork::view() const {
  if (view_ == nullptr) {
    view_ = std::make_shared<const ManifestView>(doc_, governing_.scope(), governing_.home(),
                                                 governing_.founder());
  }
  return *view_;
}

ReservedTrial::ReservedTrial(const ManifestView& governing, const notedoc::ByteString& pin,
                             const vsync::ChunkKey& key, const vsync::Attribution& author,
                             const SignedAs* sig, vsync::ChangeQuestions& questions)
    : governing_(governing),
      pin_(pin),
      key_(key),
      author_(author),
      author_hex_(base::Hex(author.user)),
      sig_(sig),
      questions_(questions) {}

bool ReservedTrial::ChainHolds(const ManifestView& doc, const std::string& user_hex) const {
  return doc.ChainHolds(user_hex);
}

Verdict ReservedTrial::DeviceVerdict(const ManifestView& doc) const {
  if (&doc != &governing_) {
    const notedoc::Member* was = governing_.Find(author_hex_);
    const notedoc::Member* now = doc.Find(author_hex_);
    // A pending change cannot give a member a key of its own and then box devices with it.
    if (was != nullptr && (now == nullptr || now->sign_pub != was->sign_pub)) {
      return Verdict::kHold;
    }
  }
  return reconcile::DeviceVerdict(doc, author_, sig_);
}

bool ReservedTrial::SignedByCertified(const ManifestView& doc) const {
  const notedoc::Member* m = doc.Find(author_hex_);
  return sig_ != nullptr && m != nullptr && m->Active() && ChainHolds(doc, author_hex_) &&
         DeviceVerdict(doc) == Verdict::kAllow;
}

std::optional<Verdict> ReservedTrial::Standing(
    const std::map<vsync::Hash32, vsync::Heads>& deps) const {
  return Standing([this]() -> const ManifestView& { return governing_; }, deps);
}

std::optional<Verdict> ReservedTrial::Standing(
    const std::function<const ManifestView&()>& doc,
    const std::map<vsync::Hash32, vsync::Heads>& deps) const {
  const notedoc::Member* m = governing_.Find(author_hex_);
  if (m == nullptr) return std::nullopt;
  if (ValidRemoval(governing_, *m)) {
    return BeforeCutoff(doc(), questions_, deps, key_.note, key_.hash, author_hex_);
  }
  if (!m->Active() || !ChainHolds(governing_, author_hex_)) return std::nullopt;
  if (vsync::IsScopeDerived(key_.note) && ReadsOnly(m->role)) return Verdict::kRefuse;
  const Verdict device = DeviceVerdict(governing_);
  if (device == Verdict::kHold) return std::nullopt;
  return device;
}

std::shared_ptr<const TrialFork> ReservedTrial::Tried(
    const std::vector<crdt::Bytes>& changes) const {
  std::optional<crdt::Doc> fork = governing_.Fork();
  if (!fork || !fork->ApplyChangesOrdered(changes).ok()) return nullptr;
  return std::make_shared<const TrialFork>(*std::move(fork), governing_);
}

std::optional<Verdict> ReservedTrial::RefusedByChain(const crdt::Doc& fork) const {
  const std::string what = governing_.TakenAwayBy(fork);
  if (!what.empty()) {
    base::Logf("[identity] refusing a change to the membership of scope {} by {}: it takes away {}",
               governing_.scope_hex(), author_hex_, what);
    return Verdict::kRefuse;
  }
  if (pin_.empty()) return std::nullopt;
  const std::vector<notedoc::ByteString> had = notedoc::FounderClaims(governing_.doc());
  for (const notedoc::ByteString& claim : notedoc::FounderClaims(fork)) {
    if (claim == pin_ || std::find(had.begin(), had.end(), claim) != had.end()) continue;
    base::Logf(
        "[identity] refusing a change to the membership of scope {} by {}: it names founder {}, "
        "and this device was joined under {}",
        governing_.scope_hex(), author_hex_, vsync::ShortHex(claim), vsync::ShortHex(pin_));
    return Verdict::kRefuse;
  }
  return std::nullopt;
}

bool ReservedTrial::SelfRecorded(const notedoc::Member& m) const {
  // Only the home document takes newcomers who name themselves; a scope admits its members.
  if (!governing_.home() || !m.provisional || governing_.Find(author_hex_) != nullptr) return false;
  return vident::UserIDFor(m.sign_pub).Hex() == author_hex_;
}

bool ReservedTrial::SignedByCertifiedOnBatch(const PendingSet& pending) const {
  if (!pending.lands) return false;
  std::shared_ptr<const TrialFork> batch = Tried(pending.batch);
  if (batch == nullptr) return false;
  if (SignedByCertified(batch->view())) return true;
  std::shared_ptr<const TrialFork> before = BeforeRemoval(*batch, pending);
  return before != nullptr && SignedByCertified(before->view());
}

std::shared_ptr<const TrialFork> ReservedTrial::BeforeRemoval(const TrialFork& batch,
                                                              const PendingSet& pending) const {
  const notedoc::Member* removed = batch.view().Find(author_hex_);
  if (removed == nullptr || !ValidRemoval(batch.view(), *removed)) return nullptr;
  const auto active = [&](const TrialFork& tried) {
    const notedoc::Member* m = tried.view().Find(author_hex_);
    return m != nullptr && m->Active();
  };
  PendingSplit split = SplitAt(pending, key_.hash);
  std::shared_ptr<const TrialFork> before = Tried(split.without);
  if (before == nullptr || !active(*before)) return nullptr;
  // Then what was written on top of the change, up to what takes the author out.
  std::vector<crdt::Bytes> upto = std::move(split.without);
  for (size_t i = 0; i < split.on_top.size() && i < kMaxOnTop; ++i) {
    upto.push_back(split.on_top[i]);
    std::shared_ptr<const TrialFork> further = Tried(upto);
    if (further == nullptr || !active(*further)) break;
    before = std::move(further);
  }
  return before;
}

Verdict ReservedTrial::OnBatch(const TrialFork& tried, const PendingSet& pending) const {
  const std::map<vsync::Hash32, vsync::Heads>& deps = pending.deps;
  if (auto v = Standing([&]() -> const ManifestView& { return tried.view(); }, deps)) return *v;
  const ManifestView& fork = tried.view();
  // A member the batch removed is judged by the cutoff it records; one it admits, with their
  // records in the same batch, by the device it publishes for them.
  const notedoc::Member* m = fork.Find(author_hex_);
  if (m != nullptr && !m->Active() && fork.CutoffRecorded(author_hex_) && ValidRemoval(fork, *m)) {
    // Written on top of this change, every removal in the batch came after it, whatever the
    // cutoff names: refused here, the change would hold the removal and all after it for good.
    if (std::shared_ptr<const TrialFork> before = BeforeRemoval(tried, pending)) {
      return OnBatch(*before, pending);
    }
    return BeforeCutoff(fork, questions_, deps, key_.note, key_.hash, author_hex_);
  }
  const bool active = m != nullptr && m->Active();
  if (active && ChainHolds(fork, author_hex_)) return DeviceVerdict(fork);
  if (active && SelfRecorded(*m)) return DeviceVerdict(fork);
  if (vlog::Debugging()) {
    base::Logf(
        "[identity] holding {} on {}: user {} is not a named, active member on the chain (named "
        "{}, active {}, on chain {})",
        vsync::ShortHex(key_.hash), vsync::ShortHex(key_.note), author_hex_.substr(0, 8),
        m != nullptr, active, m != nullptr && ChainHolds(fork, author_hex_));
  }
  return Verdict::kHold;
}

Verdict ReservedTrial::Membership(const PendingSet& pending) const {
  if (!pending.lands) return Verdict::kHold;
  std::shared_ptr<const TrialFork> chain = Tried(pending.chain);
  if (chain == nullptr) return Verdict::kHold;
  if (std::optional<Verdict> refused = RefusedByChain(chain->doc())) return *refused;
  // The chain is the batch when nothing else is pending: that trial stands for both.
  std::shared_ptr<const TrialFork> batch =
      pending.batch.size() == pending.chain.size() ? chain : Tried(pending.batch);
  if (batch == nullptr) return Verdict::kHold;
  return OnBatch(*batch, pending);
}

}  // namespace tavry::reconcile
