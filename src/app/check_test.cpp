// The role check against a fixed source of rights: member roles, folder chains and ceilings.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app.h"
#include "app/ops.h"
#include "app/shell_test_util.h"

namespace tavry::app {
namespace {

// Only the last byte is set, so Id(1) to Id(3) are distinct and none equals the all-zero
// kWholeVault; Id(0) would.
FolderID Id(uint8_t n) {
  FolderID id{};
  id[15] = n;
  return id;
}

// Folders "A" (1), "A/Sub" (2) and "B" (3); the handle "h" holds "A/Sub/n.md".
class FakeRights final : public Rights, public Ceilings {
 public:
  // Both maps are looked up by the exact folder path with no inheritance: a role set for "A"
  // leaves "A/Sub" at "owner". A case that wants both lowered must list both.
  std::map<std::string, std::string> member;   // folder -> role; "owner" elsewhere
  std::map<std::string, std::string> ceiling;  // folder -> ceiling; "owner" elsewhere

  // The chain runs from the outermost folder to the innermost, so "A/Sub" gives ids 1 and 2. The
  // nested cases below rely on that order to let the inner grant win. A folder outside the three,
  // the top of the vault included, has an empty chain, where only a whole-vault grant can apply.
  std::vector<FolderID> FolderIDsAt(std::string_view folder) const override {
    if (folder == "A") return {Id(1)};
    if (folder == "A/Sub") return {Id(1), Id(2)};
    if (folder == "B") return {Id(3)};
    return {};
  }
  std::vector<FolderID> FolderIDsOfHandle(std::string_view handle) const override {
    return handle == "h" ? FolderIDsAt("A/Sub") : std::vector<FolderID>{};
  }
  std::vector<FolderID> FolderIDsOfPath(std::string_view path) const override {
    return FolderIDsAt(ParentFolder(path));
  }
  std::string RoleAt(std::string_view folder) const override {
    auto it = member.find(std::string(folder));
    return it == member.end() ? "owner" : it->second;
  }
  // The flag tells an unknown handle from a known one with no role. "gone" takes the false branch,
  // and the last case expects that to surface as ErrUnknownHandle and not as a refusal.
  std::pair<std::string, bool> RoleOfHandle(std::string_view handle) const override {
    if (handle != "h") return {"", false};
    return {RoleAt("A/Sub"), true};
  }
  std::string RoleOfPath(std::string_view path) const override {
    return RoleAt(ParentFolder(path));
  }
  // One object plays both parts, so a test sets member roles and ceilings in one place and App
  // sees them through separate interfaces.
  const Ceilings* AgentCeilings() const override { return this; }
  std::string AgentCeilingAt(std::string_view folder) const override {
    auto it = ceiling.find(std::string(folder));
    return it == ceiling.end() ? "owner" : it->second;
  }
  // An id other than the three, kWholeVault among them, gets the ceiling of "". That is why the
  // BestRole test has to lower "" as well as the named folders before a whole-vault grant is
  // capped.
  std::string AgentCeilingOfFolder(const FolderID& id) const override {
    if (id == Id(1)) return AgentCeilingAt("A");
    if (id == Id(2)) return AgentCeilingAt("A/Sub");
    if (id == Id(3)) return AgentCeilingAt("B");
    return AgentCeilingAt("");
  }
  std::string AgentCeilingOfHandle(std::string_view handle) const override {
    return handle == "h" ? AgentCeilingAt("A/Sub") : "owner";
  }
};

// The clock is frozen at this value, so a grant can end exactly now (kNow) or one millisecond
// later (kNow + 1) with no race against real time.
constexpr int64_t kNow = 1'700'000'000'000;

// The kind is neither "ui" nor one of the background jobs, so the caller is treated as an agent.
// Client and run are fixed because the Provenance test compares them; `expires` left at 0 means
// the grant does not end.
Caller Agent(std::map<FolderID, std::string> folders, bool trash = false, int64_t expires = 0) {
  Caller c;
  c.kind = "mcp";
  c.client = "claude";
  c.run = "r1";
  c.grant.folders.insert(folders.begin(), folders.end());
  c.grant.trash = trash;
  c.grant.expires = expires;
  return c;
}

// The grant stays empty. With "git" this gives a background job, which the table expects to be
// refused even a read.
Caller Kind(std::string kind) {
  Caller c;
  c.kind = std::move(kind);
  return c;
}

// One row of the table. Folders missing from `member` and `ceiling` count as "owner", so a row
// names only the limits it is about.
struct Case {
  const char* name;
  std::map<std::string, std::string> member, ceiling;
  Caller caller;
  const char* op;
  Subject subject;
  std::optional<base::Error> want;  // nullopt: permitted
};

// A row lowers one limit at a time where it can, so the expected error points at the rule that
// caused it. An agent's effective role is the lowest of its grant, the member role and the
// ceiling: a writer grant on "A" under a "commenter" ceiling may comment but not edit. The user
// interface is held to the member role alone.
TEST(Check, CallersRolesGrantsAndCeilings) {
  const Caller writer_a = Agent({{Id(1), "writer"}});
  // In "A/Sub" the reader grant replaces the owner grant of "A" and is not merged with it, so this
  // caller may create in "A" but only read one level down.
  const Caller nested = Agent({{Id(1), "owner"}, {Id(2), "reader"}});
  const Caller whole_writer = Agent({{kWholeVault, "writer"}});
  const Case cases[] = {
      {"unknown operation, user interface",
       {},
       {},
       UICaller(),
       "Frobnicate",
       Subject::None(),
       ErrNotPermitted},
      {"unknown operation, agent",
       {},
       {},
       whole_writer,
       "Frobnicate",
       Subject::None(),
       ErrNotPermitted},
      {"keystroke passes a reader folder",
       {{"A/Sub", "reader"}},
       {},
       UICaller(),
       "PushEdit",
       Subject::Handle("h"),
       std::nullopt},
      {"keystroke passes even an unknown handle",
       {},
       {},
       UICaller(),
       "PushEdit",
       Subject::Handle("gone"),
       std::nullopt},
      {"agent keystroke", {}, {}, whole_writer, "PushEdit", Subject::Handle("h"), ErrNotPermitted},
      {"agent opening a document",
       {},
       {},
       whole_writer,
       "OpenDoc",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"ceiling caps a writer grant",
       {},
       {{"A", "commenter"}},
       writer_a,
       "EditNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"ceiling leaves commenting",
       {},
       {{"A", "commenter"}},
       writer_a,
       "CommentOn",
       Subject::Note("A/n.md"),
       std::nullopt},
      {"member role caps a grant",
       {{"B", "reader"}},
       {},
       whole_writer,
       "EditNote",
       Subject::Note("B/n.md"),
       ErrNotPermitted},
      {"whole-vault grant in any folder",
       {},
       {},
       whole_writer,
       "EditNote",
       Subject::Note("B/n.md"),
       std::nullopt},
      {"inner grant wins though lower",
       {},
       {},
       nested,
       "CreateNoteIn",
       Subject::Folder("A/Sub"),
       ErrNotPermitted},
      {"inner grant reads", {}, {}, nested, "ReadNote", Subject::Note("A/Sub/n.md"), std::nullopt},
      {"outer grant in the outer folder",
       {},
       {},
       nested,
       "CreateNoteIn",
       Subject::Folder("A"),
       std::nullopt},
      {"folder grant does not reach a sibling",
       {},
       {},
       writer_a,
       "ReadNote",
       Subject::Note("B/n.md"),
       ErrNotPermitted},
      {"grant by handle", {}, {}, nested, "AddThread", Subject::Handle("h"), ErrNotPermitted},
      {"empty grant, note subject",
       {},
       {},
       Agent({}),
       "ReadNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"empty grant, no subject", {}, {}, Agent({}), "List", Subject::None(), std::nullopt},
      {"expired at the exact millisecond, note",
       {},
       {},
       Agent({{kWholeVault, "owner"}}, false, kNow),
       "ReadNote",
       Subject::Note("A/n.md"),
       ErrGrantExpired},
      {"expired at the exact millisecond, no subject",
       {},
       {},
       Agent({{kWholeVault, "owner"}}, false, kNow),
       "Search",
       Subject::None(),
       ErrGrantExpired},
      {"expired at the exact millisecond, handle",
       {},
       {},
       Agent({{kWholeVault, "owner"}}, false, kNow),
       "AddThread",
       Subject::Handle("h"),
       ErrGrantExpired},
      {"a millisecond before the end",
       {},
       {},
       Agent({{kWholeVault, "owner"}}, false, kNow + 1),
       "ReadNote",
       Subject::Note("A/n.md"),
       std::nullopt},
      {"writer without the trash right",
       {},
       {},
       whole_writer,
       "MoveToTrash",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"writer without the trash right, agent op",
       {},
       {},
       whole_writer,
       "TrashNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"writer with the trash right",
       {},
       {},
       Agent({{kWholeVault, "writer"}}, true),
       "MoveToTrash",
       Subject::Note("A/n.md"),
       std::nullopt},
      {"user interface needs no trash right",
       {},
       {},
       UICaller(),
       "MoveToTrash",
       Subject::Note("A/n.md"),
       std::nullopt},
      {"user interface held to the member role",
       {{"A", "reader"}},
       {},
       UICaller(),
       "RenameNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"user interface ignores ceilings",
       {},
       {{"A", "reader"}},
       UICaller(),
       "RenameNote",
       Subject::Note("A/n.md"),
       std::nullopt},
      {"background job", {}, {}, Kind("git"), "ReadNote", Subject::Note("A/n.md"), ErrNotPermitted},
      {"a role outside the ladder in a grant",
       {},
       {},
       Agent({{kWholeVault, "superuser"}}),
       "ReadNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"a role outside the ladder from the vault",
       {{"A", "boss"}},
       {},
       UICaller(),
       "ReadNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"no member role",
       {{"A", ""}},
       {},
       UICaller(),
       "ReadNote",
       Subject::Note("A/n.md"),
       ErrNotPermitted},
      {"unknown handle, user interface",
       {},
       {},
       UICaller(),
       "AddThread",
       Subject::Handle("gone"),
       reconcile::ErrUnknownHandle},
  };
  // The shell has no coordinator. App is given its rights directly, so agents are judged here
  // without the wait for an opening vault that a later test covers.
  TestShell shell(nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rights and App are built anew for each row, so no role or ceiling leaks into the next one.
    FakeRights rights;
    rights.member = c.member;
    rights.ceiling = c.ceiling;
    App app(
        shell, [] { return kNow; }, &rights);
    auto got = app.Check(c.op, c.subject, c.caller);
    // The streamed error text is evaluated only if the expectation fails, so error() is not called
    // on an ok result.
    if (!c.want) {
      EXPECT_TRUE(got.ok()) << got.error().Text();
    } else {
      // An ASSERT and not an EXPECT: it leaves the test before error() is read from a result that
      // holds none.
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), *c.want) << got.error().Text();
    }
  }
}

// No caller reaches the vault's own folder (its keys and store), in any spelling, nor a place
// that a ".." makes other than the folder the rights are judged by.
TEST(Check, NoPathReachesTheVaultsOwnFolder) {
  TestShell shell(nullptr, nullptr);
  FakeRights rights;
  App app(
      shell, [] { return kNow; }, &rights);
  // All three hold "owner" where they hold anything, and both agents have the trash right, so the
  // whole-vault callers can be refused only because of the path.
  const Caller callers[] = {UICaller(), Agent({{kWholeVault, "owner"}}, true),
                            Agent({{Id(1), "owner"}}, true)};
  // The spellings vary by trailing and doubled slashes, "./", "..", letter case and depth.
  // "A/../B/n.md" is refused although "B" is an ordinary folder, since any ".." step is enough.
  // The last entry passes its length, 20, to keep the null byte inside; from the bare literal the
  // string would end at "A/n.md", which is an allowed path.
  const std::string refused[] = {".tavry",
                                 ".tavry/",
                                 ".tavry/device.json",
                                 "./.tavry/keyring.json",
                                 ".tavry//store/x",
                                 "A/../.tavry/device.json",
                                 ".TAVRY/device.json",
                                 ".Tavry",
                                 "A/.tavry/n.md",
                                 "A/../B/n.md",
                                 "../n.md",
                                 std::string("A/n.md\0/../../.tavry", 20)};
  for (const Caller& caller : callers) {
    for (const std::string& path : refused) {
      // Reading, opening, moving, trashing and renaming are all tried, since a path rule applied
      // to only some operations would leave a way in through the others.
      for (const char* op : {"ReadNote", "OpenDoc", "Move", "MoveToTrash", "RenameFolder"}) {
        SCOPED_TRACE(std::string(op) + " " + caller.kind + " " + path);
        // Each operation is tried with both kinds of subject, whichever it normally takes, because
        // the refusal must depend on the path alone. That makes 3 callers, 12 paths, 5 operations
        // and 2 subjects: 360 checks.
        for (Subject subject : {Subject::Note(path), Subject::Folder(path)}) {
          auto got = app.Check(op, subject, caller);
          ASSERT_FALSE(got.ok());
          EXPECT_EQ(got.error(), ErrNotPermitted);
        }
      }
    }
  }
  // Near misses must stay readable: the rule compares a whole path component, so ".tavrys" and
  // ".tavry.md" are ordinary names.
  for (const char* path : {"A/n.md", "A/.tavrys/n.md", "A/x.tavry.md", ".tavry.md"}) {
    EXPECT_TRUE(app.Check("ReadNote", Subject::Note(path), Agent({{kWholeVault, "owner"}})).ok())
        << path;
  }
}

// The count is pinned, so adding or removing an operation fails here until the number is changed
// on purpose. Names match by exact case: "pushedit" finds nothing, and Check then refuses it as an
// unknown operation.
TEST(Check, TableHoldsEveryOperation) {
  EXPECT_EQ(OperationCount(), 64u);
  ASSERT_NE(NeedOf("MoveToTrash"), nullptr);
  EXPECT_TRUE(NeedOf("MoveToTrash")->trash);
  EXPECT_TRUE(NeedOf("PushEdit")->keystroke && NeedOf("PushEdit")->ui_only);
  EXPECT_EQ(NeedOf("DropSuggestDraft")->role, kReader);
  EXPECT_EQ(NeedOf("pushedit"), nullptr);
}

// An empty role is the lowest of all, so one source that gives no role leaves the caller with
// none, whatever the others say. Role names are case-sensitive: "Owner" ranks 0, like any word
// outside the ladder.
TEST(Check, LowestAndRanks) {
  EXPECT_EQ(Lowest({"owner", "writer", "commenter"}), "commenter");
  EXPECT_EQ(Lowest({"reader", "owner"}), "reader");
  EXPECT_EQ(Lowest({"owner", "", "writer"}), "");
  EXPECT_EQ(Lowest({""}), "");
  EXPECT_EQ(RoleRank("maintainer"), 5);
  EXPECT_EQ(RoleRank("Owner"), 0);
}

// BestRole gives the highest role a caller holds anywhere, after ceilings: reader in "A" and
// writer in "B" make "writer".
TEST(Check, BestRole) {
  TestShell shell(nullptr, nullptr);
  FakeRights rights;
  App app(
      shell, [] { return kNow; }, &rights);
  EXPECT_EQ(*app.BestRole(UICaller()), "owner");
  // Having no grant is an ok result with an empty role, unlike an expired grant, which is an
  // error.
  EXPECT_EQ(*app.BestRole(Agent({})), "");
  EXPECT_EQ(*app.BestRole(Agent({{Id(1), "reader"}, {Id(3), "writer"}})), "writer");
  // Every folder and the top of the vault must be capped; one left at "owner" could let a writer
  // grant through.
  rights.ceiling = {{"", "reader"}, {"A", "reader"}, {"A/Sub", "reader"}, {"B", "reader"}};
  EXPECT_EQ(*app.BestRole(Agent({{kWholeVault, "writer"}, {Id(3), "writer"}})), "reader");
  auto expired = app.BestRole(Agent({{kWholeVault, "writer"}}, false, kNow));
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error(), ErrGrantExpired);
}

// With no rights passed, App has to get them through the shell, which has no coordinator to ask.
// An agent with a whole-vault owner grant gets ErrStillOpening, which it can tell from a refusal
// and retry, while the user interface goes on as "owner".
TEST(Check, AgentsWaitForTheCoordinatorWhileTheUserInterfaceDoesNot) {
  TestShell shell(nullptr, nullptr);  // no coordinator: the vault is still opening
  App app(shell, [] { return kNow; });
  const Caller agent = Agent({{kWholeVault, "owner"}});
  for (Subject s : {Subject::None(), Subject::Note("A/n.md"), Subject::Folder("A")}) {
    auto got = app.Check("ReadNote", s, agent);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), ErrStillOpening);
    // Readable returns a plain bool, so here the wait looks the same as a refusal.
    EXPECT_FALSE(app.Readable(s, agent));
    EXPECT_TRUE(app.Check("RenameNote", s, UICaller()).ok());
  }
  EXPECT_FALSE(app.BestRole(agent).ok());
  EXPECT_EQ(*app.BestRole(UICaller()), "owner");
}

TEST(Check, Provenance) {
  EXPECT_TRUE(UICaller().Provenance().IsZero());
  Caller anonymous = Agent({});
  // The run id "r1" is still set, which shows that an empty client alone is enough to leave the
  // changes unmarked.
  anonymous.client.clear();
  EXPECT_TRUE(anonymous.Provenance().IsZero());
  const vsync::Provenance p = Agent({}).Provenance();
  EXPECT_EQ(p.client, "claude");
  EXPECT_EQ(p.run, "r1");
  // Provenance fills in only client and run.
  EXPECT_TRUE(p.proposal.empty() && p.reverts.empty());
}

}  // namespace
}  // namespace tavry::app
