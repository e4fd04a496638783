// Collecting the records of the reserved documents that only the node holds, and judging them.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "i18n/i18n.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/sync/node_reserved.h"
#include "vsync/docstore/chunk_judging.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

namespace {

// One record fetched from the node and judged here, with the changes it builds on.
struct Judged {
  vsync::ChunkKey key;
  vsync::JudgedChunk verdict;
};

// A snapshot of the changes already held here, which Collect takes once and uses to avoid fetching
// them again.
std::set<vsync::ChunkKey> HeldKeys(vsync::DocStore& docs) {
  std::set<vsync::ChunkKey> held;
  for (const vsync::HeldChange& c : docs.questions().HeldChanges()) held.insert(c.key);
  return held;
}

// Marks the refused records blocked, then every held one that builds on a blocked record or on
// one that is neither stored here nor listed by the node, until nothing new is marked.
std::set<vsync::Hash32> Blocked(const std::vector<Judged>& judged,
                                const std::function<bool(const vsync::Hash32&)>& somewhere) {
  std::set<vsync::Hash32> blocked;
  for (const Judged& j : judged) {
    // Only refusals start the marking; the loop below spreads it along dependencies.
    if (j.verdict.outcome == vsync::Judgment::kRefused) blocked.insert(j.key.hash);
  }
  // Repeats because a record may be visited before the one it builds on. With C on B, B on A, A
  // refused and the order C, B, A, the first pass marks B, the second C, and the third marks
  // nothing and ends the loop.
  for (bool marked = true; marked;) {
    marked = false;
    for (const Judged& j : judged) {
      if (j.verdict.outcome != vsync::Judgment::kHeld || blocked.contains(j.key.hash)) continue;
      // The blocked test is needed beside `somewhere`, which says yes to a refused record because
      // the node lists it.
      const bool waits =
          std::any_of(j.verdict.deps.begin(), j.verdict.deps.end(),
                      [&](const vsync::Hash32& d) { return blocked.contains(d) || !somewhere(d); });
      // Records already blocked were skipped above, so this insert is always new and cannot reset
      // `marked` to false.
      if (waits) marked = blocked.insert(j.key.hash).second;
    }
  }
  return blocked;
}

// Tally calls this once for each record it counts, so unread, refused and waiting together equal
// the number of keys.
void Count(NodeOnly& set, const Judged& j, const std::string& why) {
  set.keys.push_back(j.key);
  const vsync::Attribution& who = j.verdict.author;
  ++set.by[i18n::Tr("by user %x device %x (%s)", {IDLead(who.user), IDLead(who.device), why})];
}

NodeOnly Tally(const vsync::NoteID& id, const std::vector<Judged>& judged,
               const std::set<vsync::Hash32>& blocked) {
  NodeOnly set;
  set.id = id;
  for (const Judged& j : judged) {
    switch (j.verdict.outcome) {
      case vsync::Judgment::kUnreadable:
        ++set.unread;
        Count(set, j, j.verdict.why);
        break;
      case vsync::Judgment::kRefused:
        ++set.refused;
        Count(set, j, j.verdict.why);
        // Only a refusal over rights makes a record keepable; its key is then in both lists.
        if (j.verdict.why == vsync::kRefusedByRights) set.keepable.push_back(j.key);
        break;
      case vsync::Judgment::kHeld:
        // What this record waits for is stored here or listed by the node and not blocked, so it
        // is left out of the tally.
        if (!blocked.contains(j.key.hash)) break;
        ++set.waiting;
        Count(set, j, i18n::Tr("waits for what is refused here, or is nowhere"));
        break;
      case vsync::Judgment::kOk:
        break;
    }
  }
  return set;
}

}  // namespace

std::string DescribeReserved(const vsync::NoteID& doc) {
  if (doc == vsync::kHomeManifestID) return i18n::Tr("the vault's membership");
  if (doc == vsync::kFolderRegistryID) return i18n::Tr("the folder registry");
  if (doc == vsync::kVaultSettingsID) return i18n::Tr("the vault settings");
  if (vsync::IsScopeManifest(doc)) return i18n::Tr("a shared folder's membership");
  return i18n::Tr("the vault-level record %s", {vsync::ShortHex(doc)});
}

// In the one-by-one path, out[i] belongs to keys[i], and Collect pairs them by index. If the
// second of three keys is not found, its slot stays empty; leaving it out would judge the third
// record's bytes under the second key.
base::Result<std::vector<vsync::ChunkBytes>> FetchRecords(
    vsync::BlobPeer& home, const std::vector<vsync::ChunkKey>& keys) {
  if (auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&home)) return bulk->GetMany(keys);
  std::vector<vsync::ChunkBytes> out;
  out.reserve(keys.size());
  for (const vsync::ChunkKey& key : keys) {
    auto got = home.Get(key);
    // Any other error ends the fetch and discards what was already read.
    if (!got.ok() && !base::Is(got.error(), vsync::ErrChunkNotFound)) return got.error();
    out.push_back(got.ok() ? *std::move(got) : vsync::ChunkBytes{});
  }
  return out;
}

std::vector<NodeOnly> NodeReserved::Collect(vsync::BlobPeer& home,
                                            const vsync::BucketManifest& manifest) {
  const std::set<vsync::ChunkKey> held = HeldKeys(*cx_.docs);
  // Shared by all documents of one call. With 10 left, a document with 7 candidates leaves 3 for
  // the next, and at zero the remaining documents are skipped.
  size_t budget = kNodeOnlyFetchLimit;
  std::vector<NodeOnly> out;
  // The manifest's map is in byte order, which is the order of the ids' hex texts.
  for (const auto& [id, listed_keys] : manifest.keys) {
    if (!vsync::IsReserved(id) || vsync::IsMeta(id) || budget == 0) continue;
    auto local = cx_.blobs->List(id);
    // Without the local list every record would look as if only the node held it, so the document
    // is skipped.
    if (!local.ok()) continue;
    std::set<vsync::Hash32> stored, listed;
    for (const vsync::ChunkKey& k : *local) stored.insert(k.hash);
    for (const vsync::ChunkKey& k : listed_keys) listed.insert(k.hash);
    const std::optional<std::set<vsync::Hash32>> gone = cx_.docs->let_go().LetGone(id);
    std::vector<vsync::ChunkKey> candidates;
    for (const vsync::ChunkKey& k : listed_keys) {
      if (candidates.size() == budget) break;
      if (vsync::IsZero(k.hash) || stored.contains(k.hash) || held.contains(k)) continue;
      // When LetGone gives no set, nothing is filtered out on this ground.
      if (gone && gone->contains(k.hash)) continue;
      candidates.push_back(k);
    }
    if (candidates.empty()) continue;
    // Spent before the fetch, so a document whose fetch fails still uses up its share.
    budget -= candidates.size();
    auto fetched = FetchRecords(home, candidates);
    if (!fetched.ok()) continue;
    std::vector<Judged> judged;
    // Bounded by both sizes, so a reply of another length than the request cannot index past
    // either.
    for (size_t i = 0; i < fetched->size() && i < candidates.size(); ++i) {
      const vsync::ChunkBytes& bytes = (*fetched)[i];
      if (bytes.empty()) continue;
      judged.push_back({candidates[i], cx_.docs->judging().Judge(candidates[i], bytes)});
    }
    // Stored here: a chunk of the note, or a change its history holds (a snapshot covers some).
    auto somewhere = [&, note = id](const vsync::Hash32& d) {
      // `listed` also has the records the budget left unfetched, so a change building on one of
      // those is not taken to wait for something that is nowhere.
      return stored.contains(d) || listed.contains(d) || cx_.docs->questions().Holds(note, {d});
    };
    NodeOnly set = Tally(id, judged, Blocked(judged, somewhere));
    // A document whose fetched records are all fine, or held with nothing blocking them, is not
    // reported.
    if (!set.keys.empty()) out.push_back(std::move(set));
  }
  return out;
}

}  // namespace tavry::reconcile
