// Agent ceilings in a real vault: the four queries, setting and clearing through the home
// document, the refusals, the change authority's question, and what a hostile member or a broken
// store must not lift.
#include "membership/agents/agent_ceilings.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "base/fs.h"
#include "membership/rights/bindings.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/permissions_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::membership {
namespace {

using rights::LabPerson;

// Maps success to "", so a case can compare one string for both outcomes.
std::string ErrorOf(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }

// A vault with folders "A", "A/B" and the note "A/B/n.md".
struct CeilingVault {
  // Both folders are registered before the note is created, so the note's chain has A and A/B as
  // places to hang a ceiling on.
  CeilingVault() {
    v.Folder("A");
    v.Folder("A/B");
    EXPECT_TRUE(v.vault->edits().CreateNote("A/B/n.md", "# n\n").ok());
    note = *v.vault->notes().NoteIDForPath("A/B/n.md");
  }
  // Builds a separate AgentCeilings over the same vault and home rights, so one test can act as
  // several people or swap in a failing peek. Nothing is attached to the vault.
  AgentCeilings As(const std::optional<LabPerson>& who, AgentCeilings::HomePeek peek = {}) {
    return AgentCeilings(*v.vault, *v.rights, PermissionsVault::IdentityOf(who), std::move(peek));
  }
  // FolderIDAt gives hex, while AgentCeilingOfFolder takes the 16 raw bytes. The path must name a
  // live folder, since the decoded result is used unchecked.
  std::array<uint8_t, 16> FolderID(const std::string& path) {
    std::array<uint8_t, 16> id{};
    const auto bytes = base::FromHex(v.vault->folders().FolderIDAt(path));
    std::copy(bytes->begin(), bytes->end(), id.begin());
    return id;
  }

  PermissionsVault v;
  vsync::NoteID note{};
};

// The client name is the one field CeilingRefuses looks at to tell an agent's change from a
// person's; an empty name stands for a person.
vsync::Attribution ByAgent(std::string client) {
  vsync::Attribution a;
  a.prov.client = std::move(client);
  return a;
}

// With no rule recorded, each query answers "owner", except AgentCeilingSetAt, where "" means that
// nothing is set on the folder.
TEST(AgentCeilingsTest, NoCeilingAnywhere) {
  CeilingVault cv;
  AgentCeilings c = cv.As(cv.v.lab.owner);
  EXPECT_EQ(c.AgentCeilingAt("A/B"), "owner");
  EXPECT_EQ(c.AgentCeilingAt(""), "owner");
  EXPECT_EQ(c.AgentCeilingOfFolder(cv.FolderID("A")), "owner");
  EXPECT_EQ(c.AgentCeilingOfNote(cv.note), "owner");
  EXPECT_EQ(c.AgentCeilingOfHandle("no-such-handle"), "owner");
  EXPECT_EQ(c.AgentCeilingSetAt("A"), "");
  // The check says the change goes beyond comments, the answer that a "commenter" ceiling would
  // refuse, so a pass here shows that no ceiling was applied.
  EXPECT_EQ(c.CeilingRefuses([] { return std::optional<bool>(false); }, cv.note, ByAgent("claude")),
            (reconcile::CeilingAnswer{}));
}

// The inner folder gets the looser ceiling on purpose: "commenter" at A/B under "reader" at A
// shows that the nearest ceiling replaces the outer one, not that the lower of the two wins.
TEST(AgentCeilingsTest, SetQueryAndClear) {
  CeilingVault cv;
  AgentCeilings c = cv.As(cv.v.lab.owner);
  ASSERT_TRUE(c.SetAgentCeiling("A", "reader").ok());
  ASSERT_TRUE(c.SetAgentCeiling("A/B", "commenter").ok());
  EXPECT_EQ(c.AgentCeilingAt("A"), "reader");
  EXPECT_EQ(c.AgentCeilingAt("A/B"), "commenter");
  EXPECT_EQ(c.AgentCeilingAt("A/B/Unregistered"), "commenter") << "the nearest live folder";
  EXPECT_EQ(c.AgentCeilingAt(""), "owner");
  EXPECT_EQ(c.AgentCeilingOfFolder(cv.FolderID("A/B")), "commenter");
  EXPECT_EQ(c.AgentCeilingOfFolder({}), "owner") << "the whole vault";
  EXPECT_EQ(c.AgentCeilingOfNote(cv.note), "commenter");
  EXPECT_EQ(c.AgentCeilingSetAt("A"), "reader");
  EXPECT_EQ(c.AgentCeilingSetAt("A/B"), "commenter");
  EXPECT_EQ(c.AgentCeilingSetAt("Nope"), "");

  ASSERT_TRUE(c.SetAgentCeiling("A/B", "none").ok());
  // The same state reads differently by question: "none" is what is set on the folder, and "" is
  // the resulting ceiling for the note in it.
  EXPECT_EQ(c.AgentCeilingSetAt("A/B"), "none");
  EXPECT_EQ(c.AgentCeilingOfNote(cv.note), "");

  ASSERT_TRUE(c.SetAgentCeiling("A/B", "").ok());
  EXPECT_EQ(c.AgentCeilingSetAt("A/B"), "");
  EXPECT_EQ(c.AgentCeilingOfNote(cv.note), "reader") << "the outer ceiling again";
  // The clear is a signed retirement of every ceiling it lifted.
  auto reading = cv.v.Reading();
  // By now A/B has held both "commenter" and "none". Both must carry a retirement, or the older
  // "commenter" could come back into force once "none" is gone.
  for (const rights::FolderRule& r : reading.agent_rules[cv.v.vault->folders().FolderIDAt("A/B")]) {
    EXPECT_NE(r.removed.at, 0);
    EXPECT_EQ(r.removed.sig.size(), 64u);
  }
  // Equal heads before and after show that the second clear added no change to the document,
  // beyond merely returning success.
  const std::string heads = cv.v.Heads();
  ASSERT_TRUE(c.SetAgentCeiling("A/B", "").ok());
  EXPECT_EQ(cv.v.Heads(), heads) << "nothing left to clear writes nothing";
}

TEST(AgentCeilingsTest, NewCeilingStampedAfterTheOneItReplaces) {
  CeilingVault cv;
  rights::RightsLab& lab = cv.v.lab;
  // A ceiling dated far ahead of the clock, as a device with a wrong clock writes it.
  lab.Ceiling(lab.owner, "A", "none", 4'000'000'000'000);
  cv.v.Record();
  // The admin replaces a ceiling the owner set, so the later stamp has to decide, and not who
  // signed.
  AgentCeilings c = cv.As(lab.admin);
  // A stamp from the clock alone would be below 4'000'000'000'000 and "none" would stay in force,
  // so the new rule has to be stamped past it.
  ASSERT_TRUE(c.SetAgentCeiling("A", "reader").ok());
  EXPECT_EQ(c.AgentCeilingAt("A"), "reader");
}

// Most cases break more than one condition at once, so the error that comes back shows which check
// runs first.
TEST(AgentCeilingsTest, SetRefusalsInOrder) {
  CeilingVault cv;
  rights::RightsLab& lab = cv.v.lab;
  struct Case {
    const char* name;
    std::optional<LabPerson> as;
    const char* path;
    const char* ceiling;
    std::string error;
  };
  // "NoIdentity" has no key, no folder and a bad text, and must report the key. "NoFolder" repairs
  // the first, "MayNotManage" the second, and "Writer" leaves only the text wrong. "ReaderClears"
  // shows that clearing needs the same rights as setting.
  const Case cases[] = {
      {"NoIdentity", std::nullopt, "Nope", "writer", std::string(kNoSigningKey)},
      {"NoFolder", lab.owner, "Nope", "writer", std::string(kNoSuchFolder)},
      {"MayNotManage", lab.forger, "A", "writer", std::string(kMayNotManageFolder)},
      {"Writer", lab.owner, "A", "writer", std::string(kNotACeiling)},
      {"Admin", lab.admin, "A", "admin", std::string(kNotACeiling)},
      {"Owner", lab.owner, "A", "owner", std::string(kNotACeiling)},
      {"ReaderClears", lab.reader, "A", "", std::string(kMayNotManageFolder)},
  };
  const std::string heads = cv.v.Heads();
  for (const Case& k : cases) {
    EXPECT_EQ(ErrorOf(cv.As(k.as).SetAgentCeiling(k.path, k.ceiling)), k.error) << k.name;
  }
  EXPECT_EQ(cv.v.Heads(), heads) << "no refusal writes";
}

// Walks one note through "none", "commenter" and "reader", varying whether the change touches
// comments only.
TEST(AgentCeilingsTest, CeilingRefusesAgentChanges) {
  CeilingVault cv;
  AgentCeilings c = cv.As(cv.v.lab.owner);
  // Builds the check the engine would pass in: true for a change to comments only, false for one
  // that goes further, and nothing when that cannot be told.
  auto answer = [](std::optional<bool> only) { return [only] { return only; }; };
  using Answer = reconcile::CeilingAnswer;
  // A held answer is neither refused nor decided, which keeps it distinct from a pass.
  const Answer pass{}, refused{.refused = true}, held{.refused = false, .decided = false};

  ASSERT_TRUE(c.SetAgentCeiling("A", "none").ok());
  EXPECT_EQ(c.CeilingRefuses(answer(true), cv.note, ByAgent("claude")), refused);
  EXPECT_EQ(c.CeilingRefuses(answer(true), cv.note, ByAgent("")), pass) << "a person's typing";

  // Set on the nearer folder, this takes over from "none" on A and lets comments through again.
  ASSERT_TRUE(c.SetAgentCeiling("A/B", "commenter").ok());
  EXPECT_EQ(c.CeilingRefuses(answer(true), cv.note, ByAgent("claude")), pass);
  EXPECT_EQ(c.CeilingRefuses(answer(false), cv.note, ByAgent("claude")), refused);
  // Under "commenter" the outcome hangs on the check, so a check without an answer leaves the
  // change undecided.
  EXPECT_EQ(c.CeilingRefuses(answer(std::nullopt), cv.note, ByAgent("claude")), held);

  // "reader" refuses even a change known to touch comments only.
  ASSERT_TRUE(c.SetAgentCeiling("A/B", "reader").ok());
  EXPECT_EQ(c.CeilingRefuses(answer(true), cv.note, ByAgent("claude")), refused);
}

// The store cannot read the home document: as written no ceiling applied at all.
TEST(AgentCeilingsTest, UnreadableHomeLiftsCeiling) {
  CeilingVault cv;
  ASSERT_TRUE(cv.As(cv.v.lab.owner).SetAgentCeiling("A", "reader").ok());
  // The ceiling is written through a working instance first; only the reader built here has a peek
  // that fails.
  AgentCeilings broken = cv.As(cv.v.lab.owner, [] {
    return base::Result<std::shared_ptr<const crdt::Doc>>(base::Error::New("chunk will not open"));
  });
  EXPECT_EQ(broken.AgentCeilingAt("A"), "") << "agents are kept out";
  EXPECT_EQ(broken.AgentCeilingOfNote(cv.note), "");
  // Even the vault's top, otherwise "owner", answers "" here, because the failed read ends the
  // query before a chain is considered.
  EXPECT_EQ(broken.AgentCeilingAt(""), "");
  EXPECT_EQ(
      broken.CeilingRefuses([] { return std::optional<bool>(true); }, cv.note, ByAgent("claude")),
      (reconcile::CeilingAnswer{.refused = false, .decided = false}))
      << "an arriving agent change is held";
}

TEST(AgentCeilingsTest, VaultWithoutMembershipHasNoCeiling) {
  reconcile::TestDir dir;
  reconcile::OpenOptions o = reconcile::Fast();
  // HomeRights is attached with an empty HomeSelf, since AgentCeilings needs a HomeRights to refer
  // to even where no membership is recorded.
  o.attach = [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    HomeRights::AttachTo(vault, seams, HomeSelf{});
  };
  auto vault = reconcile::OpenSettled(dir, std::move(o));
  ASSERT_TRUE(base::MakeDirs(dir.root() + "/A", 0755).ok());
  ASSERT_TRUE(vault->folders().FolderCreated("A").ok());
  // A null identity is enough for queries; it is used for setting a ceiling alone.
  AgentCeilings c(*vault, *HomeRights::Of(*vault), nullptr);
  EXPECT_EQ(c.AgentCeilingAt("A"), "owner");
  EXPECT_EQ(c.CeilingRefuses([] { return std::optional<bool>(false); }, vsync::NoteID{},
                             ByAgent("claude")),
            (reconcile::CeilingAnswer{}));
  EXPECT_TRUE(vault->Close().ok());
}

// The operations layer gives an agent the lowest of its grant, the member role and the ceiling.
TEST(AgentCeilingsTest, OperationsTakeTheLowerOfGrantAndCeiling) {
  // AgentCeilings has to be attached to the vault here, because the operations layer is given the
  // vault and not an instance made by the test.
  PermissionsVault v([](reconcile::Coordinator& vault) { AgentCeilings::AttachTo(vault); });
  // C carries no ceiling and serves as the control. A/B/C is left uncreated, so its case depends
  // on the nearest live folder, A/B.
  for (const char* folder : {"A", "A/B", "C"}) v.Folder(folder);
  v.lab.Ceiling(v.lab.owner, "A", "commenter");
  v.lab.Ceiling(v.lab.owner, "A/B", "none");
  v.Record();

  app::TestShell shell(nullptr, v.vault.get());
  const app::App ops(shell);
  app::Caller agent;
  agent.kind = "mcp";
  agent.client = "claude";
  // The grant allows writing everywhere, so a refusal below an agent meets in A or A/B comes from
  // the ceiling.
  agent.grant.folders[app::kWholeVault] = "writer";
  struct Case {
    const char* op;
    const char* path;
    bool permitted;
  } cases[] = {
      {"EditNote", "C/n.md", true},      {"EditNote", "A/n.md", false},
      {"CommentOn", "A/n.md", true},     {"ReadNote", "A/B/n.md", false},
      {"ReadNote", "A/B/C/n.md", false}, {"EditNote", "top.md", true},
  };
  // A's "commenter" lets CommentOn through and stops EditNote, while "none" on A/B stops even
  // ReadNote.
  for (const Case& c : cases) {
    EXPECT_EQ(ops.Check(c.op, app::Subject::Note(c.path), agent).ok(), c.permitted)
        << c.op << " " << c.path;
  }
  EXPECT_TRUE(ops.Check("EditNote", app::Subject::Note("A/B/n.md"), app::UICaller()).ok())
      << "the person at the keyboard is no agent";
  // The best role stays "writer", as C and the top of the vault are still open to the agent at its
  // full grant.
  auto best = ops.BestRole(agent);
  ASSERT_TRUE(best.ok());
  EXPECT_EQ(*best, "writer");
}

}  // namespace
}  // namespace tavry::membership
