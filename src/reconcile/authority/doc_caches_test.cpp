// The membership caches when the home document loads from a snapshot: the store checks the
// snapshot's signature by the keys the same document lists, which are read through the cache
// that is loading it.
#include "reconcile/authority/doc_caches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "reconcile/authority/authority_test_util.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::Arrival;
using testing::AuthorityLab;
using testing::LabJudge;

// The judge's verdict on `a`, taken on a thread of its own; "never returned" when it has not
// within the bound (the judge is then left to that thread).
std::string TakeWithin(std::shared_ptr<LabJudge> judge, const Arrival& a) {
  auto taken = std::make_shared<std::promise<vsync::Verdict>>();
  std::future<vsync::Verdict> verdict = taken->get_future();
  std::thread([judge, a, taken] { taken->set_value(judge->Take(a)); }).detach();
  if (verdict.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return "never returned";
  }
  return testing::VerdictName(verdict.get());
}

// The home document's snapshot slot as Olga's device signed it, under `signing`'s key.
std::vector<uint8_t> HomeSlot(const AuthorityLab& lab, const base::Ed25519Pair& signing) {
  Arrival base = lab.Base(lab.manifest(), lab.olga.device, lab.olga.user, vsync::kHomeManifestID);
  base.signature =
      base::Ed25519Sign(signing.priv.span(), vsync::EnvelopeMessage(base.key, base.who));
  return *lab.ring->Seal(vsync::kKindSnapshot,
                         vsync::EncodeEnvelope(base.signature, base.change, base.who),
                         vsync::ChunkKey{vsync::kHomeManifestID, vsync::Hash32{}});
}

// A judge whose home document loads from a snapshot judges changes as before. The snapshot is
// checked against the document its change log makes: one its listed signer signed stays, one
// signed under another key than the listed one is set aside, and one by a device the log does not
// list (this device's own, not yet named) is read as it stands, also when the shared scope's
// document, read while that check runs, has a snapshot of its own.
TEST(ManifestCache, AHomeDocumentReadFromItsSnapshotJudgesChanges) {
  const AuthorityLab lab;
  const struct {
    const char* name;
    const base::Ed25519Pair* signing;  // null: both snapshots written here
    bool kept;
  } cases[] = {
      {"written here", nullptr, true},
      {"signed by Olga's device", &lab.olga.device.keys, true},
      {"as Olga's device under forger's key", &lab.forger.device.keys, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<LabJudge> judge = lab.JudgeFor(&lab.owner);
    if (c.signing == nullptr) {
      for (const vsync::NoteID& doc : {vsync::kHomeManifestID, vsync::ManifestID(lab.shared)}) {
        ASSERT_TRUE(judge->store().snapshots().Snapshot(doc).ok());
      }
    } else {
      ASSERT_TRUE(
          judge->blobs().PutSnapshot(vsync::kHomeManifestID, HomeSlot(lab, *c.signing)).ok());
    }
    const int64_t reads = judge->store().SnapReads();
    ASSERT_EQ(TakeWithin(judge, lab.Change(lab.will.device, lab.will.user, lab.note,
                                           testing::Part::kBody)),
              "allow");
    EXPECT_GT(judge->store().SnapReads(), reads);
    EXPECT_EQ(judge->blobs().GetSnapshot(vsync::kHomeManifestID).ok(), c.kept);
    ASSERT_EQ(TakeWithin(judge, lab.Change(lab.rita.device, lab.rita.user, lab.note,
                                           testing::Part::kBody)),
              "refuse");
  }
}

}  // namespace
}  // namespace tavry::reconcile
