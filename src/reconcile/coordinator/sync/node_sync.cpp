// The sync bookkeeping of an open vault (the whole-round marks, the last round, the notes whose
// bodies changed), the note vectors and the attachment tick.
#include "reconcile/coordinator/sync/node_sync.h"

#include "base/clock.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/salvage.h"

namespace tavry::reconcile {

// Members are built in the order the header declares them, so `clock_` must stay ahead of the four
// throttles that take a reference to it. Each throttle starts its work through the vault's
// handlers instead of running it on the thread that asked.
NodeSync::NodeSync(VaultContext& cx, NodeBuckets& links, const NodeSyncFacets& facets,
                   Coordinator& vault, std::shared_ptr<SyncClock> clock)
    : cx_(cx),
      links_(links),
      facets_(facets),
      vault_(vault),
      clock_(clock != nullptr ? std::move(clock) : RealSyncClock(cx.timers, cx.handlers)),
      push_throttle_(*clock_,
                     [&cx](std::function<void()> fn) { cx.handlers.Start(std::move(fn)); }),
      news_throttle_(*clock_,
                     [&cx](std::function<void()> fn) { cx.handlers.Start(std::move(fn)); }),
      name_throttle_(*clock_,
                     [&cx](std::function<void()> fn) { cx.handlers.Start(std::move(fn)); }),
      poke_throttle_(*clock_,
                     [&cx](std::function<void()> fn) { cx.handlers.Start(std::move(fn)); }) {
  // The rounds get callbacks into this object and references to its clock and pacing, so all of
  // these must outlive them. The callbacks read the members when they run, not now.
  rounds_ = std::make_unique<SyncRounds>(
      RoundParts{.cx = cx,
                 .records = facets.records,
                 .vault = vault,
                 .attachment_tick = [this] { AttachmentTick(); },
                 .push_soon = [this] { PushCommittedSoon(); },
                 .poke_soon = [this] { cx_.cloud.PokeSyncSoon(); },
                 .folder_pass = [this] { facets_.folders.SettleFolderPaths(); }},
      *clock_, pacing_);
  home_round_ =
      std::make_unique<HomeRound>(cx, links, facets.incoming, vault, [this] { BeforeIngest(); });
  home_round_->LoadRefused();
  reserved_ = std::make_unique<NodeReserved>(cx, links, facets.incoming);
  // These seams are filled only now because `home_round_` did not exist when `rounds_` was made.
  rounds_->seams().futile_rounds_owed.Set([this] { return home_round_->FutileRoundsOwed(); });
  rounds_->seams().close_blob_link.Set([this] { links_.DropIdleLinks(); });
  // The cloud settings keep these three hooks, each holding `this`, so none may be called once
  // this object is gone.
  cx.cloud.start_presence = [this] { rounds_->seams().start_presence(); };
  cx.cloud.poke_sync = [this] { rounds_->SchedulePokeSync(kReasonPoke); };
  // When the node address changes, the sessions are closed first, then the shared connection to
  // the old address, then the idle bucket links through the seam set above. An empty `previous`
  // means there was no earlier address, hence no connection to close.
  cx.cloud.address_changed = [this](const std::string& previous) {
    RoundSeams& seams = rounds_->seams();
    seams.close_sessions();
    if (!previous.empty()) seams.close_mux_at(previous);
    seams.close_blob_link();
  };
}

NodeSync::~NodeSync() = default;

void NodeSync::BeginWholeRound() {
  // A plain mark, not a counter: with two overlapping rounds the first to end would clear it for
  // both, so begin and end must come in pairs.
  cx_.whole_round = true;
  cx_.cloud.RoundBegan();
}

void NodeSync::EndWholeRound() {
  // The mark is cleared before the folder pass, which would otherwise still meet a running round
  // and could be put off again.
  cx_.whole_round = false;
  facets_.folders.SettleFolderPaths();
}

bool NodeSync::WholeRoundRunning() const { return cx_.whole_round; }

void NodeSync::RecordRound(int notes, const base::Result<void>& result) {
  RoundStat stat;
  stat.at = base::NowUnixMillis();
  stat.notes = notes;
  if (!result.ok()) {
    stat.failed = true;
    stat.detail = result.error().Text();
  }
  // Only a round that succeeded is reported to the salvage box, and before the lock is taken,
  // since `mu_` must not be held while calling other parts.
  if (!stat.failed) facets_.salvage.NoteShared(stat.at);
  base::MutexLock guard(mu_);
  // A failed round replaces the record of an earlier good one, so LastRound tells of the latest
  // attempt.
  last_round_ = std::move(stat);
}

RoundStat NodeSync::LastRound() const {
  base::MutexLock guard(mu_);
  return last_round_;
}

std::vector<std::string> NodeSync::ChangedBodies() {
  std::set<vsync::NoteID> taken;
  {
    base::MutexLock guard(mu_);
    // The swap empties the set in one step under the lock; a body committed while the paths are
    // looked up below lands in the fresh set and is named by the next call.
    taken.swap(dirty_bodies_);
  }
  std::vector<std::string> paths;
  for (const vsync::NoteID& note : taken) {
    // Reserved documents have no place among the paths. A note without a path in the index is
    // skipped as well and not put back, so it is named again only after another commit.
    if (vsync::IsReserved(note)) continue;
    if (auto rel = cx_.index.PathForID(note)) paths.push_back(*std::move(rel));
  }
  return paths;
}

void NodeSync::BodyCommitted(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  // A set, so several commits of one note between two calls give one path.
  dirty_bodies_.insert(note);
}

CloudSync& NodeSync::cloud() { return cx_.cloud; }

NodeSync::NodeSnapshot NodeSync::CloudSnapshot() const {
  return {cx_.cloud.CloudDial(), cx_.ring->DiscoveryID(), cx_.ring->device_id()};
}

// Differs from CloudSnapshot in the address form and the vault id; the device id is the same in
// both.
NodeSync::NodeSnapshot NodeSync::RecoverySnapshot() const {
  return {cx_.cloud.CloudURL(), cx_.ring->RecoveryID(), cx_.ring->device_id()};
}

vsync::KeyringPtr NodeSync::CurrentKeyring() const { return cx_.ring; }

void NodeSync::AttachmentTick() {
  facets_.assets.AdoptDirtyAssets();
  facets_.rules.PersistAssetUse();
  // A pause holds back only the three background jobs below; adopting files and writing the use
  // record have already run.
  if (cx_.cloud.Paused()) return;
  const int64_t now = facets_.rules.UseNow();
  // Whether a prefetch is allowed is asked only once one is due. The run itself goes to the
  // handlers, so the tick does not wait for it.
  if (facets_.fetching.PrefetchDue(now) && facets_.fetching.PrefetchAllowed()) {
    cx_.handlers.Start([this] { facets_.fetching.Prefetch(); });
  }
  // Eviction is measured on the same `now` as the prefetch, taken from the attachment rules,
  // whereas the thumbnails below go by the wall clock.
  if (facets_.space.EvictDue(now)) cx_.handlers.Start([this] { facets_.space.EvictUnused(); });
  if (facets_.pictures.ThumbsDue(base::NowUnixMillis())) {
    cx_.handlers.Start([this] { facets_.pictures.MakeThumbsInBackground(); });
  }
}

}  // namespace tavry::reconcile
