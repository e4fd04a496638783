/*
 * Checks that an agent's record reaches its own changes and no others, first on Provenances alone
 * and then through a Coordinator on a vault folder. Latches fix the interleaving of the two
 * threads, so the moment that matters, a foreign change in the middle of an agent's edit, happens
 * on each run. The last test reads the records back from the stored versions of each note.
 */
#include "reconcile/coordinator/provenances.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

const vsync::Provenance kAgent{"agent", "run-1", "", ""};

// Ids differ in their first byte alone; the rest stay zero.
vsync::NoteID Note(uint8_t b) {
  vsync::NoteID id{};
  id[0] = b;
  return id;
}

TEST(ProvenancesTest, ARecordLivesExactlyAsLongAsItsEditAndBelongsToItsNote) {
  Provenances provs;
  auto failed = provs.With(Note(1), kAgent, [&]() -> base::Result<void> {
    EXPECT_EQ(provs.Of(Note(1)), kAgent);
    EXPECT_TRUE(provs.Of(Note(2)).IsZero());
    // The edit's own writes of its note do not wait on the lock its caller holds.
    EXPECT_TRUE(provs.InTurn(Note(1), [] { return true; }));
    // Failing on purpose shows that the record is dropped after an error too, and that the edit's
    // error comes back unchanged.
    return base::Error::New("boom");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "boom");
  EXPECT_TRUE(provs.Of(Note(1)).IsZero());

  // An empty record takes no lock: it runs while another thread holds the note's turn.
  std::shared_ptr<std::mutex> turn = provs.LockFor(Note(1));
  // Taken directly rather than through With, and the edit below runs on another thread, so nothing
  // marks the lock as held there. If With locked for an empty record, get() would wait forever.
  std::lock_guard held(*turn);
  bool ran = false;
  auto unlocked = std::async(std::launch::async, [&] {
                    return provs.With(Note(1), {}, [&]() -> base::Result<void> {
                      ran = true;
                      return base::Ok();
                    });
                  }).get();
  EXPECT_TRUE(unlocked.ok());
  EXPECT_TRUE(ran);
}

TEST(ProvenancesTest, ACreatingRecordGoesOnlyToNotesCreatedOnItsThread) {
  Provenances provs;
  // `created` lets the other thread start once Note(1) has the record; `other_done` keeps the
  // creating edit open until that thread has checked.
  std::latch created(1), other_done(1);
  std::thread other([&] {
    created.wait();
    provs.NoteCreating(Note(9));  // a note the user makes meanwhile
    EXPECT_TRUE(provs.Of(Note(9)).IsZero());
    // Note(2) was never announced to NoteCreating, so a running creating edit alone does not give
    // it a record.
    EXPECT_TRUE(provs.Of(Note(2)).IsZero());
    other_done.count_down();
  });
  ASSERT_TRUE(provs
                  .Creating(kAgent,
                            [&]() -> base::Result<void> {
                              provs.NoteCreating(Note(1));
                              EXPECT_EQ(provs.Of(Note(1)), kAgent);
                              created.count_down();
                              other_done.wait();
                              return base::Ok();
                            })
                  .ok());
  other.join();
  // The record ends with the edit, even for the note it created.
  EXPECT_TRUE(provs.Of(Note(1)).IsZero());
}

// The provenance each stored change of the note carries, oldest first.
std::vector<vsync::Provenance> ProvsOf(Coordinator& c, const std::string& rel) {
  // An unknown path or unreadable versions give an empty list, so callers check the size before
  // looping over it.
  std::vector<vsync::Provenance> out;
  auto id = Inside(c).index().IDForPath(rel);
  if (!id) return out;
  auto versions = Inside(c).docs().versions().Versions(*id);
  if (!versions.ok()) return out;
  for (const vsync::Version& v : *versions) out.push_back(v.prov);
  return out;
}

TEST(ProvenancesTest, AnAgentCreatingNotesWhileTheUserTypesElsewhereLeavesTheTypingUnsigned) {
  TestDir dir;
  Save(dir, "Plan.md", "# Plan\n");
  std::unique_ptr<Coordinator> c = OpenSettled(dir);
  auto opened = c->live().OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  // Changes from opening and settling come before this count and are left out of the check below.
  const size_t plan_changes = ProvsOf(*c, "Plan.md").size();

  std::latch made(1), typed(1);
  std::thread agent([&] {
    auto done = c->edits().WithProvenanceCreating(kAgent, [&]() -> base::Result<void> {
      TAVRY_RETURN_IF_ERROR(c->edits().CreateNote("Made.md", "# Made\n"));
      made.count_down();
      typed.wait();
      // Written after the user's edit went through, so the agent's record must outlast a change
      // made elsewhere meanwhile.
      return c->edits().SetNoteBody("Made.md", "# Made\n\nmore\n");
    });
    EXPECT_TRUE(done.ok()) << done.error().Text();
  });
  made.wait();
  auto pushed = c->live().PushEdit(opened->handle, opened->version, "# Plan\n\ntyped\n");
  // Released and joined before `pushed` is asserted: an ASSERT that returned with the thread still
  // joinable would end the process.
  typed.count_down();
  agent.join();
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  c->live().CloseDoc(opened->handle);

  std::vector<vsync::Provenance> plan = ProvsOf(*c, "Plan.md");
  // Without a new stored change the loop below would pass having checked nothing.
  ASSERT_GT(plan.size(), plan_changes);
  for (size_t i = plan_changes; i < plan.size(); ++i) EXPECT_TRUE(plan[i].IsZero()) << i;
  std::vector<vsync::Provenance> made_provs = ProvsOf(*c, "Made.md");
  // One change for the creation and at least one for the later body.
  ASSERT_GE(made_provs.size(), 2u);
  for (const vsync::Provenance& p : made_provs) EXPECT_EQ(p, kAgent);
  EXPECT_EQ(BodyAt(*c, "Plan.md"), "# Plan\n\ntyped\n");
}

}  // namespace
}  // namespace tavry::reconcile
