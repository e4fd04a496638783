#include "reconcile/authority/scope_authorizer.h"

#include <algorithm>
#include <set>

#include "base/crypto.h"
#include "base/log.h"
#include "crdt/changes.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_notes.h"
#include "vlog/vlog.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/ids/note_ids.h"
#include "vsync/sharelink/link_envelope.h"

namespace tavry::reconcile {

using vsync::Verdict;

struct ScopeAuthorizer::Judged {
  Verdict verdict = Verdict::kHold;
  bool by_device = false;  // refused for the device, not for the author's role
};

PurgeManifest PurgeManifestOf(const std::shared_ptr<const ManifestView>& view) {
  PurgeManifest m;
  m.founder = view->founder();
  for (const auto& [id, member] : view->members()) {
    m.members[id] = PurgeMember{member.role, member.added_at, member.removed_at};
  }
  m.chain_holds = [view](const std::string& hex) { return view->ChainHolds(hex); };
  return m;
}

bool ScopeAuthorizer::Own(const vsync::UserID16& user) const {
  const std::vector<vsync::UserID16> own = cx_.OwnUsers();
  return std::find(own.begin(), own.end(), user) != own.end();
}

notedoc::ByteString ScopeAuthorizer::PinOf(const vsync::ScopeID& scope) const {
  return cx_.FounderPin(scope).value_or(notedoc::ByteString{});
}

std::shared_ptr<const ManifestView> ScopeAuthorizer::ManifestOf(const vsync::ScopeID& scope) const {
  return manifests_.Load(store_, cx_.ManifestIDFor(scope), scope, scope == cx_.HomeScope(),
                         PinOf(scope));
}

std::vector<std::shared_ptr<const ManifestView>> ScopeAuthorizer::HeldManifests() const {
  std::vector<std::shared_ptr<const ManifestView>> out;
  if (auto home = ManifestOf(cx_.HomeScope())) out.push_back(std::move(home));
  for (const vsync::ScopeID& scope : cx_.HeldScopes()) {
    if (auto view = ManifestOf(scope)) out.push_back(std::move(view));
  }
  return out;
}

std::vector<std::shared_ptr<const ManifestView>> ScopeAuthorizer::ManifestsFor(
    const vsync::NoteID& note) const {
  std::vector<std::shared_ptr<const ManifestView>> out;
  const vsync::ScopeID home = cx_.HomeScope();
  if (auto view = ManifestOf(home)) out.push_back(std::move(view));
  for (const vsync::ScopeID& scope : cx_.ScopesCarrying(note)) {
    if (scope == home) continue;
    if (auto view = ManifestOf(scope)) out.push_back(std::move(view));
  }
  return out;
}

bool ScopeAuthorizer::SignedElsewhere(const vsync::NoteID& note) const {
  const std::string hex = vsync::NoteHex(note);
  for (const vsync::ScopeID& scope : cx_.ScopesCarrying(note)) {
    const std::shared_ptr<const ManifestView> view = ManifestOf(scope);
    if (view == nullptr) continue;
    const std::map<std::string, bool> flagged = notedoc::NotesSignedElsewhere(view->doc());
    if (auto it = flagged.find(hex); it != flagged.end() && it->second) return true;
  }
  return false;
}

bool ScopeAuthorizer::CommenterFor(const vsync::NoteID& note, const vsync::UserID16& user) const {
  const std::string hex = base::Hex(user);
  for (const auto& view : ManifestsFor(note)) {
    const notedoc::Member* m = view->Find(hex);
    if (view->founder().empty() || m == nullptr || !m->Active() || !view->ChainHolds(hex)) {
      continue;
    }
    std::string role = m->role;
    if (view->home()) {
      const FolderRole rules = cx_.FolderRoleOf(view->doc(), hex, note);
      if (rules.undecided || (rules.applies && !rules.gives)) continue;
      if (rules.applies) role = rules.role;
    }
    if (role == "commenter") return true;
  }
  return false;
}

Verdict ScopeAuthorizer::MayPurge(const vsync::NoteID& log, const vsync::UserID16& author) const {
  std::optional<vsync::ScopeID> scope = cx_.PurgeScopeOf(log);
  if (!scope) return Verdict::kHold;
  auto view = ManifestOf(*scope);
  if (!view) return Verdict::kHold;
  return PurgeVerdictIn(PurgeManifestOf(view), author);
}

Verdict ScopeAuthorizer::DeviceAnywhere(const vsync::Attribution& author,
                                        const SignedAs* sig) const {
  for (const auto& view : HeldManifests()) {
    if (view->BoxedDevice(author.device) != nullptr) return DeviceVerdict(*view, author, sig);
  }
  return Verdict::kHold;
}

ScopeAuthorizer::Judged ScopeAuthorizer::WalkManifests(const vsync::ChunkKey& key,
                                                       const vsync::Attribution& author,
                                                       const SignedAs* sig) const {
  const std::string hex = base::Hex(author.user);
  bool refused = false;
  bool by_device = false;
  bool shared = false;
  std::optional<std::map<vsync::Hash32, vsync::Heads>> edges;
  for (const auto& view : ManifestsFor(key.note)) {
    shared = shared || !view->home();
    if (view->founder().empty() || view->Find(hex) == nullptr) continue;
    // Only a device the document gives the author speaks for them in it.
    const Verdict device = DeviceVerdict(*view, author, sig);
    if (device != Verdict::kAllow) {
      if (device == Verdict::kRefuse) refused = by_device = true;
      continue;
    }
    Verdict v = VerdictInScope(*view, hex);
    // Where the home document's folder rules let a member it holds to read write, as they do on
    // that member's own device, the rules decide: otherwise every line the member writes there
    // stays on their device, refused by everyone else's.
    if (v == Verdict::kRefuse && view->home() && HeldToReadByRole(*view, hex)) {
      const FolderRole rules = cx_.FolderRoleOf(view->doc(), hex, key.note);
      if (rules.undecided) continue;
      if (FolderRaisesToWrite(rules)) return {Verdict::kAllow, false};
    }
    // A cutoff still judges a member taken back after a removal, for what they wrote before it.
    if (v == Verdict::kRefuse && !RemovedIn(*view, hex) && !view->CutoffRecorded(hex)) {
      LogRoleRefusal(*view, key, hex, nullptr);
      refused = true;
      continue;
    }
    if (v == Verdict::kRefuse) {
      if (!edges) edges = store_.questions().HeldEdges(key.note);
      v = BeforeCutoff(*view, store_.questions(), *edges, key.note, key.hash, hex);
      if (v == Verdict::kAllow) return {Verdict::kAllow, false};
      if (v == Verdict::kRefuse) refused = true;
      continue;
    }
    if (v != Verdict::kAllow) continue;
    if (!view->home()) return {Verdict::kAllow, false};
    const FolderRole rules = cx_.FolderRoleOf(view->doc(), hex, key.note);
    // Until the note's folder is placed the rules can neither let the author in nor keep them
    // out: the change waits for the folder rather than be judged as if the note lay at the top.
    if (rules.undecided) continue;
    if (FolderAllowsWrite(rules)) return {Verdict::kAllow, false};
    LogRoleRefusal(*view, key, hex, &rules);
    refused = true;
  }
  if (refused) return {Verdict::kRefuse, by_device};
  // A note signed under a scope this device does not hold names an author no document here
  // can vouch for: it waits, and never lands on that flag alone.
  if (shared && SignedElsewhere(key.note)) {
    base::Logf("[identity] holding {} on {}: signed under a scope this device does not hold",
               vsync::ShortHex(key.hash), vsync::ShortHex(key.note));
  }
  return {Verdict::kHold, false};
}

ScopeAuthorizer::Judged ScopeAuthorizer::Judge(const vsync::ChunkKey& key,
                                               const vsync::Attribution& author,
                                               const SignedAs* sig) const {
  // This person's own devices skip the rules of roles, never the device test.
  if (Own(author.user) || (vsync::IsReserved(key.note) && !vsync::IsPurgeLog(key.note))) {
    const Verdict v = DeviceAnywhere(author, sig);
    return {v, v == Verdict::kRefuse};
  }
  if (vsync::IsPurgeLog(key.note)) {
    std::optional<vsync::ScopeID> scope = cx_.PurgeScopeOf(key.note);
    auto view = scope ? ManifestOf(*scope) : nullptr;
    if (!view) return {Verdict::kHold, false};
    const Verdict device = DeviceVerdict(*view, author, sig);
    if (device != Verdict::kAllow) return {device, device == Verdict::kRefuse};
    return {PurgeVerdictIn(PurgeManifestOf(view), author.user), false};
  }
  return WalkManifests(key, author, sig);
}

Verdict ScopeAuthorizer::MayWrite(const vsync::ChunkKey& key,
                                  const vsync::Attribution& author) const {
  return Judge(key, author, nullptr).verdict;
}

ScopeAuthorizer::Confinement ScopeAuthorizer::CommentsOnly(const vsync::NoteID& note,
                                                           base::ByteSpan change) const {
  auto doc = notes_.Load(store_, note);
  if (!doc) return Confinement::kUndecided;
  auto confined = doc->ChangeConfinedTo(change, "comments");
  if (!confined.ok()) return Confinement::kError;
  if (!confined->decided) return Confinement::kUndecided;
  return confined->confined ? Confinement::kConfined : Confinement::kNot;
}

namespace {

Verdict VerdictOf(CeilingAnswer a) {
  if (!a.decided) return Verdict::kHold;
  return a.refused ? Verdict::kRefuse : Verdict::kAllow;
}

}  // namespace

Verdict ScopeAuthorizer::UnderCeiling(const vsync::NoteID& note, const vsync::Attribution& author,
                                      base::ByteSpan change) const {
  return VerdictOf(cx_.CeilingRefuses(
      [&]() -> std::optional<bool> {
        switch (CommentsOnly(note, change)) {
          case Confinement::kConfined:
            return true;
          case Confinement::kNot:
            return false;
          case Confinement::kUndecided:
          case Confinement::kError:
            break;
        }
        return std::nullopt;
      },
      note, author));
}

std::optional<Verdict> ScopeAuthorizer::MayWriteNoteChange(const vsync::ChunkKey& key,
                                                           const vsync::Attribution& author,
                                                           base::ByteSpan signature,
                                                           base::ByteSpan change) const {
  const SignedAs sig{signature, key};
  const Judged judged = Judge(key, author, &sig);
  Verdict v = judged.verdict;
  // A commenter's refused change gets a second look: the note's comments are theirs to write.
  if (v == Verdict::kRefuse && !judged.by_device && CommenterFor(key.note, author.user)) {
    switch (CommentsOnly(key.note, change)) {
      case Confinement::kConfined:
        v = Verdict::kAllow;
        break;
      case Confinement::kUndecided:
        v = Verdict::kHold;
        break;
      case Confinement::kNot:
      case Confinement::kError:
        break;
    }
  }
  return v == Verdict::kAllow ? UnderCeiling(key.note, author, change) : v;
}

std::shared_ptr<const ManifestView> ScopeAuthorizer::Governing(const vsync::NoteID& note) const {
  if (!vsync::IsScopeDoc(note)) return ManifestOf(cx_.HomeScope());
  std::vector<vsync::ScopeID> candidates = cx_.HeldScopes();
  candidates.push_back(cx_.HomeScope());
  for (const vsync::ScopeID& scope : candidates) {
    if (note == vsync::ManifestID(scope) || note == vsync::ProfilesID(scope) ||
        note == vsync::PurgeID(scope) || note == vsync::DerivedID(scope)) {
      return ManifestOf(scope);
    }
  }
  return nullptr;
}

std::optional<vsync::ScopeID> ScopeAuthorizer::ManifestScope(const vsync::NoteID& note) const {
  if (note == vsync::kHomeManifestID) return cx_.HomeScope();
  for (const vsync::ScopeID& scope : cx_.HeldScopes()) {
    if (cx_.ManifestIDFor(scope) == note) return scope;
  }
  return std::nullopt;
}

Verdict ScopeAuthorizer::OwnMembershipChange(const vsync::ChunkKey& key,
                                             const vsync::Attribution& author, const SignedAs& sig,
                                             base::ByteSpan change,
                                             const vsync::HeldChanges& held) const {
  // Dependencies that cannot be read leave nothing to tell this person's change from a stray.
  auto deps = vsync::ChangeDeps(change);
  if (!deps.ok()) return Verdict::kHold;
  for (const vsync::Hash32& d : *deps) {
    if (!held.contains(d) && !store_.questions().Holds(key.note, {d})) {
      vlog::Debugf(
          "[identity] holding this person's own {} on {}: it builds on {}, which is not here",
          vsync::ShortHex(key.hash), vsync::ShortHex(key.note), vsync::ShortHex(d));
      return Verdict::kHold;
    }
  }
  auto governing = Governing(key.note);
  if (governing == nullptr) return Verdict::kHold;
  const notedoc::ByteString pin = PinOf(governing->scope());
  const ReservedTrial trial(*governing, pin, key, author, &sig, store_.questions());
  const PendingSet pending = Applicable(store_.questions(), change, held, key);
  auto tried = pending.lands ? trial.Tried(pending.chain) : nullptr;
  if (tried == nullptr) return Verdict::kHold;
  // Every other device refuses what takes records away: taken in here, it would split the
  // membership this person's devices read from everyone else's.
  if (auto refused = trial.RefusedByChain(tried->doc())) return *refused;
  const Verdict v = DeviceVerdict(*governing, author, &sig);
  if (v != Verdict::kHold) return v;
  // A device of this person's may list itself with the change, or just before it.
  const Verdict on_chain = trial.DeviceVerdict(tried->view());
  if (on_chain != Verdict::kHold || pending.batch.size() == pending.chain.size()) return on_chain;
  // Or after it: a scope's founding device lists itself last of the genesis it signed, so on
  // another device of the founder's the genesis would wait for the record that waits for it.
  // Changes of others are judged on the whole batch too.
  auto batch = trial.Tried(pending.batch);
  return batch == nullptr ? Verdict::kHold : trial.DeviceVerdict(batch->view());
}

Verdict ScopeAuthorizer::MayWriteReserved(const vsync::ChunkKey& key,
                                          const vsync::Attribution& author, const SignedAs& sig,
                                          base::ByteSpan change,
                                          const vsync::HeldChanges& held) const {
  auto governing = Governing(key.note);
  if (governing == nullptr) {
    vlog::Debugf("[identity] holding {} on {}: a scope this device does not hold",
                 vsync::ShortHex(key.hash), vsync::ShortHex(key.note));
    return Verdict::kHold;
  }
  const notedoc::ByteString pin = PinOf(governing->scope());
  const PendingSet pending = Applicable(store_.questions(), change, held, key);
  const ReservedTrial trial(*governing, pin, key, author, &sig, store_.questions());
  if (!IsMembershipDoc(key.note)) {
    if (auto v = trial.Standing(pending.deps)) return *v;
  } else if (pending.lands) {
    return trial.Membership(pending);
  }
  if (!pending.lands && vlog::Debugging()) ExplainMissing(key, pending.missing);
  return Verdict::kHold;
}

void ScopeAuthorizer::ExplainMissing(const vsync::ChunkKey& key,
                                     const vsync::Heads& missing) const {
  constexpr size_t kExplained = 3;
  for (size_t i = 0; i < missing.size() && i < kExplained; ++i) {
    base::Logf("[identity] holding {} on {}: it builds on {}, which is not here yet: {}",
               vsync::ShortHex(key.hash), vsync::ShortHex(key.note), vsync::ShortHex(missing[i]),
               store_.questions().ExplainChange({key.note, missing[i]}));
  }
  if (missing.size() > kExplained) {
    base::Logf("[identity] holding {} on {}: and {} more it builds on are not here",
               vsync::ShortHex(key.hash), vsync::ShortHex(key.note), missing.size() - kExplained);
  }
}

std::optional<Verdict> ScopeAuthorizer::MayWriteChange(
    const vsync::ChunkKey& key, const vsync::Attribution& author, base::ByteSpan signature,
    base::ByteSpan change, const std::function<vsync::HeldChanges()>& held) const {
  const SignedAs sig{signature, key};
  if (Own(author.user)) {
    if (IsMembershipDoc(key.note)) return OwnMembershipChange(key, author, sig, change, held());
    return DeviceAnywhere(author, &sig);
  }
  if (vsync::IsPurgeLog(key.note)) return Judge(key, author, &sig).verdict;
  // The store let it in only under a device key a membership document publishes for its author.
  if (vsync::IsLinkEnvelope(key.note)) return Verdict::kAllow;
  // A person writes only their own person document.
  if (vsync::IsPersonDoc(key.note) && key.note != vsync::PersonDocID(author.user)) {
    return Verdict::kRefuse;
  }
  return MayWriteReserved(key, author, sig, change, held());
}

std::optional<Verdict> ScopeAuthorizer::MayWriteUnpublished(
    const vsync::ChunkKey& key, const vsync::Attribution& author, base::ByteSpan signature,
    base::ByteSpan change, const std::function<vsync::HeldChanges()>& held) const {
  if (!IsMembershipDoc(key.note)) return std::nullopt;
  auto governing = Governing(key.note);
  if (governing == nullptr) return Verdict::kHold;
  // The device is believed only along a chain from a founder this device was given, never from
  // one the arriving records name.
  const notedoc::ByteString pin = PinOf(governing->scope());
  if (pin.empty()) return Verdict::kHold;
  const Verdict v = *MayWriteChange(key, author, signature, change, held);
  if (v != Verdict::kAllow) return v;
  // Whatever allowed it (a cutoff, a newcomer's own record), the store checked no signature:
  // here the device must be certified and its signature verify.
  const SignedAs sig{signature, key};
  const ReservedTrial trial(*governing, pin, key, author, &sig, store_.questions());
  if (trial.SignedByCertified(*governing)) return Verdict::kAllow;
  const PendingSet pending = Applicable(store_.questions(), change, held(), key);
  return trial.SignedByCertifiedOnBatch(pending) ? Verdict::kAllow : Verdict::kHold;
}

Verdict ScopeAuthorizer::BaseSigner(const vsync::ChunkKey& key, const vsync::Attribution& author,
                                    const SignedAs& sig) const {
  const vsync::NoteID& note = key.note;
  if (!vsync::IsReserved(note)) {
    const Verdict v = Judge(key, author, &sig).verdict;
    if (v != Verdict::kAllow) return v;
    // An agent rewriting the whole note writes more than comments.
    return VerdictOf(cx_.CeilingRefuses([] { return std::optional<bool>(false); }, note, author));
  }
  if (Own(author.user) || vsync::IsPurgeLog(note)) return Judge(key, author, &sig).verdict;
  if (vsync::IsLinkEnvelope(note)) return Verdict::kAllow;
  if (vsync::IsPersonDoc(note) && note != vsync::PersonDocID(author.user)) return Verdict::kRefuse;
  auto governing = Governing(note);
  if (governing == nullptr) return Verdict::kHold;
  const notedoc::ByteString pin = PinOf(governing->scope());
  const ReservedTrial trial(*governing, pin, key, author, &sig, store_.questions());
  return trial.Standing({}).value_or(Verdict::kHold);
}

namespace {

// Applies to `base` the changes of `held` that the base neither covers nor holds.
void KeepUncovered(crdt::Doc& base, const std::vector<crdt::ChangeMeta>& covered,
                   const crdt::Doc& held) {
  std::set<crdt::ChangeHash> claimed;
  for (const crdt::ChangeMeta& m : covered) claimed.insert(m.hash);
  std::vector<crdt::Bytes> beside;
  for (crdt::Bytes& change : held.Changes()) {
    auto meta = crdt::ParseChangeHeader(change);
    if (!meta.ok() || claimed.count(meta->hash) || base.HasChangeHash(meta->hash)) continue;
    beside.push_back(std::move(change));
  }
  // Changes that do not apply on the base are left out: what they hold then counts as taken.
  if (!beside.empty()) (void)base.ApplyChangesOrdered(beside);
}

}  // namespace

Verdict ScopeAuthorizer::MembershipBase(const vsync::ChunkKey& chunk, base::ByteSpan record) const {
  const vsync::NoteID& note = chunk.note;
  auto snapshot = vsync::DecodeSnapshot(record, false);
  if (!snapshot.ok()) return Verdict::kRefuse;
  auto base = crdt::Doc::Load(snapshot->document);
  if (!base.ok()) return Verdict::kRefuse;
  std::optional<vsync::ScopeID> scope = ManifestScope(note);
  if (!scope) return Verdict::kAllow;
  std::shared_ptr<const ManifestView> held = ManifestOf(*scope);
  notedoc::ByteString key = PinOf(*scope);
  if (key.empty() && held != nullptr) key = notedoc::Founder(held->doc());
  const std::string scope_hex = base::Hex(*scope);
  if (!key.empty()) {
    for (const notedoc::ByteString& claim : notedoc::FounderClaims(*base)) {
      if (claim == key) continue;
      base::Logf(
          "[identity] refusing a base of the membership of scope {}: it names founder {}, and "
          "this device holds the scope under {}",
          scope_hex, vsync::ShortHex(claim), vsync::ShortHex(key));
      return Verdict::kRefuse;
    }
  }
  // A base of the document as it is held here takes nothing away from it.
  if (held == nullptr || base->Heads() == held->doc().Heads()) return Verdict::kAllow;
  // A plain base never replaces a readable snapshot, so here it takes nothing away. The held
  // document then stands on that snapshot, whose history is not at hand to lay over the base: a
  // base made by a device that rotated beside the one whose base this device took up would
  // otherwise look as if it took away the other rotation's record.
  if (!snapshot->cut && !vsync::IsSnapshot(chunk) &&
      store_.snapshots().ReadSnapshotCut(note).ok()) {
    return Verdict::kAllow;
  }
  // What the held document wrote beside the base's history (a member copy's own admission,
  // written before the owner's history arrived) stays on top of it; what the base claims to
  // cover must be in it. A cut lets go of everything behind its clock: it keeps nothing.
  if (!snapshot->cut) KeepUncovered(*base, snapshot->metas, held->doc());
  const std::string what = held->TakenAwayBy(*base);
  if (what.empty()) return Verdict::kAllow;
  base::Logf("[identity] refusing a base of the membership of scope {}: it takes away {}",
             scope_hex, what);
  return Verdict::kRefuse;
}

std::optional<Verdict> ScopeAuthorizer::MayAdoptUnpublishedBase(const vsync::ChunkKey& key,
                                                                const vsync::Attribution& author,
                                                                base::ByteSpan signature,
                                                                base::ByteSpan record) const {
  if (!IsMembershipDoc(key.note)) return std::nullopt;
  std::optional<vsync::ScopeID> scope = ManifestScope(key.note);
  const notedoc::ByteString pin = scope ? PinOf(*scope) : notedoc::ByteString{};
  if (pin.empty()) return Verdict::kHold;
  if (const Verdict v = MembershipBase(key, record); v != Verdict::kAllow) return v;
  auto snapshot = vsync::DecodeSnapshot(record, false);
  if (!snapshot.ok()) return Verdict::kRefuse;
  auto doc = crdt::Doc::Load(snapshot->document);
  if (!doc.ok()) return Verdict::kRefuse;
  const ManifestView based(*std::move(doc), *scope, *scope == cx_.HomeScope(), pin);
  const SignedAs sig{signature, vsync::ChunkKey{key.note, base::Sha256Parts({record})}};
  const ReservedTrial trial(based, pin, key, author, &sig, store_.questions());
  return trial.SignedByCertified(based) ? Verdict::kAllow : Verdict::kHold;
}

std::optional<Verdict> ScopeAuthorizer::MayKeepStoredBase(const vsync::ChunkKey& key,
                                                          const vsync::Attribution& author,
                                                          base::ByteSpan signature,
                                                          base::ByteSpan record) const {
  if (!IsMembershipDoc(key.note)) return std::nullopt;
  const Verdict asked = *MayAdoptUnpublishedBase(key, author, signature, record);
  if (asked != Verdict::kHold) return asked;
  // Where no founder is pinned, or the snapshot's own document does not certify its signer, the
  // stored changes may: they name the devices that wrote the document before its snapshot did.
  std::optional<vsync::ScopeID> scope = ManifestScope(key.note);
  if (!scope) return Verdict::kHold;
  if (const Verdict v = MembershipBase(key, record); v != Verdict::kAllow) return v;
  auto logged = store_.LoadLogOnly(key.note);
  if (!logged.ok()) return Verdict::kHold;
  const notedoc::ByteString pin = PinOf(*scope);
  const ManifestView view(*std::move(logged), *scope, *scope == cx_.HomeScope(), pin);
  const SignedAs sig{signature, vsync::ChunkKey{key.note, base::Sha256Parts({record})}};
  const ReservedTrial trial(view, pin, key, author, &sig, store_.questions());
  return trial.SignedByCertified(view) ? Verdict::kAllow : Verdict::kHold;
}

std::optional<Verdict> ScopeAuthorizer::MayAdoptBase(const vsync::ChunkKey& key,
                                                     const vsync::Attribution& author,
                                                     base::ByteSpan signature,
                                                     base::ByteSpan record) const {
  if (IsMembershipDoc(key.note)) {
    if (const Verdict v = MembershipBase(key, record); v != Verdict::kAllow) return v;
  }
  const SignedAs sig{signature, vsync::ChunkKey{key.note, base::Sha256Parts({record})}};
  return BaseSigner(key, author, sig);
}

bool FounderClaimsOnly(const crdt::Reader& doc, const notedoc::ByteString& founder) {
  const std::vector<notedoc::ByteString> claims = notedoc::FounderClaims(doc);
  return !claims.empty() && std::all_of(claims.begin(), claims.end(),
                                        [&](const notedoc::ByteString& c) { return c == founder; });
}

std::optional<vsync::PubKey> ScopeAuthorizer::SigningKey(const vsync::DeviceID& device) const {
  for (const auto& view : HeldManifests()) {
    if (const notedoc::Device* d = view->BoxedDevice(device)) {
      vsync::PubKey key{};
      std::copy(d->sign_pub.begin(), d->sign_pub.end(), key.begin());
      return key;
    }
  }
  return std::nullopt;
}

bool ScopeAuthorizer::Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const {
  for (const auto& view : HeldManifests()) {
    if (const notedoc::Device* d = view->BoxedDevice(device)) return d->user == base::Hex(user);
  }
  return false;
}

uint64_t ScopeAuthorizer::Epoch() const {
  uint64_t epoch = store_.Revision(cx_.ManifestIDFor(cx_.HomeScope()));
  for (const vsync::ScopeID& scope : cx_.HeldScopes()) {
    epoch += store_.Revision(cx_.ManifestIDFor(scope));
  }
  return epoch;
}

}  // namespace tavry::reconcile
