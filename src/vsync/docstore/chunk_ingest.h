// ChunkIngest: chunks arriving from peers, taken into the store. Every arrived chunk, change or
// snapshot, is opened with this device's keys, checked against its key, its signature verified
// under the key its device publishes and its author judged; then it is stored, held (sealed to a
// key not here, a device whose key is not published, a held change it builds on, or a verdict
// that does not plainly allow it), dropped (let go, skipped, or already stored as it is) or
// refused with an error. A refusal is recorded; a held chunk waits in the store's quarantine
// until Requarantine lands it.
//
//   store.ingest().SetAuthorizer(&authority);
//   auto got = store.ingest().Ingest(batch);       // one result per chunk, in order
//   for (const NoteID& n : store.ingest().Requarantine()) ...load n again...
//
// Thread safety: every method may be called from any thread; SetAuthorizer and
// SetBadSignatureHook only while no ingest runs.
#ifndef TAVRY_VSYNC_DOCSTORE_CHUNK_INGEST_H_
#define TAVRY_VSYNC_DOCSTORE_CHUNK_INGEST_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/quarantine.h"
#include "vsync/docstore/store_core.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

class ChunkIngest {
 public:
  // `core` and `docs` (for its let-go records, cuts, graph, marks and unsent chunks) outlive the
  // ingest.
  ChunkIngest(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  ChunkIngest(const ChunkIngest&) = delete;
  ChunkIngest& operator=(const ChunkIngest&) = delete;

  // One chunk through the whole pipeline; a refusal is recorded.
  base::Result<void> Ingest(base::ByteSpan chunk, const ChunkKey& key);
  // Many chunks at once, as a round with a peer or a relay brings them: each goes through the
  // same pipeline, in the order given, with the same checks, verdicts, holds and refusals as
  // when ingested alone; one result per chunk, in that order. The opening and signature checks
  // run ahead, on several threads; the pipeline takes their results only while the key ring
  // and the signer's published key are what they were then.
  std::vector<base::Result<void>> Ingest(const std::vector<ArrivedChunk>& batch);
  // The same without recording a refusal; true when the chunk was held.
  base::Result<bool> IngestHeld(base::ByteSpan chunk, const ChunkKey& key);
  // The authority's verdict on a change whose signature checked out: a reserved document's
  // change asked with the note's held changes at hand, any other with its signature and bytes;
  // an answer the store does not know holds. kAllow without an authorizer.
  Verdict AskAuthority(const ChunkKey& key, const DecodedEnvelope& env) const;
  // The authority's verdict on a membership document's change whose device no verifier
  // publishes: nothing unless the authority checked the signature itself and did not hold it.
  std::optional<Verdict> AskUnpublished(const ChunkKey& key, const DecodedEnvelope& env) const;
  // The same for a base of a membership document.
  std::optional<Verdict> AskUnpublishedBase(const ChunkKey& key, const DecodedEnvelope& env) const;
  // The authority's verdict on a base (a snapshot record in its signed envelope) whose signature
  // checked out: asked as a base, else as a write; an answer the store does not know holds.
  // kAllow without an authorizer.
  Verdict BaseVerdict(const ChunkKey& key, const DecodedEnvelope& env) const;
  // Change authority; absent, a verified change of a published device is allowed.
  void SetAuthorizer(const Authorizer* authz) { authz_ = authz; }
  const Authorizer* authorizer() const { return authz_; }
  // Told of each chunk refused for a signature that does not match its device's key.
  void SetBadSignatureHook(std::function<void(const ChunkKey&, const Attribution&)> hook) {
    on_bad_signature_ = std::move(hook);
  }

  // ---- Refusals: at most 2048, each with the membership generation it was refused under ----
  std::vector<RefusedChunk> RefusedChunks() const;
  // Takes back a list saved before; a key refused already or stored since is skipped.
  void RestoreRefused(const std::vector<RefusedChunk>& list);
  // Some refusal of a chunk not known to be unopenable was recorded before the membership
  // documents last changed, so asking again may lift it.
  bool RefusalsMayLift() const;
  void SettledRefused(const std::vector<ChunkKey>& keys);
  // Whether fetching the chunk again could only bring the same refusal: it was refused for who
  // wrote it, under the membership documents as they stand, and no stored change of its note,
  // nor a held one by a device allowed to write, builds on it (history others built on is taken
  // by its hash). A refusal restored from a saved list, or one for any other reason, is asked
  // again.
  bool RefusedAsBefore(const ChunkKey& key);

  // The time spent in each stage since the store was made.
  IngestCost IngestCosts() const;
  // Runs ingest again on the held chunks until nothing more leaves the quarantine; the notes that
  // received changes. Each pass tries a note's held changes parents first and skips those that
  // wait, directly or through held changes, on a change held nowhere here; a chunk keeps its
  // place while tried. Skipped while the last fruitless pass is under 300 s old and neither the
  // authority generation, the held set, the keys' capabilities nor the published device keys
  // moved. Stops before its next chunk once Interrupt was called. One pass runs at a time: a call
  // made while another thread's pass runs waits for it to end, then makes its own, so what the
  // caller took in before the call is stored or still held when it returns. The notes whose
  // held snapshot now reads otherwise (NoteSnapshots::ReleaseKnownSigners) are among the ones
  // returned.
  std::vector<NoteID> Requarantine();
  // Stops every running and later Requarantine pass; never undone. Called as the vault closes.
  void Interrupt() { interrupted_ = true; }
  // Something a verdict rests on changed (this device's identity was read again): the next
  // Requarantine runs whatever the last one found.
  void AuthorityMoved() { ++core_.quar_gen; }
  // The Unix milliseconds the fruitless pause is measured in; a test passes its own clock.
  void SetClockForTesting(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  // Called by a Requarantine that is about to wait for another thread's pass.
  void SetPassWaitForTesting(std::function<void()> hook) { pass_wait_ = std::move(hook); }
  std::vector<HeldReason> HeldChunks() const { return core_.quarantine.Reasons(); }
  // Who signed the change, as far as this run has opened or verified it.
  std::optional<Attribution> AuthorOf(const ChunkKey& key) const { return core_.authors.Get(key); }
  const Quarantine& quarantine() const { return core_.quarantine; }

 private:
  struct Arrival;
  struct Precheck;
  enum class Judged { kStore, kHeld, kDropped };

  // `pre`: what a batch worked out ahead for this chunk, or null.
  base::Result<bool> IngestAgain(base::ByteSpan chunk, const ChunkKey& key, bool retry,
                                 Precheck* pre = nullptr);
  // Items with `chunk` and `key`, each ingested again in order after the batch's checks ahead.
  template <typename Items>
  std::vector<base::Result<bool>> IngestMany(const Items& items, bool retry);
  void PrecheckOne(base::ByteSpan chunk, const ChunkKey& key, Precheck& out);
  base::Result<OpenedChunk> OpenArrived(Arrival& a) ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  base::Result<bool> IngestLocked(Arrival& a);
  base::Result<bool> IngestOpened(Arrival& a) ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  // False when the author's device has no published key; the refusal when the signature fails
  // under it (a bad signature is refused whether or not an authorizer is set).
  base::Result<bool> SignedByKnown(Arrival& a, const ChunkKey& signed_key);
  base::Result<bool> JudgeBase(Arrival& a);
  base::Result<Judged> JudgeChange(Arrival& a) ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  base::Result<void> StoreArrived(Arrival& a) ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  // Whether the chunk is sealed under a home generation the store's Keyring has retired, for a
  // note of the home scope; false for any other ring or a chunk without a header.
  bool UnderRetiredGen(base::ByteSpan chunk, const ChunkKey& key) const;
  // Such a chunk's payload sealed under the current keys; nothing when it is not one or the
  // seal fails.
  std::optional<std::vector<uint8_t>> ResealRetired(uint8_t kind, base::ByteSpan chunk,
                                                    base::ByteSpan payload,
                                                    const ChunkKey& key) const
      ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  // True when the chunk newly entered the quarantine and was not there before this retry.
  bool Hold(Arrival& a, std::optional<std::vector<uint8_t>> change, Heads awaits, std::string why);
  // Whether a held change of the note, signed by a device the authority allows, builds on `key`
  // directly or through other held changes.
  bool HeldWorkBuildsOn(const ChunkKey& key) const ABSL_SHARED_LOCKS_REQUIRED(core_.keys_mu);
  // Whether `h` opens as a change whose signature verifies and whose author the authority allows.
  bool VouchesFor(const HeldChunk& h, const ChunkSealer& ring) const;
  bool StoredAsIs(base::ByteSpan chunk, const ChunkKey& key);
  void NoteRefused(const base::Error& err, const ChunkKey& key);
  void Accepted(const ChunkKey& key);

  StoreCore& core_;
  DocStore& docs_;
  const Authorizer* authz_ = nullptr;
  std::function<void(const ChunkKey&, const Attribution&)> on_bad_signature_;
  std::atomic<int64_t> open_ns_{0}, verify_ns_{0}, judge_ns_{0}, store_ns_{0};

  struct Refusal {
    std::string why;
    uint64_t gen = 0;
    bool by_rights = false;  // by change authority or the signature check, not by the store
  };
  mutable base::Mutex refused_mu_;
  std::map<ChunkKey, Refusal> refused_ ABSL_GUARDED_BY(refused_mu_);

  // The generations a fruitless pass saw: authority, quarantine, published keys, capabilities.
  struct RetryMark {
    uint64_t quar_gen = 0, held_gen = 0, verifier = 0, capability = 0;
    bool operator==(const RetryMark&) const = default;
  };
  RetryMark MarkNow() const;
  std::vector<NoteID> RequarantinePass() ABSL_EXCLUSIVE_LOCKS_REQUIRED(pass_mu_);
  std::function<int64_t()> clock_;
  std::function<void()> pass_wait_;
  std::atomic<bool> interrupted_{false};
  // Held by the Requarantine pass underway; taken before retry_mu_ and the store's locks. Two
  // passes side by side would each pass over what the other was storing at that moment, and the
  // first to end would return before it was stored.
  base::Mutex pass_mu_;
  base::Mutex retry_mu_;
  // The last fruitless pass and when it started (Unix milliseconds).
  std::optional<std::pair<RetryMark, int64_t>> fruitless_ ABSL_GUARDED_BY(retry_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_CHUNK_INGEST_H_
