#include "doctor/node_audit.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "i18n/i18n.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/sync/node_links.h"
#include "reconcile/coordinator/sync/node_reserved.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::doctor {
namespace {

using reconcile::CheckDoor;
using reconcile::Coordinator;

bool Zero(const vsync::Hash32& hash) {
  return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

// What the node audit learnt: the bucket's manifest and the findings of the reserved documents.
struct NodeView {
  vsync::BucketManifest manifest;
  std::vector<Finding> reserved;
};

// Dials, asks the manifest and audits the reserved documents on a task of the vault, waiting for
// it at most `bound`: a node that accepts the link and never answers must not hold the caller.
std::optional<NodeView> LookAtNode(Coordinator& vault, std::chrono::milliseconds bound) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<NodeView> view;
  };
  auto shared = std::make_shared<Shared>();
  vault.Background([shared, &vault] {
    std::optional<NodeView> view;
    if (auto link = CheckDoor::Links(vault).DialHomeBucket(); link.ok()) {
      if (auto manifest = reconcile::NodeManifest((*link)->Home()); manifest.ok()) {
        reconcile::VaultReport reserved;
        vault.sync().reserved().Audit(reserved, (*link)->Home(), *manifest);
        view = NodeView{*std::move(manifest), std::move(reserved.findings)};
      }
    }
    std::lock_guard lock(shared->mu);
    shared->view = std::move(view);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_for(lock, bound, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->view);
}

}  // namespace

void AuditNode(Report& r, Coordinator& vault, int64_t now_ms, std::chrono::milliseconds bound) {
  if (CheckDoor::CloudDial(vault).empty()) return;
  std::optional<NodeView> node = LookAtNode(vault, bound);
  if (!node) return;
  r.node_audited = true;
  for (Finding& f : node->reserved) r.findings.push_back(std::move(f));
  vsync::FSBlobStore& blobs = CheckDoor::Blobs(vault);
  auto notes = blobs.ListNotes();
  if (!notes.ok()) return;
  std::sort(notes->begin(), notes->end());
  const int64_t limit = now_ms - kNotAtNodeGraceMs;
  for (const vsync::NoteID& note : *notes) {
    if (vsync::IsReserved(note) || vsync::IsMeta(note)) continue;
    const std::optional<reconcile::NoteRecord> rec = CheckDoor::RecordOf(vault, note);
    if (rec && rec->updated_at > limit) continue;
    auto keys = blobs.List(note);
    if (!keys.ok()) continue;
    std::set<vsync::Hash32> held;
    if (auto it = node->manifest.keys.find(note); it != node->manifest.keys.end()) {
      for (const vsync::ChunkKey& k : it->second) held.insert(k.hash);
    }
    const int64_t missing = std::count_if(keys->begin(), keys->end(), [&](const auto& k) {
      return !Zero(k.hash) && !held.contains(k.hash);
    });
    if (missing == 0) continue;
    r.findings.push_back(
        {"not-at-node", rec ? rec->path : "", vsync::NoteHex(note),
         i18n::Tr("%d of this note's changes are not at the node; other devices cannot get them "
                  "from there",
                  {missing}),
         false, false});
  }
}

}  // namespace tavry::doctor
