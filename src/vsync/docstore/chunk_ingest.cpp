#include "vsync/docstore/chunk_ingest.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/worker_pool.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/held_order.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {
namespace {

constexpr size_t kMaxRefusals = 2048;
constexpr int64_t kFruitlessRetryPauseMs = 300'000;

// A retired person document: tagged id F0 1D E4 01 "PERS".
bool IsRetiredPerson(const NoteID& note) { return IsPersonDoc(note); }

// Adds the time since the last boundary to one stage's counter.
class StageClock {
 public:
  void Boundary(std::atomic<int64_t>& stage) {
    auto now = std::chrono::steady_clock::now();
    stage += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count();
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// A batch's chunks are checked ahead in runs of this many, spread over the workers, a window of
// at most so many chunks and bytes at a time.
constexpr size_t kPrecheckRun = 16;
constexpr size_t kPrecheckWindow = 1024;
constexpr size_t kPrecheckWindowBytes = size_t(64) << 20;

bool StoredAlready(FSBlobStore& blobs, const ChunkKey& key) {
  auto has = blobs.Has(key);
  return has.ok() && *has;
}

Verdict Known(Verdict v) {
  return v == Verdict::kAllow || v == Verdict::kRefuse ? v : Verdict::kHold;
}

}  // namespace

// What a batch works out ahead for a chunk, on several threads at once: the steps that depend
// on nothing but the chunk, the key ring and the key its signer's device publishes. The pipeline
// takes a result only while what it rests on is unchanged, so a batch decides exactly what the
// chunks ingested one by one would.
struct ChunkIngest::Precheck {
  uint64_t ring_serial = 0;           // which ring of the store opened it
  uint64_t capabilities = 0;          // that ring's, read before opening
  std::optional<OpenedChunk> opened;  // set only when the chunk opened
  std::optional<PubKey> signing_key;  // the device key the signature was checked under
  bool signature_ok = false;
};

struct ChunkIngest::Arrival {
  base::ByteSpan chunk;
  ChunkKey key;
  Precheck* pre = nullptr;  // the batch's work ahead, when there is any
  OpenedChunk opened;
  DecodedEnvelope env;
  Heads deps;
  bool parsed = false;          // the change header parsed and `deps` hold its dependencies
  bool retry = false;           // from the quarantine: holding it again is no news
  bool adopt = false;           // a base was stored: it is taken up once the keys are let go
  std::vector<uint8_t> stored;  // that base as stored
  StageClock clock;
};

base::Result<void> ChunkIngest::Ingest(base::ByteSpan chunk, const ChunkKey& key) {
  auto held = IngestHeld(chunk, key);
  if (!held.ok()) {
    NoteRefused(held.error(), key);
    return held.error();
  }
  return base::Ok();
}

std::vector<base::Result<void>> ChunkIngest::Ingest(const std::vector<ArrivedChunk>& batch) {
  std::vector<base::Result<bool>> held = IngestMany(batch, false);
  std::vector<base::Result<void>> out;
  out.reserve(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    if (held[i].ok()) {
      out.push_back(base::Ok());
    } else {
      NoteRefused(held[i].error(), batch[i].key);
      out.push_back(held[i].error());
    }
  }
  return out;
}

template <typename Items>
std::vector<base::Result<bool>> ChunkIngest::IngestMany(const Items& items, bool retry) {
  std::vector<base::Result<bool>> out;
  out.reserve(items.size());
  for (size_t start = 0; start < items.size();) {
    // A window of the batch at a time, so the opened copies held ahead stay bounded however
    // large the batch.
    size_t end = start, bytes = 0;
    while (end < items.size() && end - start < kPrecheckWindow &&
           (end == start || bytes + items[end].chunk.size() <= kPrecheckWindowBytes)) {
      bytes += items[end++].chunk.size();
    }
    std::vector<Precheck> pre(end - start);
    size_t runs = (pre.size() + kPrecheckRun - 1) / kPrecheckRun;
    base::ParallelFor(runs, [&](size_t run) {
      size_t last = std::min(pre.size(), (run + 1) * kPrecheckRun);
      for (size_t i = run * kPrecheckRun; i < last; ++i) {
        PrecheckOne(items[start + i].chunk, items[start + i].key, pre[i]);
      }
    });
    for (size_t i = start; i < end; ++i) {
      if (retry && interrupted_) return out;  // the vault is closing: stop before the next chunk
      out.push_back(IngestAgain(items[i].chunk, items[i].key, retry, &pre[i - start]));
    }
    start = end;
  }
  return out;
}

void ChunkIngest::PrecheckOne(base::ByteSpan chunk, const ChunkKey& key, Precheck& out) {
  base::ReaderLock keys_lock(core_.keys_mu);
  StageClock clock;
  const ChunkSealer* ring = core_.keys.load();
  out.ring_serial = core_.ring_serial;
  out.capabilities = ring->CapabilityEpoch();
  auto opened = ring->Open(chunk, key);
  clock.Boundary(open_ns_);
  if (!opened.ok()) return;
  uint8_t kind = opened->kind;
  if (core_.verifier && (kind == kKindChange || kind == kKindChangeOld || kind == kKindSnapshot)) {
    if (auto env = DecodeEnvelope(opened->payload); env.ok()) {
      ChunkKey signed_key =
          kind == kKindSnapshot ? ChunkKey{key.note, base::Sha256Parts({env->change})} : key;
      out.signing_key = core_.verifier->SigningKey(env->attribution.device);
      if (out.signing_key) {
        out.signature_ok = SignedAsAttributed(*core_.verifier, *out.signing_key, env->signature,
                                              signed_key, env->attribution);
      }
    }
    clock.Boundary(verify_ns_);
  }
  out.opened = *std::move(opened);
}

base::Result<bool> ChunkIngest::IngestHeld(base::ByteSpan chunk, const ChunkKey& key) {
  return IngestAgain(chunk, key, false);
}

base::Result<bool> ChunkIngest::IngestAgain(base::ByteSpan chunk, const ChunkKey& key, bool retry,
                                            Precheck* pre) {
  auto cut_lock = docs_.cuts().HoldOffCuts();
  Arrival a;
  a.chunk = chunk;
  a.key = key;
  a.pre = pre;
  a.retry = retry;
  auto out = IngestLocked(a);
  if (a.adopt) {
    if (docs_.cuts().cut_step_for_testing) docs_.cuts().cut_step_for_testing("stored");
    if (auto adopted = docs_.cuts().AdoptBase(key, a.opened.payload, a.stored); !adopted.ok()) {
      base::Logf("vsync: adopting the base of note {}: {}", ShortHex(key.note),
                 adopted.error().Text());
    }
    core_.store.Touched(key.note);
  }
  a.clock.Boundary(store_ns_);
  return out;
}

bool ChunkIngest::StoredAsIs(base::ByteSpan chunk, const ChunkKey& key) {
  if (IsSnapshot(key)) return false;
  auto has = core_.blobs.Has(key);
  if (!has.ok() || !*has) return false;
  auto stored = core_.blobs.Get(key);
  return stored.ok() && std::equal(stored->begin(), stored->end(), chunk.begin(), chunk.end());
}

base::Result<bool> ChunkIngest::IngestLocked(Arrival& a) {
  const ChunkKey& key = a.key;
  if (!IsSnapshot(key) && docs_.let_go().IsLetGo(key)) return false;
  if (IsReserved(key.note) ? IsRetiredPerson(key.note) : docs_.whole_notes().Skipped(key.note))
    return false;
  // A copy of what is stored already changes nothing; a different copy (one that no longer opens
  // here, say) goes through every check below before it replaces the stored one.
  if (StoredAsIs(a.chunk, key)) return false;

  base::ReaderLock keys_lock(core_.keys_mu);
  auto opened = OpenArrived(a);
  a.clock.Boundary(open_ns_);
  if (!opened.ok()) {
    base::Error err = opened.error();
    if (base::Is(err, ErrMalformedChunk)) {
      auto listed = core_.blobs.List(key.note);
      if (!listed.ok() || listed->empty()) {
        err = base::Error::WrapText(fmt::format("{}: note {} is not one this device can open",
                                                ErrNoKeyForNote.Text(), ShortHex(key.note)),
                                    ErrNoKeyForNote);
      }
    }
    if (base::Is(err, ErrGenerationNotHeld)) {
      // A retired generation may yet open once the retiring master is back: not marked.
      if (!UnderRetiredGen(a.chunk, key)) docs_.unopenable().NoteUnopenable(key);
      return err;
    }
    if (!base::Is(err, ErrNoKeyForNote)) return err;
    docs_.stale().MarkStale(key.note);  // loaded again once the key arrives
    if (Hold(a, std::nullopt, {}, "held until the key that opens it arrives")) {
      base::Logf("vsync: holding a chunk {} of {} until the key that opens it arrives",
                 ShortHex(key.hash), DescribeNote(key.note));
    }
    return true;
  }
  a.opened = *std::move(opened);
  return IngestOpened(a);
}

base::Result<OpenedChunk> ChunkIngest::OpenArrived(Arrival& a) {
  const ChunkSealer* ring = core_.keys.load();
  if (a.pre && a.pre->opened && a.pre->ring_serial == core_.ring_serial &&
      a.pre->capabilities == ring->CapabilityEpoch()) {
    return *std::move(a.pre->opened);
  }
  return ring->Open(a.chunk, a.key);
}

base::Result<bool> ChunkIngest::IngestOpened(Arrival& a) {
  uint8_t kind = a.opened.kind;
  if (kind == kKindSnapshot) {
    TAVRY_ASSIGN_OR_RETURN(bool held, JudgeBase(a));
    if (held) return true;
  } else if (kind == kKindChange || kind == kKindChangeOld) {
    TAVRY_ASSIGN_OR_RETURN(Judged j, JudgeChange(a));
    if (j != Judged::kStore) return j == Judged::kHeld;
  } else if (kind == kKindAssetPiece || kind == kKindAssetManifest) {
    TAVRY_RETURN_IF_ERROR(CheckAssetChunk(kind, a.opened.payload, a.key));
  }
  TAVRY_RETURN_IF_ERROR(StoreArrived(a));
  return false;
}

bool ChunkIngest::Hold(Arrival& a, std::optional<std::vector<uint8_t>> change, Heads awaits,
                       std::string why) {
  HeldChunk held{a.key, std::vector<uint8_t>(a.chunk.begin(), a.chunk.end()), std::move(change),
                 std::move(awaits), std::move(why)};
  // A retried chunk keeps its place; what this try found replaces what the last one did.
  if (a.retry) {
    (void)core_.quarantine.Refresh(std::move(held));
    return false;
  }
  return core_.quarantine.Put(std::move(held));
}

base::Result<bool> ChunkIngest::SignedByKnown(Arrival& a, const ChunkKey& signed_key) {
  const Attribution& who = a.env.attribution;
  auto pub = core_.verifier ? core_.verifier->SigningKey(who.device) : std::nullopt;
  if (!pub) return false;
  bool checked = a.pre && a.pre->signing_key == pub;
  if (!(checked ? a.pre->signature_ok
                : SignedAsAttributed(*core_.verifier, *pub, a.env.signature, signed_key, who))) {
    if (on_bad_signature_) on_bad_signature_(a.key, who);
    return base::Error::WrapText(fmt::format("{}: signature does not match the key {} publishes",
                                             ErrNotAllowed.Text(), ShortHex(who.device)),
                                 ErrNotAllowed);
  }
  a.clock.Boundary(verify_ns_);
  return true;
}

Verdict ChunkIngest::BaseVerdict(const ChunkKey& key, const DecodedEnvelope& env) const {
  if (authz_ == nullptr) return Verdict::kAllow;
  auto asked = authz_->MayAdoptBase(key, env.attribution, env.signature, env.change);
  return Known(asked ? *asked : authz_->MayWrite(key, env.attribution));
}

// A snapshot, in the note's slot or as a base under its own hash, can stand in for history: it
// is signed like a change and lands only on a verdict that plainly allows it.
base::Result<bool> ChunkIngest::JudgeBase(Arrival& a) {
  const ChunkKey& key = a.key;
  TAVRY_ASSIGN_OR_RETURN(a.env, DecodeEnvelope(a.opened.payload));
  ChunkKey signed_key{key.note, base::Sha256Parts({a.env.change})};
  const Attribution& who = a.env.attribution;
  TAVRY_ASSIGN_OR_RETURN(bool known, SignedByKnown(a, signed_key));
  const std::optional<Verdict> unpublished = known ? std::nullopt : AskUnpublishedBase(key, a.env);
  if (!known && !unpublished) {
    Hold(a, std::nullopt, {},
         fmt::format("a snapshot held until the key of device {} is published",
                     ShortHex(who.device)));
    return true;
  }
  const Verdict v = unpublished ? *unpublished : BaseVerdict(key, a.env);
  a.clock.Boundary(judge_ns_);
  if (v == Verdict::kRefuse) {
    if (!IsSnapshot(key) && IsReserved(key.note)) {
      docs_.unopenable().NoteUnopenable(key);
      return ErrForeignBase;
    }
    return base::Error::WrapText(fmt::format("{}: {} on note {}", ErrNotAllowed.Text(),
                                             ShortHex(who.user), ShortHex(key.note)),
                                 ErrNotAllowed);
  }
  if (v == Verdict::kHold) {
    Hold(a, std::nullopt, {}, "a snapshot held until change authority allows it");
    return true;
  }
  return false;
}

Verdict ChunkIngest::AskAuthority(const ChunkKey& key, const DecodedEnvelope& env) const {
  if (authz_ == nullptr) return Verdict::kAllow;
  std::optional<Verdict> asked;
  if (IsReserved(key.note)) {
    asked = authz_->MayWriteChange(key, env.attribution, env.signature, env.change,
                                   [&] { return core_.quarantine.ChangesOf(key.note); });
  } else {
    asked = authz_->MayWriteNoteChange(key, env.attribution, env.signature, env.change);
  }
  return Known(asked ? *asked : authz_->MayWrite(key, env.attribution));
}

namespace {

// An unpublished device's verdict stands only when it is not a hold.
std::optional<Verdict> Settled(std::optional<Verdict> asked) {
  if (!asked || Known(*asked) == Verdict::kHold) return std::nullopt;
  return Known(*asked);
}

}  // namespace

std::optional<Verdict> ChunkIngest::AskUnpublished(const ChunkKey& key,
                                                   const DecodedEnvelope& env) const {
  if (authz_ == nullptr || !IsMembershipDoc(key.note)) return std::nullopt;
  return Settled(authz_->MayWriteUnpublished(key, env.attribution, env.signature, env.change,
                                             [&] { return core_.quarantine.ChangesOf(key.note); }));
}

std::optional<Verdict> ChunkIngest::AskUnpublishedBase(const ChunkKey& key,
                                                       const DecodedEnvelope& env) const {
  if (authz_ == nullptr || !IsMembershipDoc(key.note)) return std::nullopt;
  return Settled(authz_->MayAdoptUnpublishedBase(key, env.attribution, env.signature, env.change));
}

base::Result<ChunkIngest::Judged> ChunkIngest::JudgeChange(Arrival& a) {
  const ChunkKey& key = a.key;
  TAVRY_ASSIGN_OR_RETURN(a.env, DecodeEnvelope(a.opened.payload));
  if (ChangeKeyHash(a.env.change) != key.hash) {
    docs_.unopenable().NoteUnopenable(key);
    return ErrHashMismatch;
  }
  if (auto meta = crdt::ParseChangeHeader(a.env.change); meta.ok()) {
    a.deps = ToHashes(meta->deps);
    a.parsed = true;
  }
  if (auto gone = docs_.let_go().LetGone(key.note); gone && !gone->empty() && a.parsed) {
    for (const Hash32& d : a.deps) {
      if (gone->count(d)) {
        TAVRY_RETURN_IF_ERROR(docs_.let_go().LetGo({key.hash}, false, key.note));
        return Judged::kDropped;
      }
    }
  }
  const Attribution& who = a.env.attribution;
  TAVRY_ASSIGN_OR_RETURN(bool known, SignedByKnown(a, key));
  // History others built on is taken by its hash, whoever wrote it: devices converge. A copy of
  // a change stored here already is not taken over the one that is.
  if (!known && docs_.questions().StoredHistoryBuildsOn(key)) {
    if (StoredAlready(core_.blobs, key)) return Judged::kDropped;
    base::Logf("vsync: storing change {} of {} unverified: its history here builds on it",
               ShortHex(key.hash), DescribeNote(key.note));
    return Judged::kStore;  // no author is recorded for it
  }
  // Without the device's key the store cannot check the signature: the change waits for it,
  // unless it is a membership change whose own pending batch names the device and the authority
  // checked it there.
  const std::optional<Verdict> unpublished = known ? std::nullopt : AskUnpublished(key, a.env);
  if (!known && !unpublished) {
    std::vector<uint8_t> change(a.env.change.begin(), a.env.change.end());
    if (Hold(a, std::move(change), {},
             fmt::format("held until the key of device {} is published", ShortHex(who.device)))) {
      base::Logf("vsync: holding a change {} to {} until device {} is named", ShortHex(key.hash),
                 DescribeNote(key.note), ShortHex(who.device));
    }
    return Judged::kHeld;
  }
  Verdict v = unpublished ? *unpublished : AskAuthority(key, a.env);
  if (v != Verdict::kAllow && (docs_.questions().StoredHistoryBuildsOn(key) ||
                               (v == Verdict::kRefuse && HeldWorkBuildsOn(key)))) {
    if (StoredAlready(core_.blobs, key)) return Judged::kDropped;
    v = Verdict::kAllow;
  }
  a.clock.Boundary(judge_ns_);
  std::vector<uint8_t> change(a.env.change.begin(), a.env.change.end());
  if (v == Verdict::kRefuse) {
    return base::Error::WrapText(fmt::format("{}: {} on note {}", ErrNotAllowed.Text(),
                                             ShortHex(who.user), ShortHex(key.note)),
                                 ErrNotAllowed);
  }
  if (v == Verdict::kHold) {
    if (Hold(a, std::move(change), docs_.rounds().AbsentParents(a.env.change, key.note),
             "author not yet named, or a dependency not yet here")) {
      base::Logf(
          "vsync: holding a change {} to {} by user {} device {} (author not yet named, or a "
          "dependency not yet here)",
          ShortHex(key.hash), DescribeNote(key.note), ShortHex(who.user), ShortHex(who.device));
    }
    return Judged::kHeld;
  }
  if (a.parsed && core_.quarantine.size() > 0) {
    for (const Hash32& d : a.deps) {
      ChunkKey dep{key.note, d};
      if (!core_.quarantine.Holding(dep) || docs_.graph().Knows(dep)) continue;
      std::string why =
          fmt::format("held until {}, the change it builds on, is accepted", ShortHex(d));
      if (Hold(a, std::move(change), {}, why)) {
        base::Logf(
            "vsync: holding a change {} to {} until {}, the change it builds on, is accepted",
            ShortHex(key.hash), DescribeNote(key.note), ShortHex(d));
      }
      return Judged::kHeld;
    }
  }
  core_.authors.Record(key, who);
  return Judged::kStore;
}

base::Result<void> ChunkIngest::StoreArrived(Arrival& a) {
  const ChunkKey& key = a.key;
  uint8_t kind = a.opened.kind;
  bool base_chunk = kind == kKindSnapshot && !IsSnapshot(key);
  const std::optional<std::vector<uint8_t>> resealed =
      ResealRetired(kind, a.chunk, a.opened.payload, key);
  const base::ByteSpan chunk = resealed ? base::ByteSpan(*resealed) : a.chunk;
  if (!IsSnapshot(key)) {
    if (base_chunk) docs_.cuts().ArrivingCut(a.env.change, key.note);
    TAVRY_RETURN_IF_ERROR(core_.blobs.Put(key, chunk));
  } else if (kind == kKindSnapshot) {
    TAVRY_RETURN_IF_ERROR(core_.blobs.PutSnapshot(key.note, chunk));
    docs_.graph().Forget(key.note);
    docs_.snapshots().ForgetCut(key.note);
  } else if (kind == kKindProjection) {
    TAVRY_RETURN_IF_ERROR(core_.blobs.PutProjection(key.note, chunk));
  } else if (kind == kKindVectors) {
    TAVRY_RETURN_IF_ERROR(core_.blobs.PutVectors(key.note, chunk));
  } else {
    return base::Error::New(fmt::format("vsync: no slot holds a chunk of kind {}", kind));
  }
  if (resealed) {
    // The bucket still holds the copy only the retiring master opens: it is owed this one, and
    // no bucket can count as converged with the store until it has it.
    if (!IsSnapshot(key)) docs_.unsent().RecordUnsent({key});
    docs_.ring().OweResealedPush({key.note});
    docs_.marks().ForgetConverged();
  }
  Accepted(key);
  core_.store.Touched(key.note);
  docs_.landed().NoteLanded(key.note);
  a.adopt = base_chunk;
  if (base_chunk) a.stored.assign(chunk.begin(), chunk.end());
  if (a.parsed) docs_.graph().Record(key, a.deps);
  return base::Ok();
}

void ChunkIngest::NoteRefused(const base::Error& err, const ChunkKey& key) {
  base::MutexLock lock(refused_mu_);
  if (!refused_.count(key) && refused_.size() >= kMaxRefusals) return;
  refused_[key] = {err.Text(), core_.membership_gen.load(), base::Is(err, ErrNotAllowed)};
}

void ChunkIngest::Accepted(const ChunkKey& key) {
  base::MutexLock lock(refused_mu_);
  refused_.erase(key);
}

std::vector<RefusedChunk> ChunkIngest::RefusedChunks() const {
  base::MutexLock lock(refused_mu_);
  std::vector<RefusedChunk> out;
  for (const auto& [k, r] : refused_) out.push_back({k, r.why});
  return out;
}

void ChunkIngest::RestoreRefused(const std::vector<RefusedChunk>& list) {
  base::MutexLock lock(refused_mu_);
  for (const RefusedChunk& r : list) {
    if (refused_.size() >= kMaxRefusals) break;
    if (refused_.count(r.key)) continue;
    auto has = core_.blobs.Has(r.key);
    if (has.ok() && *has) continue;
    refused_[r.key] = {r.why, 0};
  }
}

bool ChunkIngest::RefusalsMayLift() const {
  uint64_t gen = core_.membership_gen.load();
  base::MutexLock lock(refused_mu_);
  for (const auto& [k, r] : refused_) {
    if (r.gen < gen && !docs_.unopenable().KnownUnopenable(k)) return true;
  }
  return false;
}

void ChunkIngest::SettledRefused(const std::vector<ChunkKey>& keys) {
  base::MutexLock lock(refused_mu_);
  for (const ChunkKey& k : keys) refused_.erase(k);
}

bool ChunkIngest::RefusedAsBefore(const ChunkKey& key) {
  {
    base::MutexLock lock(refused_mu_);
    auto it = refused_.find(key);
    if (it == refused_.end() || !it->second.by_rights ||
        it->second.gen != core_.membership_gen.load()) {
      return false;
    }
  }
  auto graph = docs_.GraphWithCovered(key.note);
  if (!graph.ok() || graph->Holes().contains(key.hash)) return false;
  base::ReaderLock keys_lock(core_.keys_mu);
  return !HeldWorkBuildsOn(key);
}

IngestCost ChunkIngest::IngestCosts() const {
  return {open_ns_.load(), verify_ns_.load(), judge_ns_.load(), store_ns_.load()};
}

ChunkIngest::RetryMark ChunkIngest::MarkNow() const {
  return {core_.quar_gen.load(), core_.quarantine.Gen(),
          core_.verifier ? core_.verifier->Epoch() : 0, core_.keys.load()->CapabilityEpoch()};
}

std::vector<NoteID> ChunkIngest::Requarantine() {
  std::vector<NoteID> released = docs_.snapshots().ReleaseKnownSigners();
  for (const NoteID& note : released) core_.store.Touched(note);
  if (core_.quarantine.size() == 0) return released;
  if (!pass_mu_.TryLock()) {
    if (pass_wait_) pass_wait_();
    pass_mu_.Lock();
  }
  std::vector<NoteID> landed = RequarantinePass();
  pass_mu_.Unlock();
  for (const NoteID& note : released) {
    if (std::find(landed.begin(), landed.end(), note) == landed.end()) landed.push_back(note);
  }
  return landed;
}

std::vector<NoteID> ChunkIngest::RequarantinePass() {
  if (core_.quarantine.size() == 0) return {};  // the pass waited for took everything
  const RetryMark now = MarkNow();
  const int64_t started = clock_ ? clock_() : base::NowUnixMillis();
  {
    base::MutexLock lock(retry_mu_);
    if (fruitless_ && fruitless_->first == now &&
        started - fruitless_->second < kFruitlessRetryPauseMs) {
      return {};
    }
  }
  std::set<NoteID> landed;
  bool left = false;
  for (bool progress = true; progress && !interrupted_;) {
    progress = false;
    std::vector<HeldChunk> held = core_.quarantine.Snapshot();
    std::map<NoteID, std::optional<NoteGraph>> graphs;
    const std::vector<bool> blocked =
        BlockedHeld(held, [&](const NoteID& note) -> const NoteGraph* {
          auto g = docs_.GraphWithCovered(note);
          auto& slot = graphs[note];
          if (g.ok()) slot = *std::move(g);
          return slot ? &*slot : nullptr;
        });
    std::vector<HeldChunk> tries;
    for (size_t i : RetryOrder(held, HeldDepsOf(held), blocked))
      tries.push_back(std::move(held[i]));
    std::vector<base::Result<bool>> again = IngestMany(tries, true);
    for (size_t i = 0; i < again.size(); ++i) {
      if (again[i].ok() && *again[i]) continue;
      core_.quarantine.Remove(tries[i].key);
      progress = left = true;
      if (again[i].ok()) {
        landed.insert(tries[i].key.note);
      } else {
        NoteRefused(again[i].error(), tries[i].key);
      }
    }
  }
  if (interrupted_) return {landed.begin(), landed.end()};  // nothing is judged fruitless
  base::MutexLock lock(retry_mu_);
  if (!left) {
    fruitless_.emplace(now, started);
  } else {
    fruitless_.reset();
  }
  return {landed.begin(), landed.end()};
}

}  // namespace tavry::vsync
