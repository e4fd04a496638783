/*
 * Runs one exchange of the vault's store with its home bucket and keeps what that exchange leaves
 * behind. OverHeld looks after the link: when a kept one turns out gone, it takes another and runs
 * Over again from the start, local preparation included. Over settles local state, asks whether
 * the bucket has converged, and otherwise runs the whole exchange, saves refusals and applies what
 * landed; owed cuts and thinning follow only on success. Now reaches the same path without a round
 * around it.
 */
#include "reconcile/coordinator/sync/home_round.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/key_work.h"
#include "reconcile/coordinator/node_link.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/docstore/convergence.h"

namespace tavry::reconcile {
namespace {

constexpr char kRefusedLabel[] = "refused";
constexpr size_t kMaxRefusedRead = 2048;

// The first 4 bytes of the bucket's rendezvous: the bucket key begins with it in hex.
std::string BucketShort(vsync::BlobPeer& home) {
  const auto* keyed = dynamic_cast<const vsync::BucketKeyed*>(&home);
  return keyed != nullptr ? keyed->BucketKey().substr(0, 8) : std::string("?");
}

template <size_t N>
nlohmann::json Numbers(const std::array<uint8_t, N>& bytes) {
  return nlohmann::json(std::vector<int>(bytes.begin(), bytes.end()));
}

// Accepts just an array of exactly N unsigned integers from 0 to 255, so -1, 1.5 and 256 all fail.
// A failure part way leaves `out` partly filled, and the caller then discards the record.
template <size_t N>
bool ReadNumbers(const nlohmann::json& j, std::array<uint8_t, N>& out) {
  if (!j.is_array() || j.size() != N) return false;
  for (size_t i = 0; i < N; ++i) {
    if (!j[i].is_number_unsigned() || j[i].get<uint64_t>() > 255) return false;
    out[i] = static_cast<uint8_t>(j[i].get<uint64_t>());
  }
  return true;
}

}  // namespace

std::string RefusedChunksJson(const std::vector<vsync::RefusedChunk>& refused) {
  nlohmann::json list = nlohmann::json::array();
  for (const vsync::RefusedChunk& r : refused) {
    list.push_back(
        {{"Key", {{"Note", Numbers(r.key.note)}, {"Hash", Numbers(r.key.hash)}}}, {"Why", r.why}});
  }
  // `Why` may hold bytes that are not valid UTF-8: the replace handler substitutes U+FFFD for
  // them, where the default one would throw.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<vsync::RefusedChunk> ParseRefusedChunks(std::string_view text) {
  std::vector<vsync::RefusedChunk> out;
  // With exceptions off, malformed text gives a discarded value, which is not an array and so
  // reads as no refusals.
  nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return out;
  for (const nlohmann::json& item : list) {
    if (out.size() >= kMaxRefusedRead) break;
    if (!item.is_object() || !item.contains("Key") || !item["Key"].is_object()) continue;
    vsync::RefusedChunk r;
    const nlohmann::json& key = item["Key"];
    if (!key.contains("Note") || !key.contains("Hash")) continue;
    if (!ReadNumbers(key["Note"], r.key.note) || !ReadNumbers(key["Hash"], r.key.hash)) continue;
    if (item.contains("Why") && item["Why"].is_string()) r.why = item["Why"].get<std::string>();
    out.push_back(std::move(r));
  }
  return out;
}

int FutileBackoff(int64_t futile) {
  if (futile < 2) return 0;
  // 2 gives 1, 3 gives 2, 5 gives 8, and from 6 on the answer is 16; testing first keeps a large
  // count from shifting past the width of an int.
  return futile - 2 >= 4 ? 16 : 1 << (futile - 2);
}

HomeRound::HomeRound(VaultContext& cx, NodeBuckets& links, IncomingChanges& incoming,
                     Coordinator& vault, std::function<void()> before_ingest)
    : cx_(cx),
      links_(links),
      incoming_(incoming),
      vault_(vault),
      before_ingest_(std::move(before_ingest)) {}

HeldLink HomeRound::Hold(const std::string& node) { return links_.HoldBucketLink(node); }

void HomeRound::Release(HeldLink held) { links_.ReleaseBucketLink(std::move(held)); }

bool HomeRound::Limited() const { return cx_.ring->LimitedTo().has_value(); }

std::pair<int64_t, int64_t> HomeRound::StoreCounts() const {
  if (cx_.blobs == nullptr) return {0, 0};
  return {cx_.blobs->StatCalls(), cx_.blobs->PackOpens()};
}

base::Result<void> HomeRound::OverHeld(HeldLink& held, RoundReport* report) {
  if (held.link == nullptr) {
    vlog::Debugf("[sync] bucket leg: no link to the node this round");
    return base::Ok();
  }
  base::Result<void> result = Over(held.link->Home());
  if (!result.ok() && held.kept && IsConnectionGone(result.error())) {
    // A link kept idle since the last round may have been closed by the node meanwhile; only a
    // fresh link's failure says something about this round.
    const std::string node = held.link->Address();
    // Marked dead before it is released, so that it does not go back to the pool, where Hold could
    // hand it out again. The address is copied first because `held` is moved from next.
    held.link->MarkDead();
    Release(std::move(held));
    held = Hold(node);
    if (held.link == nullptr) return base::Ok();
    result = Over(held.link->Home());
  }
  if (!result.ok()) {
    held.link->MarkDead();
  } else if (report != nullptr) {
    report->BucketExchanged();
  }
  return result;
}

base::Result<void> HomeRound::Over(vsync::BlobPeer& home) {
  vsync::DocStore& docs = *cx_.docs;
  // Read before the local edits are taken in, so the time given to AfterBucketRound precedes
  // whatever this leg changes.
  const int64_t start = vault_.sync().clock().UnixMillis();
  KeyWork* keys = vault_.Find<KeyWork>();
  if (keys != nullptr) keys->BeforeBucketLeg(home);
  before_ingest_();
  // An owed reset rules the shortcut out: it is tested first, and the bucket is then not asked
  // whether it converged.
  if (!docs.let_go().BucketResetOwed() && docs.marks().BucketConverged(home)) {
    vlog::Debugf("[sync] bucket leg: converged on {}, one frame", BucketShort(home));
    vault_.owed_cuts().AfterBucketRound(start);
    if (keys != nullptr) keys->AfterBucketLeg(home);
    return base::Ok();
  }
  vlog::Debugf("[sync] bucket leg: the whole round on {}", BucketShort(home));
  vsync::BucketSync sync(docs);
  vsync::RoundResult round = sync.SyncBlobs(home);
  // Both calls come before the outcome is looked at, so a failed exchange also updates the saved
  // refusals and the futile-push log.
  SaveRefused();
  ReportFutilePushes();
  if (!round.ok()) {
    // What landed before the failure is stored: it is placed now, not at the next round.
    std::vector<vsync::NoteID> landed = docs.landed().ReportLanded(std::move(round.landed));
    if (!landed.empty()) {
      // An error here is just logged, because the caller needs the round's own error to judge the
      // link.
      if (auto applied = incoming_.ApplyChanged(std::move(landed)); !applied.ok()) {
        base::Logf("[sync] applying what a failed round landed: {}", applied.error().Text());
      }
    }
    return *round.error;
  }
  TAVRY_RETURN_IF_ERROR(
      incoming_.ApplyChanged(docs.landed().ReportLanded(std::move(round.landed))));
  vault_.owed_cuts().AfterBucketRound(start);
  ThinAfterRound(home);
  if (keys != nullptr) keys->AfterBucketLeg(home);
  return base::Ok();
}

void HomeRound::ThinAfterRound(vsync::BlobPeer& home) {
  if (!vault_.history().CurrentHistoryPolicy().thin) return;
  // Starts as an error, so a peer of neither kind below thins nothing; a manifest that cannot be
  // had skips the thinning without failing the leg.
  base::Result<vsync::BucketManifest> manifest = ErrNodeUnreachable;
  if (auto* headed = dynamic_cast<vsync::HeadedManifestPeer*>(&home)) {
    manifest = headed->ManifestHeaded();
  } else if (auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&home)) {
    manifest = bulk->Manifest();
  }
  if (manifest.ok()) {
    vault_.history().ThinAfterRound(manifest->keys, std::chrono::system_clock::now());
  }
}

base::Result<void> HomeRound::Now() {
  const std::string node = cx_.cloud.CloudDial();
  if (node.empty() || Limited()) return base::Ok();
  vault_.sync().rounds().seams().settle_orphans(node);
  // OverHeld may swap the link inside the lease, and the lease gives back whichever one it holds
  // at the end.
  NodeBuckets::LinkLease lease{&links_, Hold(node)};
  const bool linked = lease.held.link != nullptr;
  base::Result<void> result = OverHeld(lease.held, nullptr);
  if (result.ok() && linked) vault_.salvage().NoteShared(base::NowUnixMillis());
  return result;
}

std::string HomeRound::RefusedPath() const { return cx_.StateDir() + "/refused.json"; }

void HomeRound::SaveRefused() {
  const std::vector<vsync::RefusedChunk> refused = cx_.docs->ingest().RefusedChunks();
  std::error_code ec;
  if (refused.empty()) {
    // A leftover file would make LoadRefused bring back refusals the store no longer has. The
    // error code keeps a failed removal from throwing.
    std::filesystem::remove(RefusedPath(), ec);
    return;
  }
  std::filesystem::create_directories(cx_.StateDir(), ec);
  if (ec) return;
  (void)cx_.seal->Write(RefusedPath(), kRefusedLabel, RefusedChunksJson(refused), 0600);
}

void HomeRound::LoadRefused() {
  base::Result<std::string> text = cx_.seal->Read(RefusedPath(), kRefusedLabel);
  if (!text.ok()) return;
  std::vector<vsync::RefusedChunk> refused = ParseRefusedChunks(*text);
  if (!refused.empty()) cx_.docs->ingest().RestoreRefused(refused);
}

// The last bucket named is copied and updated under the lock, and the line is logged outside it.
// For bucket A, count 2 logs, 3 stays silent, 1 clears the memory and a later 2 logs again; a
// change to bucket B at count 2 logs at once.
void HomeRound::ReportFutilePushes() {
  const auto [bucket, count] = cx_.docs->marks().FutilePushes();
  std::string before;
  {
    base::MutexLock guard(mu_);
    before = futile_said_;
    if (count <= 1) {
      futile_said_.clear();
    } else if (bucket != futile_said_) {
      futile_said_ = bucket;
    }
  }
  if (count < 2 || bucket == before) return;
  const std::string rendezvous = bucket.substr(0, bucket.find('/')).substr(0, 16);
  base::Logf(
      "[sync] bucket {} has taken this vault's whole store {} times and still reports holding "
      "nothing: the node is not keeping this vault, and rounds against it are being slowed down",
      rendezvous, count);
}

int HomeRound::FutileRoundsOwed() const {
  return FutileBackoff(cx_.docs->marks().FutilePushes().second);
}

}  // namespace tavry::reconcile
