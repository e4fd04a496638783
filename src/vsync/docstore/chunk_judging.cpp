/*
 * Judges sealed chunks without taking them in, and moves unwanted ones out of the store into
 * salvage folders. Judge opens a chunk, sends a change through JudgeChange and asks change
 * authority about a reserved note's snapshot, so its verdicts rest on the let-go records, the
 * verifier, the stored history and the ingest's authority. The methods that set chunks aside
 * resolve the folder first, move the chunks next, and only then drop the note's cached graph and
 * touch it. The class's own state is the set of rejected hashes, written by Reject and read by
 * RejectedListed under one mutex.
 */
#include "vsync/docstore/chunk_judging.h"

#include <fmt/format.h>

#include "base/log.h"
#include "crdt/changes.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/snapshot_record.h"

namespace tavry::vsync {
namespace {

// A head counts as forgotten only when its kind and both generations match these; {255, 65535, 1}
// does not.
constexpr uint8_t kForgottenKind = 255;
constexpr uint16_t kForgottenGen = 65535;

bool IsZero(const Hash32& h) {
  return std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0; });
}

// Leaves deps empty; Judge fills them in afterwards for a change.
JudgedChunk Outcome(Judgment j, std::string why, Attribution who = {}) {
  return {j, std::move(who), std::move(why), {}};
}

}  // namespace

// The key lock is let go on return, so callers judge the payload without it. AdoptChange opens for
// itself because it needs one lock across opening and sealing.
base::Result<OpenedChunk> ChunkJudging::Open(base::ByteSpan chunk, const ChunkKey& key) const {
  base::ReaderLock keys_lock(core_.keys_mu);
  return core_.Keys().Open(chunk, key);
}

JudgedChunk ChunkJudging::Judge(const ChunkKey& key, base::ByteSpan chunk) {
  // Held until the judgment is returned, so the let-go records and the stored history are read
  // with no cut in between.
  auto cut_lock = docs_.cuts().HoldOffCuts();
  // Asked before the chunk is opened, so this refusal carries no author.
  if (!IsZero(key.hash) && docs_.let_go().IsLetGo(key)) {
    return Outcome(Judgment::kRefused, "let go of here");
  }
  base::Result<OpenedChunk> opened = Open(chunk, key);
  if (!opened.ok()) return Outcome(Judgment::kUnreadable, opened.error().Text());
  if (opened->kind == kKindChange || opened->kind == kKindChangeOld) {
    JudgedChunk judged = JudgeChange(key, opened->payload);
    // The parents are added whatever the verdict, so a held or refused change also reports what it
    // builds on. An envelope or change header that does not parse leaves deps empty.
    if (auto env = DecodeEnvelope(opened->payload); env.ok()) {
      if (auto deps = ChangeDeps(env->change); deps.ok()) judged.deps = *std::move(deps);
    }
    return judged;
  }
  if (opened->kind != kKindSnapshot) return Outcome(Judgment::kOk, "");
  auto env = DecodeEnvelope(opened->payload);
  Attribution who = env.ok() ? env->attribution : Attribution{};
  if (!IsZero(key.hash) && IsReserved(key.note) && RefusesBase(opened->payload, key)) {
    return Outcome(Judgment::kRefused, "a starting point naming another founder", who);
  }
  return Outcome(Judgment::kOk, "", who);
}

JudgedChunk ChunkJudging::JudgeStoredBase(const ChunkKey& key, base::ByteSpan payload) {
  auto env = DecodeEnvelope(payload);
  if (!env.ok()) return Outcome(Judgment::kRefused, env.error().Text());
  const Attribution& who = env->attribution;
  // A store without a verifier is treated like a device with no published key. It also means a set
  // `pub` implies a verifier, which the dereference below relies on.
  auto pub = core_.verifier ? core_.verifier->SigningKey(who.device) : std::nullopt;
  if (!pub) {
    return Outcome(Judgment::kHeld,
                   fmt::format("the key of device {} is not published", ShortHex(who.device)), who);
  }
  // A base is signed for the SHA-256 of its record, which need not be the hash it is stored under,
  // so the signed key is rebuilt from the envelope's body.
  const ChunkKey signed_key{key.note, base::Sha256Parts({env->change})};
  if (!SignedAsAttributed(*core_.verifier, *pub, env->signature, signed_key, who)) {
    return Outcome(Judgment::kRefused, "the signature does not verify", who);
  }
  switch (docs_.ingest().BaseVerdict(key, *env)) {
    case Verdict::kRefuse:
      return Outcome(Judgment::kRefused, "change authority refuses it", who);
    case Verdict::kHold:
      return Outcome(Judgment::kHeld, "change authority holds it", who);
    default:
      return Outcome(Judgment::kOk, "", who);
  }
}

JudgedChunk ChunkJudging::JudgeChange(const ChunkKey& key, base::ByteSpan payload) {
  auto env = DecodeEnvelope(payload);
  if (!env.ok()) return Outcome(Judgment::kUnreadable, env.error().Text());
  const Attribution& who = env->attribution;
  // Comes before the signature and history checks because both go by `key`: a change passed under
  // another's hash would otherwise be judged by that other's standing.
  if (ChangeKeyHash(env->change) != key.hash) {
    return Outcome(Judgment::kRefused, "not the chunk its key names", who);
  }
  if (auto gone = docs_.let_go().LetGone(key.note); gone && !gone->empty()) {
    // Only the change's direct parents are compared with the let-go hashes.
    if (auto deps = ChangeDeps(env->change); deps.ok()) {
      for (const Hash32& d : *deps) {
        if (gone->count(d))
          return Outcome(Judgment::kRefused, "built on what was let go of here", who);
      }
    }
  }
  auto pub = core_.verifier ? core_.verifier->SigningKey(who.device) : std::nullopt;
  // Checked before the history rule, so a signature that fails under a published key is refused
  // even when stored changes build on the record.
  if (pub && !SignedAsAttributed(*core_.verifier, *pub, env->signature, key, who)) {
    return Outcome(Judgment::kRefused, "the signature does not verify", who);
  }
  // A stored change that builds on this one names its hash, and the bytes were matched to that
  // hash above. That stands in for a published key and for the author's rights.
  const bool history = docs_.questions().StoredHistoryBuildsOn(key);
  if (!pub && !history) {
    return Outcome(Judgment::kHeld,
                   fmt::format("the key of device {} is not published", ShortHex(who.device)), who);
  }
  // Without a published key, only history gets this far, so there is no verdict to ask for.
  Verdict v = pub ? docs_.ingest().AskAuthority(key, *env) : Verdict::kAllow;
  if (v != Verdict::kAllow && history) v = Verdict::kAllow;
  switch (v) {
    case Verdict::kHold:
      return Outcome(Judgment::kHeld,
                     "its author is not named yet, or what it builds on is not here", who);
    case Verdict::kRefuse:
      return Outcome(Judgment::kRefused, kRefusedByRights, who);
    default:
      return Outcome(Judgment::kOk, "", who);
  }
}

bool ChunkJudging::RefusesBase(base::ByteSpan payload, const ChunkKey& key) {
  const Authorizer* authz = docs_.ingest().authorizer();
  if (authz == nullptr) return false;
  auto env = DecodeEnvelope(payload);
  // A payload that is not an envelope is taken as a bare snapshot record, and authority is asked
  // with an empty author and signature.
  const base::ByteSpan record = env.ok() ? env->change : payload;
  if (!DecodeSnapshot(record, false).ok()) return false;
  const Attribution who = env.ok() ? env->attribution : Attribution{};
  auto asked = authz->MayAdoptBase(key, who, env.ok() ? env->signature : base::ByteSpan(), record);
  // No answer and a hold both count as not refused, so RefusedBases lists a base only on a plain
  // refusal.
  return asked && *asked == Verdict::kRefuse;
}

base::Result<std::vector<ChunkKey>> ChunkJudging::RefusedBases(const NoteID& note) {
  std::vector<ChunkKey> out;
  if (!IsReserved(note) || docs_.ingest().authorizer() == nullptr) return out;
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  for (const ChunkKey& k : listed) {
    if (IsZero(k.hash)) continue;
    auto bytes = core_.blobs.Get(k);
    // A chunk that cannot be read or opened is passed over, so one bad record does not hide the
    // refused bases after it.
    if (!bytes.ok()) continue;
    base::Result<OpenedChunk> opened = Open(*bytes, k);
    if (opened.ok() && opened->kind == kKindSnapshot && RefusesBase(opened->payload, k)) {
      out.push_back(k);
    }
  }
  return out;
}

base::Result<std::string> ChunkJudging::AsideDir(const NoteID& note,
                                                 const std::string& name) const {
  if (!core_.salvage_dir) return ErrCannotSetAside;
  const std::string dir = core_.salvage_dir(note);
  if (dir.empty()) return ErrCannotSetAside;
  return dir + "/" + name;
}

base::Result<void> ChunkJudging::SetAsideBases(const NoteID& note,
                                               const std::vector<ChunkKey>& keys) {
  // Tested before the folder is looked up, so an empty list succeeds even in a store that has no
  // salvage folder.
  if (keys.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::string dir, AsideDir(note, "refused-base"));
  TAVRY_RETURN_IF_ERROR(core_.blobs.SetAsideChunks(keys, dir));
  // Reached only after the move succeeded; a failed move leaves the graph, the cached document and
  // the unopenable marks as they were.
  docs_.ForgetGraph(note);
  core_.store.Touched(note);  // the cached reserved document goes with the revision
  for (const ChunkKey& k : keys) docs_.unopenable().NoteUnopenable(k);
  base::Logf("vsync: {}: {} base(s) that start another chain set aside into {}", DescribeNote(note),
             keys.size(), dir);
  return base::Ok();
}

void ChunkJudging::AddDescendants(std::set<Hash32>& doomed, const NoteID& note) {
  auto graph = docs_.GraphWithCovered(note);
  if (!graph.ok()) return;
  // Repeats until a pass adds nothing, because a child may be listed before its parent. With a
  // doomed, b on a, c on b and c listed first, pass one adds b, pass two adds c and pass three
  // ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [h, deps] : graph->deps) {
      if (deps == nullptr || doomed.count(h)) continue;
      if (std::any_of(deps->begin(), deps->end(),
                      [&](const Hash32& d) { return doomed.count(d); })) {
        doomed.insert(h);
        grew = true;
      }
    }
  }
}

base::Result<void> ChunkJudging::Reject(const NoteID& note, const std::vector<Hash32>& hashes) {
  {
    // Recorded before any step that can fail, so RejectedListed still names these hashes after an
    // error. The block frees the lock before the store is called.
    base::MutexLock lock(rejected_mu_);
    rejected_[note].insert(hashes.begin(), hashes.end());
  }
  const std::set<Hash32> gone = docs_.let_go().LetGone(note).value_or(std::set<Hash32>{});
  std::set<Hash32> doomed;
  // Hashes let go earlier are left out, so taking up the same rejections again returns early
  // without listing the store.
  for (const Hash32& h : hashes) {
    if (!gone.count(h)) doomed.insert(h);
  }
  if (doomed.empty()) return base::Ok();
  std::set<Hash32> stored;
  if (auto listed = core_.blobs.List(note); listed.ok()) {
    for (const ChunkKey& k : *listed) stored.insert(k.hash);
  }
  if (IsMembershipDoc(note)) {
    std::vector<Hash32> absent;
    for (const Hash32& h : doomed) {
      if (!stored.count(h)) absent.push_back(h);
    }
    return docs_.let_go().LetGo(absent, false, note);
  }
  AddDescendants(doomed, note);
  std::vector<ChunkKey> aside;
  // A doomed hash with no chunk of its own here has nothing to move, but is still let go below.
  for (const Hash32& h : doomed) {
    if (stored.count(h)) aside.push_back({note, h});
  }
  if (!aside.empty()) {
    TAVRY_ASSIGN_OR_RETURN(std::string dir, AsideDir(note, "rejected"));
    TAVRY_RETURN_IF_ERROR(core_.blobs.SetAsideChunks(aside, dir));
    docs_.ForgetGraph(note);
    core_.authors.Forget(note);
    core_.store.Touched(note);
    base::Logf("vsync: {}: {} rejected record(s) set aside", DescribeNote(note), aside.size());
  }
  // Comes last: had the move failed, the hashes would not yet be let go, and the next Reject would
  // try them again.
  return docs_.let_go().LetGo({doomed.begin(), doomed.end()}, false, note);
}

std::vector<ChunkKey> ChunkJudging::RejectedListed(
    const std::map<NoteID, std::vector<ChunkKey>>& keys,
    const std::map<NoteID, std::vector<ChunkHead>>& heads) {
  std::vector<ChunkKey> out;
  std::vector<ChunkKey> membership;
  {
    base::MutexLock lock(rejected_mu_);
    for (const auto& [note, rejected] : rejected_) {
      auto listed = keys.find(note);
      if (listed == keys.end()) continue;
      auto h = heads.find(note);
      // Heads are matched to keys by position, so a list of another length is ignored: with two
      // keys and one head, a rejected key stays listed.
      const std::vector<ChunkHead>* head =
          h != heads.end() && h->second.size() == listed->second.size() ? &h->second : nullptr;
      for (size_t i = 0; i < listed->second.size(); ++i) {
        const ChunkKey& k = listed->second[i];
        if (!rejected.count(k.hash)) continue;
        if (head != nullptr && (*head)[i].kind == kForgottenKind &&
            (*head)[i].scope_gen == kForgottenGen && (*head)[i].note_gen == kForgottenGen) {
          continue;
        }
        (IsMembershipDoc(note) ? membership : out).push_back(k);
      }
    }
  }
  // What a membership document holds stays at the node too; asked after the lock is let go.
  for (const ChunkKey& k : membership) {
    // Only a clear "not stored" adds the key; a lookup that fails leaves it out, as if the
    // document held it.
    if (auto has = core_.blobs.Has(k); has.ok() && !*has) out.push_back(k);
  }
  return out;
}

base::Result<void> ChunkJudging::AdoptChange(const ChunkKey& key, base::ByteSpan chunk) {
  std::vector<uint8_t> sealed;
  {
    // Covers opening, sealing and the verdict, so the keys cannot change between them. The block
    // ends before Ingest is called.
    base::ReaderLock keys_lock(core_.keys_mu);
    TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, core_.Keys().Open(chunk, key));
    if (opened.kind != kKindChange && opened.kind != kKindChangeOld) {
      return base::Error::New(fmt::format("vsync: record {} of {} is not a change",
                                          ShortHex(key.hash), DescribeNote(key.note)));
    }
    TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope env, DecodeEnvelope(opened.payload));
    if (ChangeKeyHash(env.change) != key.hash) return ErrHashMismatch;
    // Only the change's bytes carry over. The new envelope names this device as the author, while
    // the hash, and so the key, stays the same.
    TAVRY_ASSIGN_OR_RETURN(sealed, SealChange(core_.sealing(), env.change, key));
    // Opened again to get the new attribution and signature, which are what the authority is asked
    // about.
    TAVRY_ASSIGN_OR_RETURN(OpenedChunk again, core_.Keys().Open(sealed, key));
    TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope mine, DecodeEnvelope(again.payload));
    const Verdict v = docs_.ingest().AskAuthority(key, mine);
    // Only a refusal stops here; a hold goes on to Ingest, which decides for itself.
    if (v == Verdict::kRefuse) {
      return base::Error::WrapText(
          fmt::format("{}: {} on note {}: the person's other devices would refuse it",
                      ErrNotAllowed.Text(), ShortHex(mine.attribution.user), ShortHex(key.note)),
          ErrNotAllowed);
    }
  }
  return docs_.ingest().Ingest(sealed, key);
}

base::Result<void> ChunkJudging::RefetchNote(const NoteID& note, const std::string& folder) {
  // A failed move returns before the marks are dropped, so the note is not fetched again while its
  // old chunks are still in place.
  TAVRY_RETURN_IF_ERROR(docs_.whole_notes().SetAsideNote(note, folder));
  core_.store.Touched(note);
  docs_.marks().ForgetConverged();
  return base::Ok();
}

}  // namespace tavry::vsync
