// A scope's reserved documents on a device that does not hold the scope (yet): nothing is sealed
// for them, and what its members sealed stays in place until the key arrives.
#include <gtest/gtest.h>

#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kManifest = ManifestID(kScope);

std::shared_ptr<ScopeSet> Holding() {
  auto set = std::make_shared<ScopeSet>();
  set->scopes[kScope] = ScopeKeys{0, {{0, Key(7)}}, {}, 0, {}, {}, kVault, {}};
  return set;
}

size_t Stored(Vault& v, const NoteID& note) {
  auto listed = v.blobs->List(note);
  EXPECT_TRUE(listed.ok()) << listed.error().Text();
  return listed.ok() ? listed->size() : 0;
}

TEST(ScopeDocuments, ACommitBeforeTheScopeIsHeldFailsAndWritesNothing) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "member", 1);
  auto written = v.store->Commit(doc, kManifest);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(base::Is(written.error(), ErrNoKeyForNote)) << written.error().Text();
  EXPECT_EQ(Stored(v, kManifest), 0u);
  EXPECT_EQ(v.store->Revision(kManifest), 0u);

  // Once held, the same edit is sealed under the scope's key.
  v.ring->SetScopes(Holding());
  ASSERT_TRUE(v.store->Commit(doc, kManifest).ok());
  EXPECT_EQ(Stored(v, kManifest), 1u);
}

TEST(ScopeDocuments, RecordsUnderAKeyNotHereStayAndAreReadOnceItArrives) {
  Vault v;
  v.ring->SetScopes(Holding());
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 3; ++i) {
    Edit(doc, "member" + std::to_string(i), i);
    ASSERT_TRUE(v.store->Commit(doc, kManifest).ok());
  }
  const std::string whole = Dump(doc);

  // The same vault opened by a device that has not derived the scope's key yet.
  v.ring->SetScopes(nullptr);
  v.Open();
  auto state = v.store->LoadState(crdt::NewActorId(), kManifest);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  EXPECT_EQ(state->damage.foreign.size(), 3u);
  EXPECT_TRUE(state->damage.unreadable.empty());
  EXPECT_EQ(Dump(state->doc), "");
  EXPECT_TRUE(v.store->SetAsideRecords().empty());
  EXPECT_EQ(Stored(v, kManifest), 3u);
  EXPECT_TRUE(v.store->stale().IsStale(kManifest));

  // The key arrives without any new chunk: every read after it sees the whole document.
  v.ring->SetScopes(Holding());
  auto peeked = v.store->Peek(kManifest);
  ASSERT_TRUE(peeked.ok()) << peeked.error().Text();
  EXPECT_EQ(Dump(**peeked), whole);
  auto loaded = v.store->LoadState(crdt::NewActorId(), kManifest);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_TRUE(loaded->damage.empty());
  EXPECT_EQ(Dump(loaded->doc), whole);
}

}  // namespace
}  // namespace tavry::vsync
