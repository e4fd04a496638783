// The agent edits record: what it keeps of the names changes carry, the file it writes and reads
// back, a write that fails, and the record of a real vault fed by its store.
#include "membership/agents/agent_edits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "membership/agents/vault_agent_edits.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::membership {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The timer stays out of the way.
AgentEditsOptions Never() {
  // An hour is longer than these tests run, so the only writes are those a test causes by calling
  // Flush or closing the vault.
  AgentEditsOptions o;
  o.delay = std::chrono::hours(1);
  return o;
}

// All bytes but the last are zero, so Note(1) appears in the file as 31 zeros and a 1, the key the
// expected texts below spell out.
vsync::NoteID Note(uint8_t n) {
  vsync::NoteID id{};
  id[15] = n;
  return id;
}

// The run is the same each time, so changes differ only by client; an empty client stands for the
// user's own typing.
vsync::Provenance By(std::string client) {
  vsync::Provenance p;
  p.client = std::move(client);
  p.run = "r1";
  return p;
}

// Gives a marker instead of failing when the file cannot be read, so a test can assert that
// nothing was written by comparing text.
std::string FileOf(const reconcile::TestDir& dir) {
  auto text = base::ReadFile(dir / ".tavry/agent-edits.json");
  return text.ok() ? *text : "<missing>";
}

// ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
// failure ends the helper but not the test that called it. Call it before making the AgentEdits
// that should load the text.
void WriteFileOf(const reconcile::TestDir& dir, const std::string& text) {
  ASSERT_TRUE(atomicfile::WriteFile(dir / ".tavry/agent-edits.json", text, 0600).ok());
}

// Five changes by one client leave one name, and names come out sorted, not in order of arrival:
// "zed" is added first yet follows "claude". Note 2 sees only the empty client, so the file has no
// entry for it.
TEST(AgentEditsTest, RecordsEachAgentOnceSorted) {
  reconcile::TestDir dir;
  AgentEdits edits(dir.root(), Never());
  for (int i = 0; i < 5; ++i) edits.Add(By("zed"), Note(1));
  edits.Add(By("claude"), Note(1));
  edits.Add(By(""), Note(2));  // the user's own typing
  edits.Add(By("claude"), Note(3));
  EXPECT_THAT(edits.Clients(Note(1)), ElementsAre("claude", "zed"));
  EXPECT_THAT(edits.Clients(Note(2)), IsEmpty());
  edits.Flush();
  EXPECT_EQ(FileOf(dir),
            "{\"00000000000000000000000000000001\":[\"claude\",\"zed\"],"
            "\"00000000000000000000000000000003\":[\"claude\"]}");
  // st_mode also holds the file type; the mask leaves the permission bits, which must let the
  // owner read and write and nobody else.
  const auto st = base::Lstat(dir / ".tavry/agent-edits.json");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->st_mode & 0777, 0600u);

  // A second record over the same folder starts from the file, which proves that the written text
  // can be read back.
  AgentEdits again(dir.root(), Never());
  EXPECT_THAT(again.Clients(Note(1)), ElementsAre("claude", "zed"));
}

// Each case is one whole file. A key that is no note ID is passed over while its neighbours still
// load; a wrong shape leaves note 1 without names and must not make the construction fail.
TEST(AgentEditsTest, LoadsOnlyWhatIsAnObjectOfStringLists) {
  struct Case {
    const char* name;
    const char* text;
    // What note 1 must hold after loading, in sorted order: the first file lists b before a and
    // has to give a, b.
    std::vector<std::string> note1;
  } cases[] = {
      {"Good", "{\"00000000000000000000000000000001\":[\"b\",\"a\"]}", {"a", "b"}},
      {"UpperHexKey", "{\"00000000000000000000000000000001\":[\"a\"],\"xyz\":[\"b\"]}", {"a"}},
      {"ShortKeyPassedOver",
       "{\"0001\":[\"a\"],\"00000000000000000000000000000001\":[\"c\"]}",
       {"c"}},
      {"NotAnObject", "[\"a\"]", {}},
      {"NotJson", "{\"00000000000000000000000000000001\":", {}},
      {"NotStrings", "{\"00000000000000000000000000000001\":[1]}", {}},
      {"NotAList", "{\"00000000000000000000000000000001\":\"a\"}", {}},
      {"TooDeep", "{\"00000000000000000000000000000001\":[[\"a\"]]}", {}},
  };
  for (const Case& c : cases) {
    reconcile::TestDir dir;
    WriteFileOf(dir, c.text);
    AgentEdits edits(dir.root(), Never());
    EXPECT_EQ(edits.Clients(Note(1)), c.note1) << c.name;
  }
  // The next write replaces what could not be read.
  reconcile::TestDir dir;
  // An array at the top is one of the rejected shapes above. It must neither block a later write
  // nor leave anything behind in it.
  WriteFileOf(dir, "[\"a\"]");
  AgentEdits edits(dir.root(), Never());
  edits.Add(By("claude"), Note(1));
  edits.Flush();
  EXPECT_EQ(FileOf(dir), "{\"00000000000000000000000000000001\":[\"claude\"]}");
}

TEST(AgentEditsTest, FirstChangeArmsOneWrite) {
  reconcile::TestDir dir;
  // Atomic because the timer's write may run on another thread than the one polling the count.
  std::atomic<int> writes = 0;
  // A delay of 20 ms lets the timer fire within the test, and the injected write only counts, so
  // the counted calls touch no disk.
  AgentEdits edits(dir.root(), {.delay = std::chrono::milliseconds(20),
                                .write = [&](const std::string&, std::string_view, mode_t) {
                                  ++writes;
                                  return base::Ok();
                                }});
  edits.Add(By("claude"), Note(1));
  edits.Add(By("cursor"), Note(2));
  ASSERT_TRUE(reconcile::Eventually([&] { return writes.load() == 1; }));
  // The timer's write must have cleared the changed mark, or this Flush would raise the count to
  // 2.
  edits.Flush();
  EXPECT_EQ(writes.load(), 1) << "nothing changed since";
  edits.Add(By("claude"), Note(1));
  edits.Flush();
  EXPECT_EQ(writes.load(), 1) << "a known agent changes nothing";
}

TEST(AgentEditsTest, FailedWriteIsWrittenAgain) {
  reconcile::TestDir dir;
  bool fail = true;
  int tries = 0;
  AgentEdits edits(dir.root(), {.delay = std::chrono::hours(1),
                                .write = [&](const std::string& path, std::string_view data,
                                             mode_t mode) -> base::Result<void> {
                                  // Refused tries count too, so the total ends at 2: one that
                                  // failed and one that reached the disk.
                                  ++tries;
                                  if (fail) return base::Error::New("disk full");
                                  return atomicfile::WriteFile(path, data, mode);
                                }});
  edits.Add(By("claude"), Note(1));
  edits.Flush();
  EXPECT_EQ(FileOf(dir), "<missing>");
  fail = false;
  edits.Flush();  // as at the close: the record is still marked changed
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(FileOf(dir), "{\"00000000000000000000000000000001\":[\"claude\"]}");
}

// Names come from other devices' provenance: a peer must not grow the record without bound.
TEST(AgentEditsTest, ProvenanceNameFlood) {
  reconcile::TestDir dir;
  AgentEdits edits(dir.root(), Never());
  // The cut has to fall before the "é", not through it: keeping 256 bytes would leave its first
  // byte alone, which is not valid UTF-8. The expected name is therefore the 255 letters.
  const std::string long_name = std::string(255, 'a') + "\xC3\xA9" + "tail";  // "é" at 255-256
  edits.Add(By(long_name), Note(1));
  EXPECT_THAT(edits.Clients(Note(1)), ElementsAre(std::string(255, 'a')));
  edits.Add(By(long_name + "more"), Note(1));  // the same name once cut
  EXPECT_EQ(edits.Clients(Note(1)).size(), 1u);
  // A hundred different names go to one note. The checks on the count hold only while
  // kMaxClientsPerNote is at most 100; with a larger limit all hundred would stay and the sizes
  // would differ.
  for (int i = 0; i < 100; ++i) edits.Add(By("agent-" + std::to_string(i)), Note(2));
  EXPECT_EQ(edits.Clients(Note(2)).size(), kMaxClientsPerNote);
  // Neither byte can occur in UTF-8, so each is replaced by U+FFFD, written EF BF BD: two bad
  // bytes give two replacements.
  edits.Add(By("\xFF\xFE"), Note(3));
  EXPECT_THAT(edits.Clients(Note(3)), ElementsAre("\xEF\xBF\xBD\xEF\xBF\xBD"));

  edits.Flush();
  AgentEdits again(dir.root(), Never());
  EXPECT_EQ(again.Clients(Note(2)), edits.Clients(Note(2)));
  // A file written by hand with more names than a note keeps loads the first of them.
  std::string text = "{\"00000000000000000000000000000009\":[";
  // The comma goes before each name but the first, giving "n1000" to "n1099".
  for (int i = 0; i < 100; ++i) text += (i ? ",\"n" : "\"n") + std::to_string(1000 + i) + "\"";
  WriteFileOf(dir, text + "]}");
  EXPECT_EQ(AgentEdits(dir.root(), Never()).Clients(Note(9)).size(), kMaxClientsPerNote);
}

// A vault whose record is fed by its store; the timer never fires before the close.
struct EditsVault {
  explicit EditsVault(bool attach = true) {
    reconcile::OpenOptions o = reconcile::Fast();
    if (attach) {
      o.attach = [](reconcile::Coordinator& vault, reconcile::VaultSeams&) {
        VaultAgentEdits::AttachTo(vault, Never());
      };
    }
    vault = reconcile::OpenSettled(dir, std::move(o));
    // An ASSERT macro cannot be used in a constructor, as it returns; a failure here is noted and
    // the test goes on.
    EXPECT_TRUE(vault->edits().CreateNote("F/n.md", "# n\n").ok());
  }
  base::Result<void> EditAs(const std::string& client, const std::string& body) {
    return vault->edits().WithProvenanceAt(
        "F/n.md", [&] { return vault->edits().SetNoteBody("F/n.md", body); }, By(client));
  }

  // Declared before the vault, so it is destroyed after it and the folder outlives the vault's own
  // teardown.
  reconcile::TestDir dir;
  std::unique_ptr<reconcile::Coordinator> vault;
};

TEST(VaultAgentEditsTest, StoreFeedsTheSearchAndCloseWrites) {
  EditsVault v;
  // Taken before any change: the lookup reads the record at each call, so it also sees the edits
  // made later.
  NoteAgentsLookup agents = NoteAgentEditsOf(*v.vault);
  ASSERT_TRUE(v.EditAs("", "# n\nmine\n").ok());
  EXPECT_THAT(agents("F/n.md"), IsEmpty()) << "the user's own typing";
  ASSERT_TRUE(v.EditAs("claude", "# n\nby claude\n").ok());
  // The name may reach the record after EditAs has returned, hence the wait.
  ASSERT_TRUE(reconcile::Eventually([&] { return !agents("F/n.md").empty(); }));
  EXPECT_THAT(agents("F/n.md"), ElementsAre("claude"));
  EXPECT_THAT(agents("F/none.md"), IsEmpty()) << "a path the index does not know";
  const std::string hex = *v.vault->notes().IDForPath("F/n.md");
  ASSERT_TRUE(v.vault->Close().ok());
  EXPECT_EQ(FileOf(v.dir), "{\"" + hex + "\":[\"claude\"]}") << "closed long before the timer";
}

// Without a call to Closing, keep_ stays false in VaultAgentEdits, so neither Stop nor the
// destructor flushes the name.
TEST(VaultAgentEditsTest, DiscardingCloseWritesNothing) {
  EditsVault v;
  ASSERT_TRUE(v.EditAs("claude", "# n\nby claude\n").ok());
  v.vault->CloseDiscarding();
  EXPECT_EQ(FileOf(v.dir), "<missing>");
}

// The fallback must be a lookup that can be called and gives an empty list; an empty std::function
// would throw when called.
TEST(VaultAgentEditsTest, NoRecordAnswersNothing) {
  EditsVault v(/*attach=*/false);
  ASSERT_TRUE(v.EditAs("claude", "# n\nby claude\n").ok());
  EXPECT_THAT(NoteAgentEditsOf(*v.vault)("F/n.md"), IsEmpty());
  EXPECT_TRUE(v.vault->Close().ok());
}

}  // namespace
}  // namespace tavry::membership
