/*
 * Checks access views at two levels: first the row helpers on hand-built values, then whole views
 * computed from vaults that hold members, rules, shares and roster entries. The two fixtures split
 * the work: one looks as the owner of a single device, the other looks at one vault as several
 * different people. Both compute a new view on each call from the vault's state at that moment, so
 * the order of steps inside a test matters: edits come first, then the view that should show them.
 * Rows are looked up by id, and positions are compared only where ordering is the point.
 */
#include "sharing/access_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/json_writer.h"
#include "membership/members_list.h"
#include "membership/rights/person_keys.h"
#include "membership/rights/rule_table.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/permissions_test_util.h"
#include "membership/vault/vault_groups.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;
using membership::rights::FolderRights;
using membership::rights::LabPerson;
using Roles = std::vector<std::string>;

// Ladder order is part of the expectation, because comparing vectors also compares positions.
const Roles kUpToAdmin{"reader", "commenter", "writer", "admin"};
const Roles kUpToWriter{"reader", "commenter", "writer"};

// Goes through the real writer and parses the text back, so the checks see the keys, nulls and
// arrays that the page receives.
nlohmann::json Json(const AccessView& v) {
  base::JsonWriter w;
  WriteJson(w, v);
  return nlohmann::json::parse(w.Finish().value());
}

// The pointer reaches into `v.rows`, so it is good only while that view lives. A view made inside
// an expectation lasts just until that expectation has been evaluated; keep the view in a variable
// to use the row longer.
const AccessRow* RowOf(const AccessView& v, const std::string& id) {
  auto it =
      std::find_if(v.rows.begin(), v.rows.end(), [&](const AccessRow& r) { return r.id == id; });
  return it == v.rows.end() ? nullptr : &*it;
}

// RowOf stops at the first match and would hide a duplicate, so tests that need a person to appear
// once count the rows instead.
int RowsWith(const AccessView& v, const std::string& id) {
  return static_cast<int>(
      std::count_if(v.rows.begin(), v.rows.end(), [&](const AccessRow& r) { return r.id == id; }));
}

TEST(AccessRowsTest, RightsLinkRolesAndOrder) {
  struct Case {
    bool reads;
    std::string role, want_role;
    bool comment, write, manage;
  };
  for (const Case& c : std::vector<Case>{{false, "owner", "", false, false, false},
                                         {true, "", "writer", true, true, false},
                                         {true, "reader", "reader", false, false, false},
                                         {true, "commenter", "commenter", true, false, false},
                                         {true, "admin", "admin", true, true, true},
                                         {true, "owner", "owner", true, true, true}}) {
    AccessRow row;
    // Start with rights already set, so the first case shows that SetRights clears them for a row
    // that does not read, even when the role passed is "owner".
    row.comment = row.manage = true;
    SetRights(row, c.reads, c.role);
    EXPECT_EQ(row.read, c.reads) << c.role;
    EXPECT_EQ(row.role, c.want_role) << c.role;
    EXPECT_EQ(std::tie(row.comment, row.write, row.manage), std::tie(c.comment, c.write, c.manage))
        << c.role;
  }
  EXPECT_EQ(LinkRolesFor(kUpToAdmin), kUpToWriter);
  // With nothing left below "admin" the result is an empty list, not a fallback role.
  EXPECT_EQ(LinkRolesFor({"admin", "owner"}), Roles{});

  // Weight first (self, group, person, invitation; manage over write over read), then the name in
  // lower case, the self name, or the fingerprint as written; equal names by id.
  auto row = [](std::string id, std::string kind, std::string role, std::string name) {
    AccessRow r;
    r.id = std::move(id);
    r.kind = std::move(kind);
    r.name = std::move(name);
    r.fingerprint = "FP " + r.id;
    // An empty role here means a row that does not read. Passing true with "" would make it a
    // writer, as the second case above shows.
    SetRights(r, !role.empty(), role);
    return r;
  };
  // The input order is deliberately wrong. "i1" has the strongest role but must end last, and "g1"
  // has no rights yet must precede the writer "m5". "m2" and "m1" tie as "bob" in lower case and
  // arrive in the wrong order, so only the comparison by id can put "m1" first; a stable sort
  // alone would keep them as they are.
  std::vector<AccessRow> rows{
      row("i1", "invite", "admin", "Ann"),    row("m2", "member", "reader", "bob"),
      row("m1", "member", "reader", "Bob"),   row("m3", "member", "reader", ""),
      row("m4", "member", "commenter", "Al"), row("m5", "member", "writer", "Zed"),
      row("g1", "group", "", "Crew"),         row("me", "member", "owner", "")};
  // This is "m3", which has no name. Its self name counts as "cy" and sorts after "bob"; its
  // fingerprint is not consulted.
  rows[3].self_name = "Cy";
  rows.back().self = true;
  SortAccessRows(rows);
  std::vector<std::string> order;
  for (const AccessRow& r : rows) order.push_back(r.id);
  EXPECT_EQ(order, (std::vector<std::string>{"me", "g1", "m5", "m4", "m1", "m2", "m3", "i1"}));
}

// Tells a group's own standing from one worked out from its people. "ruled" reads although its one
// person does not, because its own standing wins. "kept" has a source but no read entry, so a rule
// denies it even though its person reads. "empty" must not pass merely because no person fails the
// test.
TEST(AccessRowsTest, GroupStanding) {
  FolderRights at;
  at.readers = {"ann", "bob", "cy"};
  at.roles = {{"ann", "admin"}, {"bob", ""}, {"cy", "commenter"}};
  at.group_reads = {"ruled"};
  at.group_roles = {{"ruled", "reader"}};
  at.group_from = {{"ruled", "Projects"}, {"kept", "Projects/Secret"}};
  struct Case {
    std::string group;
    std::map<std::string, int> people;
    bool reads;
    std::string role, from;
  };
  // In "all", the empty role counts as "writer", so "admin" and "writer" give "writer"; adding the
  // commenter in "lowest" brings it down to "commenter". In "one out", one person who is not among
  // the readers is enough to deny the group. A standing worked out from people names no source, so
  // `from` stays empty.
  for (const Case& c : std::vector<Case>{
           {"ruled", {{"dan", 6}}, true, "reader", "Projects"},
           {"kept", {{"ann", 6}}, false, "", "Projects/Secret"},
           {"empty", {}, false, "", ""},
           {"all", {{"ann", 6}, {"bob", 6}}, true, "writer", ""},
           {"lowest", {{"ann", 6}, {"bob", 6}, {"cy", 6}}, true, "commenter", ""},
           {"one out", {{"ann", 6}, {"dan", 6}}, false, "", ""},
       }) {
    const GroupStanding s = GroupStandingIn(at, c.group, c.people);
    EXPECT_EQ(std::tie(s.reads, s.role, s.from), std::tie(c.reads, c.role, c.from)) << c.group;
  }
}

// The owner's device: a reader and a maintainer in the vault, a group of the reader and a writer,
// notes at the top and in Projects.
class AccessViewTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, so `d` has to stay declared ahead of
  // everything built from it. The group is made in the body because it needs the ids of both
  // people.
  AccessViewTest()
      : reader(d.AddHomeMember("reader")),
        writer(d.AddHomeMember("writer", 1001)),
        keeper(d.AddHomeMember("maintainer", 1002)),
        top(d.Note("Top.md", "# Top\n")),
        plan(d.Note("Projects/plan.md", "# Plan\n")),
        me(d.self->IdentityIn(d.vault->VaultId()).id.Hex()) {
    membership::VaultPermissions p = Permissions();
    // The id is passed empty and the group's id is read back from the outcome.
    const membership::GroupApplied made =
        membership::VaultGroups(p).ApplyGroup({"", "Crew", {reader.id, writer.id}}, false);
    EXPECT_TRUE(made.status.ok());
    crew = made.outcome.id;
  }

  membership::VaultPermissions Permissions() {
    membership::HomeRights& home = *membership::HomeRights::Of(*d.vault);
    return membership::VaultPermissions(*d.vault, home, home.Identity());
  }
  // The permissions object needs a name of its own here, since VaultAccess keeps only a reference
  // to it. If Access fails, the test is marked failed and an empty view comes back, so RowOf then
  // returns null.
  AccessView View(const std::string& path, bool folder) {
    membership::VaultPermissions p = Permissions();
    base::Result<AccessView> view = VaultAccess(p).Access(path, folder);
    EXPECT_TRUE(view.ok()) << view.error().Text();
    return view.ok() ? *view : AccessView{};
  }

  SharingDevice d;
  const HomeMember reader, writer, keeper;
  const vsync::NoteID top, plan;
  const std::string me;
  // A 32-character id that the constructor gives to no member, so a row for it can come only from
  // the roster.
  const std::string rosa = std::string(31, '0') + "7";
  std::string crew;
};

// Runs from the untouched vault to a changed one. The checks on the group's reading role must come
// before the folder rule further down, which takes that reading away in Projects.
TEST_F(AccessViewTest, TheVaultFoldersAndNotes) {
  const AccessView root = View("", true);
  EXPECT_TRUE(root.folder);
  EXPECT_TRUE(root.may_manage);
  EXPECT_EQ(root.roles, kUpToAdmin) << "maintainer and owner are never offered";
  EXPECT_EQ(root.link_roles, kUpToWriter);
  ASSERT_FALSE(root.rows.empty());
  EXPECT_EQ(root.rows[0].id, me) << "this person's row comes first";
  EXPECT_EQ(root.rows[0].why, kOwnAccessWhy);
  EXPECT_TRUE(root.rows[0].locked);
  EXPECT_EQ(RowOf(root, keeper.id)->why, kKeyHolderWhy) << "even where this person manages";
  const AccessRow& r = *RowOf(root, reader.id);
  EXPECT_EQ(std::tie(r.kind, r.read, r.role, r.comment, r.locked),
            std::make_tuple(std::string("member"), true, std::string("reader"), false, false));
  EXPECT_EQ(r.fingerprint, membership::Fingerprint(reader.id));
  const AccessRow& group = *RowOf(root, crew);
  EXPECT_EQ(std::tie(group.kind, group.name, group.read, group.role),
            std::make_tuple(std::string("group"), std::string("Crew"), true, std::string("reader")))
      << "a group reads with the lowest role of its people";

  const nlohmann::json json = Json(root);
  EXPECT_EQ(json["path"], "");
  // `people` must be an array on group rows and null on all others, so the page can tell a group
  // without people from a row that is no group.
  for (const nlohmann::json& row : json["rows"]) {
    EXPECT_EQ(row["people"].is_array(), row["kind"] == "group") << row.dump();
  }
  EXPECT_EQ(json["rows"][0]["selfName"], "");

  // A note at the top of the vault: rows the vault decides carry the vault's sentence.
  const AccessView t = View("Top.md", false);
  EXPECT_FALSE(t.folder);
  EXPECT_TRUE(t.may_manage);
  EXPECT_EQ(t.roles, kUpToAdmin);
  // The same reader's row was unlocked in the view of the vault itself. On a note it is locked,
  // because the rights are changed elsewhere, and an empty `from` stands for the vault as a whole.
  for (const std::string& id : {reader.id, crew}) {
    const AccessRow& row = *RowOf(t, id);
    EXPECT_TRUE(row.locked) << id;
    EXPECT_EQ(row.why, kVaultSetsWhy) << id;
    EXPECT_EQ(row.from, "") << id;
  }
  // The sentence about one's own access wins over the vault's sentence, although both would fit
  // this row.
  EXPECT_EQ(RowOf(t, me)->why, kOwnAccessWhy);
  // The test has set no permission on Projects yet, so the sentence names the folder that holds
  // the note whether or not that folder was given a rule.
  EXPECT_EQ(RowOf(View("Projects/plan.md", false), reader.id)->why,
            "Set on the folder Projects. A note has no permissions of its own.");
  EXPECT_EQ(RowOf(View("Projects/plan.md", false), reader.id)->from, "Projects");

  // One person kept out of the folder makes the group a non-reader there.
  ASSERT_TRUE(Permissions().SetFolderPermission("Projects", writer.id, false, std::nullopt).ok());
  // The group has the reader and the writer in it and no rule of its own, so it reads only while
  // both do. Denying the writer is enough to turn it off.
  const AccessView projects = View("Projects", true);
  EXPECT_FALSE(RowOf(projects, crew)->read);
  // A denied person keeps a row, with the denying folder as its source, so the access can be given
  // back from there.
  EXPECT_EQ(RowOf(projects, writer.id)->from, "Projects");
  EXPECT_FALSE(RowOf(projects, writer.id)->read);

  // The roster's people who are no members yet, each once.
  d.ListOnRoster({.id = rosa, .name = "Rosa"});
  // This person is already a member, so the roster entry must not add a second row.
  d.ListOnRoster({.id = reader.id, .name = "Rea"});
  const AccessView listed = View("Projects", true);
  EXPECT_EQ(RowsWith(listed, reader.id), 1);
  const AccessRow& roster = *RowOf(listed, rosa);
  EXPECT_EQ(std::tie(roster.kind, roster.name, roster.read, roster.locked),
            std::make_tuple(std::string("roster"), std::string("Rosa"), false, false));

  // Calls Access directly, because View would record the expected errors as test failures.
  membership::VaultPermissions p = Permissions();
  EXPECT_EQ(VaultAccess(p).Access("nowhere.md", false).error().Text(), "no such note: nowhere.md");
  EXPECT_EQ(VaultAccess(p).Access("nowhere", true).error().Text(), "no such folder in this vault");
}

// Three shares reach one note: a scope this person founded, one founded by somebody else, and one
// on the folder above. Each is given its own person, so a row's lock and sentence can be traced to
// the share it came from.
TEST_F(AccessViewTest, SharesShowTheirPeopleInvitationsAndWhereTheyComeFrom) {
  const vsync::ScopeID mine = *ScopeFounding(*d.vault).CreateScope("Plan");
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNote(plan, mine).ok());
  const HomeMember guest = NewPerson();
  // This vault member also gets an entry in the scope. The two must merge into one row that stays
  // a "member" row but carries the scope's id.
  d.CertifyInScope(mine, d.Me(mine), reader, "writer");
  d.CertifyInScope(mine, d.Me(mine), guest, "commenter");
  const std::string link(32, 'a');
  ASSERT_TRUE(d.registry
                  ->EditScope(mine,
                              [&](crdt::Doc& doc) {
                                return notedoc::PutInvite(doc, link, "reader", d.Me(mine).id, 500,
                                                          0, "");
                              })
                  .ok());
  // Somebody else's scope carrying the note, and a folder above it shared into a third.
  const HomeMember other = NewPerson();
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(other);
  // Sharing the note directly makes this one of the note's own shares, although this person did
  // not found the scope.
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNoteVia("direct", plan, theirs).ok());
  const HomeMember stranger = NewPerson();
  d.CertifyInScope(theirs, other, stranger, "reader");
  const vsync::ScopeID above = *ScopeFounding(*d.vault).CreateScope("Projects");
  ASSERT_TRUE(ScopeFolders::Of(*d.vault)->ShareFolder("Projects", above).ok());
  const HomeMember colleague = NewPerson();
  d.CertifyInScope(above, d.Me(above), colleague, "writer");

  const AccessView v = View("Projects/plan.md", false);
  EXPECT_EQ(v.scope, HexScope(mine)) << "new shares go into the share this person founded";
  EXPECT_EQ(RowsWith(v, reader.id), 1) << "a vault member in a share shows once";
  EXPECT_EQ(RowOf(v, reader.id)->kind, "member");
  EXPECT_EQ(RowOf(v, reader.id)->scope, HexScope(mine));
  // One and not zero: the person's row from the vault has this id, and the entry in the scope must
  // not add another.
  EXPECT_EQ(RowsWith(v, d.Me(mine).id), 1) << "this person's own entry in a share is no row";

  // An empty `from` means the note itself is shared, and the row is unlocked because this person
  // manages that scope.
  const AccessRow& g = *RowOf(v, guest.id);
  EXPECT_EQ(std::tie(g.kind, g.role, g.scope, g.from, g.locked),
            std::make_tuple(std::string("guest"), std::string("commenter"), HexScope(mine),
                            std::string(), false));
  EXPECT_EQ(g.created, 1000);
  // The 500 is the creation time given to PutInvite above. The role is fixed while the row stays
  // unlocked, since an invitation can still be cancelled.
  const AccessRow& invite = *RowOf(v, link);
  EXPECT_EQ(
      std::tie(invite.kind, invite.link, invite.role, invite.created, invite.role_fixed),
      std::make_tuple(std::string("invite"), link, std::string("reader"), int64_t{500}, true));
  EXPECT_EQ(invite.why, kInvitationWhy);
  EXPECT_FALSE(invite.locked);
  EXPECT_EQ(v.rows.back().id, link) << "invitations come last";

  EXPECT_EQ(RowOf(v, stranger.id)->why, kNotYourShareWhy);
  // Locked although this person founded the scope: the share belongs to the folder, so changing it
  // from one note would affect the others below it.
  const AccessRow& through = *RowOf(v, colleague.id);
  EXPECT_EQ(through.from, "Projects");
  EXPECT_EQ(through.why, "Shared through the folder Projects; change it there.");
  EXPECT_TRUE(through.locked);

  membership::VaultPermissions p = Permissions();
  VaultAccess access(p);
  // Own shares come before those of folders above, so the folder's share is last of the three and
  // only the first two count as the note's own.
  const std::vector<ShareOf> shares = access.SharesOf("Projects/plan.md", false, plan);
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares.back(), (ShareOf{above, "Projects"}));
  EXPECT_EQ(access.OwnScopesOf("Projects/plan.md", false, plan).size(), 2u);
  // Asked about the folder itself, the same scope is a direct share, so `from` is empty. The note
  // id is ignored here and may be blank.
  EXPECT_EQ(access.SharesOf("Projects", true, {}), (std::vector<ShareOf>{{above, ""}}));
}

// The home lab's people, each looking through their own device.
class AccessAdversaryTest : public ::testing::Test {
 protected:
  // Gives the same person two different standings: `forger` is a writer in A but is denied in B,
  // and each folder has a note to try it on.
  AccessAdversaryTest() {
    v.Folder("A");
    v.Folder("B");
    v.lab.Rule(v.lab.owner, "B", v.lab.forger.id, false, "");
    v.Record();
    EXPECT_TRUE(v.vault->edits().CreateNote("A/n.md", "# N\n").ok());
    EXPECT_TRUE(v.vault->edits().CreateNote("B/n.md", "# N\n").ok());
  }
  // Views the same vault with the permissions of `who`, so differences between two results come
  // from the person and not from the data.
  AccessView As(const LabPerson& who, const std::string& path, bool folder) {
    membership::VaultPermissions p = v.As(who);
    base::Result<AccessView> view = VaultAccess(p).Access(path, folder);
    EXPECT_TRUE(view.ok()) << view.error().Text();
    return view.ok() ? *view : AccessView{};
  }
  membership::PermissionsVault v;
};

// A writer offers at most what they hold at the note, never "admin".
TEST_F(AccessAdversaryTest, WriterOffersAdmin) {
  // Managing a note means being allowed to share it, which a writer may do. Managing a folder
  // means changing its permissions, which is why the same person gets a different answer for A
  // below.
  const AccessView w = As(v.lab.forger, "A/n.md", false);
  EXPECT_TRUE(w.may_manage);
  EXPECT_EQ(w.roles, kUpToWriter);
  EXPECT_EQ(w.link_roles, kUpToWriter);
  EXPECT_EQ(As(v.lab.admin, "A/n.md", false).roles, kUpToAdmin);
  EXPECT_EQ(As(v.lab.owner, "A/n.md", false).roles, kUpToAdmin) << "never above admin";

  // The writer manages no folder: its rows are locked, without a sentence of their own.
  const AccessView folder = As(v.lab.forger, "A", true);
  EXPECT_FALSE(folder.may_manage);
  // Empty lists must still be written as arrays, not as null or left out.
  EXPECT_EQ(Json(folder)["roles"], nlohmann::json::array());
  EXPECT_EQ(Json(folder)["linkRoles"], nlohmann::json::array());
  const AccessRow& reader = *RowOf(folder, v.lab.reader.id);
  EXPECT_TRUE(reader.locked);
  EXPECT_EQ(reader.why, "");
}

// Somebody on the roster who has not joined sees their own row locked, without a sentence.
TEST_F(AccessAdversaryTest, OwnRosterRowIsLocked) {
  v.ListOnRoster({.id = v.lab.outsider.id}, v.lab.owner);
  const AccessView view = As(v.lab.outsider, "A", true);
  // Stops the test here if the row is missing, before the next line dereferences the pointer.
  ASSERT_NE(RowOf(view, v.lab.outsider.id), nullptr);
  const AccessRow& own = *RowOf(view, v.lab.outsider.id);
  EXPECT_EQ(std::tie(own.kind, own.self, own.locked, own.why),
            std::make_tuple(std::string("roster"), true, true, std::string()));
  EXPECT_FALSE(view.may_manage);
}

// Only an entry an adder signed puts somebody on the roster, and only a signed departure takes
// them off it: the same for whom the home knows, the group candidates and the access rows.
TEST_F(AccessAdversaryTest, UnsignedRosterEntryCountsNowhere) {
  enum class Write { kUnsigned, kByReader, kByOwner, kByOwnerLeftUnsigned };
  const struct {
    const char* name;
    Write write;
    bool counts;
  } cases[] = {{"unsigned", Write::kUnsigned, false},
               {"signed by a reader", Write::kByReader, false},
               {"signed by the owner", Write::kByOwner, true},
               {"unsigned departure", Write::kByOwnerLeftUnsigned, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write to the same vault and earlier entries stay in it, so each case takes a new
    // id.
    const notedoc::Person p{.id = NewPerson().id, .name = "Pat"};
    // A failed ASSERT in a lambda returns only from the lambda. The failure is recorded, but the
    // case goes on.
    auto edit = [&](auto&& f) { ASSERT_TRUE(v.rights->EditStatements(std::nullopt, f).ok()); };
    switch (c.write) {
      case Write::kUnsigned:
        // Puts the entry straight into the document without a signer, unlike ListOnRoster, which
        // is told who lists the person.
        edit([&](crdt::Doc& doc) { return notedoc::PutPerson(doc, p); });
        break;
      case Write::kByReader:
        v.ListOnRoster(p, v.lab.reader);
        break;
      case Write::kByOwner:
      case Write::kByOwnerLeftUnsigned:
        v.ListOnRoster(p, v.lab.owner);
        break;
    }
    // The entry is already signed by the owner at this point, so an unsigned departure is the only
    // thing that could remove it, and it must not.
    if (c.write == Write::kByOwnerLeftUnsigned) {
      edit([&](crdt::Doc& doc) { return notedoc::RetirePerson(doc, p.id, 5); });
    }
    // Read after all edits of the case, so that the home check and the group candidates judge the
    // same state.
    const membership::rights::Membership m = v.Reading();
    EXPECT_EQ(membership::rights::HomeKnowsPerson(m, membership::rights::RuleTableOf(m, {}), p.id),
              c.counts);
    membership::VaultPermissions owner = v.As(v.lab.owner);
    const std::vector<membership::GroupPerson> candidates =
        membership::VaultGroups(owner).GroupCandidates(m);
    EXPECT_EQ(std::any_of(candidates.begin(), candidates.end(),
                          [&](const membership::GroupPerson& g) { return g.id == p.id; }),
              c.counts);
    EXPECT_EQ(RowOf(As(v.lab.owner, "A", true), p.id) != nullptr, c.counts);
  }
}

// A writer kept out of a folder shares none of its notes, and a reader none at all.
TEST_F(AccessAdversaryTest, DeniedWriterSharesNote) {
  // The two refusals differ: the first person is a writer elsewhere but is denied in this folder,
  // while the second reads the note with a role below "writer".
  for (const auto& [who, path] : std::vector<std::pair<LabPerson, std::string>>{
           {v.lab.forger, "B/n.md"}, {v.lab.reader, "A/n.md"}}) {
    const AccessView view = As(who, path, false);
    EXPECT_FALSE(view.may_manage) << path;
    EXPECT_EQ(view.roles, Roles{}) << path;
    EXPECT_EQ(view.link_roles, Roles{}) << path;
  }
}

}  // namespace
}  // namespace tavry::sharing
