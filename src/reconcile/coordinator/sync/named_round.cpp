// The named round: a given list of notes fetched from one bucket at the node, then placed.
#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/stage_timer.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

bool IsZero(const vsync::NoteID& note) {
  return std::all_of(note.begin(), note.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

void NodeSync::SetBucketLinks(std::shared_ptr<BucketLinks> links) {
  links_.SetBucketLinks(std::move(links));
}

// Checkpoints first, then flushes the folder history. The stage times are logged only when both
// together took more than a second, measured on a steady clock so that a change of the system time
// cannot distort it.
void NodeSync::BeforeIngest() {
  StageTimer timer;
  const auto started = std::chrono::steady_clock::now();
  cx_.engine->absorbing().CheckpointAll();
  timer.Mark("checkpoint");
  cx_.folder_history->Flush();
  timer.Mark("journal");
  if (std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
    base::Logf("[sync] before the round: {}", timer.String());
  }
}

// Pulls the notes one by one, so a result can be partial: `landed` names what changed here,
// `not_obtained` what did not come, and `error` may be set beside both. All-zero ids are dropped
// first and are not reported as missing.
NamedRound NodeSync::SyncNotesFromBucket(const std::vector<vsync::NoteID>& ids,
                                         const vsync::ScopeID& scope) {
  NamedRound round;
  std::vector<vsync::NoteID> wanted;
  for (const vsync::NoteID& id : ids) {
    if (!IsZero(id)) wanted.push_back(id);
  }
  if (wanted.empty()) return round;
  auto none_obtained = [&](const base::Error& err) {
    round.not_obtained = wanted;
    round.error = err;
    return round;
  };
  if (!facets_.records.SyncAllowed()) return none_obtained(ErrDeviceUnprotected);
  const std::string node = cx_.cloud.CloudURL();
  if (node.empty()) return none_obtained(ErrNoCloudNode);
  StageTimer timer;
  // Runs after the cheap refusals above and before a link is held, so a slow checkpoint does not
  // keep the link from others.
  BeforeIngest();
  timer.Mark("checkpoint");
  NodeBuckets::LinkLease lease{&links_, links_.HoldBucketLink(node)};
  HeldLink& held = lease.held;
  if (held.link == nullptr) return none_obtained(ErrNodeUnreachable);
  // The bucket pointer comes from one particular link, so it must be looked up again after a
  // re-dial.
  auto bucket_of = [&](HeldLink& over) -> vsync::BlobPeer* {
    return scope == cx_.ring->HomeScope() ? &over.link->Home() : over.link->Scope(scope);
  };
  vsync::BlobPeer* bucket = bucket_of(held);
  if (bucket == nullptr) {
    round.error = base::Error::New(
        fmt::format("this device holds no key for scope {}, so it cannot read its bucket",
                    vsync::ShortHex(scope)));
    return round;
  }
  vsync::BucketSync sync(*cx_.docs);
  std::optional<base::Error> failed;
  for (size_t i = 0; i < wanted.size(); ++i) {
    vsync::PullOneResult pulled = sync.PullOneReport(*bucket, wanted[i]);
    if (!pulled.ok() && held.kept && IsConnectionGone(*pulled.error)) {
      // A link kept idle since an earlier round may have been closed by the node meanwhile (a
      // node restarted, say): only a fresh link's failure says something about this round.
      held.link->MarkDead();
      links_.ReleaseBucketLink(std::move(held));
      held = links_.HoldBucketLink(node);
      bucket = held.link == nullptr ? nullptr : bucket_of(held);
      if (bucket == nullptr) {
        // Note i is not listed yet, so the rest starts at i: with five notes and a failed dial at
        // i = 2, notes 2, 3 and 4 are added.
        round.not_obtained.insert(round.not_obtained.end(), wanted.begin() + i, wanted.end());
        failed = pulled.error;
        break;
      }
      pulled = sync.PullOneReport(*bucket, wanted[i]);
    }
    if (!pulled.ok()) {
      round.not_obtained.push_back(wanted[i]);
      failed = pulled.error;
      // Another kind of error costs just this note and the loop goes on; `failed` keeps the last
      // error met.
      if (IsConnectionGone(*pulled.error)) {
        // Nothing more will come over this link.
        held.link->MarkDead();
        // Here note i is already listed, hence i + 1; starting at i would name it twice.
        round.not_obtained.insert(round.not_obtained.end(), wanted.begin() + i + 1, wanted.end());
        break;
      }
    } else if (pulled.counts.took == 0 && pulled.counts.refused == 0) {
      // The pull succeeded but nothing was taken or refused: the note counts as not obtained,
      // without an error. A pull that met only refusals is not listed.
      round.not_obtained.push_back(wanted[i]);
    }
  }
  round.landed = cx_.docs->landed().ReportLanded({});
  timer.Mark("fetch");
  // Recorded before ApplyChanged, so the record tells of the fetch alone; an apply error reaches
  // the caller in `round.error`.
  RecordRound(int(round.landed.size()), failed ? base::Result<void>(*failed) : base::Ok());
  if (failed) {
    vlog::Debugf("[sync] named round: {} of {} note(s) changed here ({}): {}", round.landed.size(),
                 wanted.size(), failed->Text(), timer.String());
    round.error = *failed;
    // News comes far more often than whole rounds: a deletion met here is learnt at once.
    rounds_->LearnDeletion(round.error);
    return round;
  }
  round.error = facets_.incoming.ApplyChanged(round.landed);
  timer.Mark("apply");
  vlog::Debugf("[sync] named round: {} of {} note(s) changed here, {} not obtained: {}",
               round.landed.size(), wanted.size(), round.not_obtained.size(), timer.String());
  return round;
}

}  // namespace tavry::reconcile
