#include "doctor/node_audit.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "base/any_stop.h"
#include "base/worker_pool.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_reserved.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/ids.h"

namespace tavry::doctor {
namespace {

using reconcile::CheckDoor;
using reconcile::Coordinator;

// What the node audit learnt: the bucket's manifest and the findings of the reserved documents.
struct NodeView {
  vsync::BucketManifest manifest;
  std::vector<Finding> reserved;
};

// The node's answer, filled in by a task of the vault, and the stop that ends the task's link
// once the caller no longer waits for it.
class NodeLook {
 public:
  std::stop_token GivenUp() const { return give_up_.get_token(); }
  void GiveUp() { give_up_.request_stop(); }
  void Give(std::optional<NodeView> view) {
    std::lock_guard lock(mu_);
    view_ = std::move(view);
    done_ = true;
    cv_.notify_all();
  }
  // Nothing when the task failed or has not ended by `until`.
  std::optional<NodeView> Take(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_until(lock, until, [&] { return done_; })) return std::nullopt;
    return std::move(view_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::optional<NodeView> view_;
  std::stop_source give_up_;
};

// Dials, asks the manifest and audits the reserved documents on a task of the vault; the caller
// waits for it only as long as it will: a node that accepts the link and never answers must not
// hold the caller. The link is cut short once the caller gives up or the vault begins to close,
// so that neither the task nor the close waits out the link's own deadline.
std::shared_ptr<NodeLook> LookAtNode(Coordinator& vault) {
  auto look = std::make_shared<NodeLook>();
  vault.Background([look, &vault] {
    const base::AnyStop stop(look->GivenUp(), CheckDoor::Closing(vault));
    std::optional<NodeView> view;
    if (auto link = CheckDoor::Links(vault).DialHomeBucket(stop.Token()); link.ok()) {
      if (auto manifest = reconcile::NodeManifest((*link)->Home()); manifest.ok()) {
        reconcile::VaultReport reserved;
        vault.sync().reserved().Audit(reserved, (*link)->Home(), *manifest);
        view = NodeView{*std::move(manifest), std::move(reserved.findings)};
      }
    }
    look->Give(std::move(view));
  });
  return look;
}

// A note the node should hold by now, with the hashes of its chunks here (all-zero ones left out)
// once they are listed.
struct DueNote {
  vsync::NoteID note;
  std::string path;
  std::vector<vsync::Hash32> hashes;
  bool listed = false;
};

// The notes of the store in order, but those updated after `limit`; none when the store cannot
// list them.
std::vector<DueNote> NotesDue(Coordinator& vault, int64_t limit) {
  vsync::FSBlobStore& blobs = CheckDoor::Blobs(vault);
  auto notes = blobs.ListNotes();
  if (!notes.ok()) return {};
  std::sort(notes->begin(), notes->end());
  std::vector<DueNote> due;
  for (const vsync::NoteID& note : *notes) {
    if (vsync::IsReserved(note) || vsync::IsMeta(note)) continue;
    const std::optional<reconcile::NoteRecord> rec = CheckDoor::RecordOf(vault, note);
    if (rec && rec->updated_at > limit) continue;
    due.push_back({note, rec ? rec->path : "", {}});
  }
  // Listing a note reads its folder for loose chunks, so the notes are listed side by side.
  base::ParallelFor(due.size(), [&](size_t i) {
    auto keys = blobs.List(due[i].note);
    if (!keys.ok()) return;
    for (const vsync::ChunkKey& k : *keys) {
      if (!vsync::IsZero(k.hash)) due[i].hashes.push_back(k.hash);
    }
    due[i].listed = true;
  });
  return due;
}

}  // namespace

void AuditNode(Report& r, Coordinator& vault, int64_t now_ms, std::chrono::milliseconds bound) {
  if (CheckDoor::CloudDial(vault).empty()) return;
  const auto until = std::chrono::steady_clock::now() + bound;
  const std::shared_ptr<NodeLook> look = LookAtNode(vault);
  // Listed while the node is asked: the audit waits on the node's answer anyway.
  const std::vector<DueNote> due = NotesDue(vault, now_ms - kNotAtNodeGraceMs);
  std::optional<NodeView> node = look->Take(until);
  look->GiveUp();
  if (!node) return;
  r.node_audited = true;
  for (Finding& f : node->reserved) r.findings.push_back(std::move(f));
  for (const DueNote& n : due) {
    if (!n.listed) continue;
    std::set<vsync::Hash32> held;
    if (auto it = node->manifest.keys.find(n.note); it != node->manifest.keys.end()) {
      for (const vsync::ChunkKey& k : it->second) held.insert(k.hash);
    }
    const int64_t missing =
        std::count_if(n.hashes.begin(), n.hashes.end(),
                      [&](const vsync::Hash32& h) { return !held.contains(h); });
    if (missing == 0) continue;
    r.findings.push_back(
        {"not-at-node", n.path, vsync::NoteHex(n.note),
         i18n::Tr("%d of this note's changes are not at the node; other devices cannot get them "
                  "from there",
                  {missing}),
         false, false});
  }
}

}  // namespace tavry::doctor
