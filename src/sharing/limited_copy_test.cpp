#include "sharing/limited_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/path.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/membership_repair.h"
#include "nlohmann/json.hpp"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/vaultdir/folder_version.h"
#include "sharing/creation_claim.h"
#include "sharing/limited_replica.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_wraps.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::sharing {
namespace {

std::string RandomHex() {
  std::array<uint8_t, 16> id{};
  base::RandomBytes(id);
  return base::Hex(id);
}

vsync::VaultID RandomVault() {
  vsync::VaultID id{};
  base::RandomBytes(id);
  return id;
}

// A limited copy on this device of the vault `source`, whose owner shares scopes of it.
struct LimitedDevice {
  LimitedDevice() : source(RandomVault()), d(true, source), owner(NewPerson()) {}

  LimitedCopy Copy() { return LimitedCopy(*d.vault); }
  // A scope of the source vault held here, in which this person holds `role` ("": no record).
  vsync::ScopeID Granted(const std::string& role) {
    const vsync::ScopeID scope = d.HoldScopeFoundedBy(owner, source);
    if (!role.empty()) d.CertifyInScope(scope, owner, d.Me(scope), role);
    return scope;
  }
  void Edit(const vsync::ScopeID& scope, const std::function<base::Result<bool>(crdt::Doc&)>& fn) {
    ASSERT_TRUE(d.registry->EditScope(scope, fn).ok());
  }
  // A live shared folder of the scope's tree; its id.
  std::string Folder(const vsync::ScopeID& scope, const std::string& name,
                     const notedoc::FolderChain& chain = {}) {
    const std::string id = RandomHex();
    Edit(scope, [&](crdt::Doc& doc) {
      return notedoc::SetTreeFolder(doc, id, name, chain, base::NowUnixMillis());
    });
    return id;
  }
  // Waits until a refresh of the scopes that started after this call has run whole (a claim
  // starts one on a task of the vault's own). An ask made while a refresh runs folds into one
  // more run after it, so the second ask's run ending means the first ask's run has ended.
  // Asking again on every poll would keep a slow refresh busy for ever. Whether it came to that.
  bool Quiet() {
    for (int ask = 0; ask < 2; ++ask) {
      const int64_t runs = d.registry->Refreshes().Runs();
      d.registry->RefreshScopes();
      if (!reconcile::Eventually([&] { return d.registry->Refreshes().Runs() > runs; })) {
        return false;
      }
    }
    return true;
  }
  // Whether the shared folder `id` comes to stand at `path` among the vault's folders: a refresh
  // another edit started may be the one that grafts it.
  bool Grafted(const std::string& path, const std::string& id) {
    return reconcile::Eventually([&] { return d.vault->folders().FolderIDAt(path) == id; });
  }
  std::map<std::string, std::string> PathsByID() {
    std::map<std::string, std::string> out;
    for (const auto& [id, entry] : Copy().LimitedFolders()) out[id] = entry.path;
    return out;
  }

  const vsync::VaultID source;
  SharingDevice d;
  const HomeMember owner;
};

class LimitedCopyTest : public ::testing::Test, public LimitedDevice {};

TEST(LimitedReplica, PreparingRefusesWhatIsNoShareOfAVault) {
  reconcile::TestDir dir;
  (void)base::RemoveAll(dir.hidden());
  vsync::LinkBody body;
  body.vault_id = RandomVault();

  vsync::LinkBody vault_link = body;
  vault_link.vault = true;
  EXPECT_EQ(PrepareLimitedReplica(dir.root(), vault_link).error().Text(), ErrLinkIsVault.Text());
  EXPECT_FALSE(base::Lstat(dir.hidden()).ok());  // refused before anything is written

  vsync::LinkBody expired = body;
  expired.grant.redeem_by = base::NowUnixMillis() - 1;
  EXPECT_EQ(PrepareLimitedReplica(dir.root(), expired).error().Text(),
            vsync::ErrLinkExpired.Text());

  vsync::LinkBody open_ended = body;
  open_ended.grant.redeem_by = 0;  // never expires
  ASSERT_TRUE(PrepareLimitedReplica(dir.root(), open_ended).ok());
  auto file = base::ReadFile(dir.hidden() + "/keyring.json");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(nlohmann::json::parse(*file).at("limitedTo"), base::Hex(body.vault_id));
  for (const char* name : {"/keyring.json", "/device.json"}) {
    auto st = base::Lstat(dir.hidden() + name);
    ASSERT_TRUE(st.ok()) << name;
    EXPECT_EQ(st->st_mode & 0777, 0600u) << name;
  }
  EXPECT_TRUE(reconcile::ReadVaultVersion(dir.hidden()).value().present);

  EXPECT_EQ(PrepareLimitedReplica(dir.root(), body).error().Text(),
            dir.root() + " already holds a vault");
  // A device file alone is somebody's vault as well.
  reconcile::TestDir half;
  ASSERT_TRUE(atomicfile::WriteFile(half.hidden() + "/device.json", "{}", 0600).ok());
  EXPECT_EQ(PrepareLimitedReplica(half.root(), body).error().Text(),
            half.root() + " already holds a vault");
}

TEST(LimitedReplica, AFullCopyIsNeverLimited) {
  for (const bool bad_limit : {false, true}) {
    SCOPED_TRACE(bad_limit ? "limitedTo not a vault id" : "no limitedTo");
    std::unique_ptr<SharingDevice> d;
    if (bad_limit) {
      d = std::make_unique<SharingDevice>(true, RandomVault());
      d->Close();
      const std::string path = d->vault_dir.hidden() + "/keyring.json";
      nlohmann::json file = nlohmann::json::parse(base::ReadFile(path).value());
      file["limitedTo"] = "not hex at all";
      ASSERT_TRUE(atomicfile::WriteFile(path, file.dump(2), 0600).ok());
      d->Open();
    } else {
      d = std::make_unique<SharingDevice>();
    }
    const vsync::ScopeID held = d->HoldScopeFoundedBy(NewPerson(), RandomVault());
    LimitedCopy copy(*d->vault);
    EXPECT_FALSE(copy.IsLimited());
    EXPECT_TRUE(copy.HoldsScope(held));
    EXPECT_TRUE(copy.GrantedScopes().empty());
    EXPECT_EQ(copy.LimitedRole(), "");
    EXPECT_FALSE(copy.ReadOnly());
    EXPECT_TRUE(copy.MayComment());
    EXPECT_TRUE(copy.DailyNotesFolderHeld("Journal"));
    copy.GraftLimitedFolders();
    EXPECT_TRUE(d->vault->folders().GraftedFolders().empty());
    // Nothing is claimed, nothing refused.
    const vsync::NoteID note = d->Note("Trips/Rome.md", "# Rome\n");
    EXPECT_TRUE(notedoc::ScopeNotes(*d->vault->records().PeekScopeManifest(held).value()).empty());
    EXPECT_TRUE(d->vault->notes().NotePath(note).has_value());
  }
}

TEST_F(LimitedCopyTest, SharedFoldersTakeTheirPathsInScopeOrder) {
  std::vector<vsync::ScopeID> scopes = {Granted("reader"), Granted("reader"), Granted("reader")};
  std::sort(scopes.begin(), scopes.end());
  std::vector<std::string> plans;
  for (const vsync::ScopeID& scope : scopes) plans.push_back(Folder(scope, "Plans"));
  const std::string top = Folder(scopes[0], "Top");
  const std::string middle = Folder(scopes[0], "Middle", {top});
  const std::string name = Folder(scopes[0], "Name", {top, middle});
  const std::string gone = Folder(scopes[1], "Gone");
  const std::string child = Folder(scopes[1], "Child", {gone});
  Edit(scopes[1],
       [&](crdt::Doc& doc) { return notedoc::RetireTreeFolder(doc, gone, base::NowUnixMillis()); });
  Edit(scopes[2], [&](crdt::Doc& doc) {  // no folder id: passed over
    return notedoc::SetTreeFolder(doc, "not-a-folder-id", "Odd", {}, base::NowUnixMillis());
  });

  EXPECT_EQ(Copy().GrantedScopes(), scopes);
  const std::map<std::string, std::string>
      want = {{plans[0], "Plans"}, {plans[1], "Plans (2)"}, {plans[2], "Plans (3)"},
              {top, "Top"},        {middle, "Top/Middle"},  {name, "Top/Middle/Name"},
              {child, "Child"}};  // its retired parent is left out of the path
  EXPECT_EQ(PathsByID(), want);
  EXPECT_EQ(Copy().LimitedFolderPaths(),
            (std::vector<std::string>{"Child", "Plans", "Plans (2)", "Plans (3)", "Top",
                                      "Top/Middle", "Top/Middle/Name"}));
  // The registry's refresh grafted them into the vault's folders.
  EXPECT_TRUE(Grafted("Plans (2)", plans[1]));
  EXPECT_FALSE(d.vault->folders().FolderSnapshot().contains(plans[1]));  // never registered

  for (const auto& [path, held] : std::vector<std::pair<std::string, bool>>{
           {"Top/Middle/Name", true},
           {"Plans", true},
           {"Plans (2)", false},  // a number told two apart; the folder is not found under it
           {"Child", false},      // a folder above it is no longer shared
           {"Gone", false},
           {"Journal", false},
           {"", false}}) {
    EXPECT_EQ(Copy().DailyNotesFolderHeld(path), held) << path;
  }
}

TEST_F(LimitedCopyTest, GraftedDotDot) {
  const vsync::ScopeID scope = Granted("writer");
  const std::vector<std::string> hostile = {"..",  ".",    ".tavry",   "../../etc",
                                            "a/b", "/abs", "back\\up", std::string("nu\0l", 4)};
  std::vector<std::string> ids;
  for (const std::string& name : hostile) ids.push_back(Folder(scope, name));
  const std::string top = Folder(scope, "..");
  const std::string below = Folder(scope, "Fine", {top});
  const std::map<std::string, std::string> paths = PathsByID();
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(paths.at(ids[i]), membership::ShortID(ids[i])) << "name " << i;
  }
  EXPECT_EQ(paths.at(below), membership::ShortID(top) + "/Fine");
  for (const std::string& path : Copy().LimitedFolderPaths()) {
    EXPECT_EQ(base::CleanPath(path), path);
    EXPECT_FALSE(base::AnyPathElement(path, [](std::string_view e) {
      return e.empty() || e.starts_with('.');
    })) << path;
  }
  // A note made in the folder named ".." stays inside the vault folder.
  const std::string folder = membership::ShortID(ids[0]);
  ASSERT_TRUE(Grafted(folder, ids[0]));
  ASSERT_TRUE(d.vault->edits().CreateNote(folder + "/n.md", "# N\n").ok());
  EXPECT_TRUE(d.vault->notes().NoteIDForPath(folder + "/n.md").has_value());
  EXPECT_FALSE(base::Lstat(base::DirPath(d.vault_dir.root()) + "/n.md").ok());
}

struct RoleCase {
  const char* name;
  std::vector<std::string> roles;  // one granted scope each; "" holds no record of this person
  std::string role;
  bool read_only;
  bool may_comment;
};

TEST(LimitedCopy, TheLimitedRoleIsTheHighestActiveOne) {
  const std::vector<RoleCase> cases = {
      {"reader", {"reader"}, "reader", true, false},
      {"commenter", {"commenter"}, "commenter", true, true},
      {"reader and writer", {"reader", "writer"}, "writer", false, true},
      {"no record", {""}, "", true, false},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    LimitedDevice t;
    for (const std::string& role : c.roles) t.Granted(role);
    LimitedCopy copy = t.Copy();
    EXPECT_EQ(copy.LimitedRole(), c.role);
    EXPECT_EQ(copy.ReadOnly(), c.read_only);
    EXPECT_EQ(copy.MayComment(), c.may_comment);
    // The role queries answer with the limited role everywhere in a read-only copy.
    membership::HomeRights* rights = membership::HomeRights::Of(*t.d.vault);
    if (c.read_only) {
      EXPECT_EQ(rights->RoleAt("Anywhere"), c.role);
    }
    EXPECT_EQ(t.d.vault->MayWriteFolder(""), !c.read_only);
  }
}

TEST_F(LimitedCopyTest, AReadOnlyCopyRefusesWritesAndCommentsAsItsRoleSays) {
  const vsync::ScopeID scope = Granted("writer");
  d.Note("Own.md", "# Own\n");
  auto opened = d.vault->live().OpenDoc("Own.md");
  ASSERT_TRUE(opened.ok());
  for (const auto& [role, may_comment] :
       std::vector<std::pair<std::string, bool>>{{"commenter", true}, {"reader", false}}) {
    SCOPED_TRACE(role);
    const bool comments = may_comment;
    d.CertifyInScope(scope, owner, d.Me(scope), role);
    // The vault's flags follow at the refresh, which may be one already underway.
    EXPECT_TRUE(reconcile::Eventually([&] {
      auto written = d.vault->edits().SetNoteBody("Own.md", "# Changed\n");
      return !written.ok() && written.error().Text() == "this folder was shared with you to read";
    }));
    EXPECT_TRUE(reconcile::Eventually([&] {
      return d.vault->comments().AddNoteThread(opened->handle, "a question").ok() == comments;
    }));
  }
  d.CertifyInScope(scope, owner, d.Me(scope), "writer");
  EXPECT_TRUE(reconcile::Eventually(
      [&] { return d.vault->edits().SetNoteBody("Own.md", "# Changed\n").ok(); }));
}

TEST_F(LimitedCopyTest, RemovedMemberReplica) {
  const vsync::ScopeID scope = Granted("writer");
  const std::string plans = Folder(scope, "Plans");
  EXPECT_EQ(Copy().LimitedRole(), "writer");
  Edit(scope, [&](crdt::Doc& doc) {
    return notedoc::RemoveMemberBy(doc, d.Me(scope).id, owner.id, base::NowUnixMillis(),
                                   owner.key.priv.span());
  });
  EXPECT_EQ(Copy().LimitedRole(), "");
  EXPECT_TRUE(Copy().ReadOnly());
  EXPECT_FALSE(Copy().MayComment());
  EXPECT_EQ(membership::HomeRights::Of(*d.vault)->RoleAt(""), "");
  EXPECT_FALSE(d.vault->edits().CreateNote("Plans/After.md", "# After\n").ok());
  vsync::NoteID note{};
  base::RandomBytes(note);
  EXPECT_EQ(CreationClaim(*d.vault).ClaimForScope(note, plans).error().Text(),
            ErrMayNotCreateHere.Text());
}

TEST_F(LimitedCopyTest, ANoteCreatedInASharedFolderIsClaimedForItsScope) {
  const vsync::ScopeID writes = Granted("writer");
  const vsync::ScopeID reads = Granted("reader");
  const std::string plans = Folder(writes, "Plans");
  const std::string minutes = Folder(reads, "Minutes");
  auto manifest = [&] { return d.vault->records().PeekScopeManifest(writes).value(); };
  ASSERT_TRUE(Quiet());
  // The claim is one edit of the scope's document, whole once it returns: the note's keys are
  // sealed under the scope before its first chunk is.
  vsync::NoteID claimed{};
  base::RandomBytes(claimed);
  ASSERT_TRUE(CreationClaim(*d.vault).ClaimForScope(claimed, plans).ok());
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(notedoc::ScopeNotes(*manifest()).at(base::Hex(claimed)).folder, plans);
  EXPECT_TRUE(notedoc::NoteOwners(*manifest()).contains(base::Hex(claimed)));

  ASSERT_TRUE(Grafted("Plans", plans));
  ASSERT_TRUE(d.vault->edits().CreateNote("Plans/Trip.md", "# Trip\n").ok());
  const vsync::NoteID trip = d.vault->notes().NoteIDForPath("Plans/Trip.md").value();
  ASSERT_TRUE(Quiet());
  const auto notes = notedoc::ScopeNotes(*manifest());
  ASSERT_TRUE(notes.contains(base::Hex(trip)));
  EXPECT_EQ(notes.at(base::Hex(trip)).Reasons(), std::vector<std::string>{"created"});
  EXPECT_EQ(notes.at(base::Hex(trip)).folder, plans);
  const auto tag = vsync::NoteOwnerTag(writes, trip);
  EXPECT_EQ(notedoc::NoteOwners(*manifest()).at(base::Hex(trip)),
            notedoc::ByteString(tag.begin(), tag.end()));
  EXPECT_EQ(d.Ring()->ScopeOf(trip), writes);

  // The note follows its folder when the sharer renames it.
  Edit(writes, [&](crdt::Doc& doc) {
    return notedoc::SetTreeFolder(doc, plans, "Journeys", {}, base::NowUnixMillis());
  });
  EXPECT_TRUE(reconcile::Eventually([&] {  // a refresh the claim started may be the one to move it
    return d.vault->notes().NotePath(trip) == "Journeys/Trip.md";
  }));

  ASSERT_TRUE(Grafted("Minutes", minutes));
  auto refused = d.vault->edits().CreateNote("Minutes/Monday.md", "# Monday\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), ErrMayNotCreateHere.Text());
  EXPECT_FALSE(d.vault->notes().NoteIDForPath("Minutes/Monday.md").has_value());
  EXPECT_TRUE(notedoc::ScopeNotes(*d.vault->records().PeekScopeManifest(reads).value()).empty());

  // The copy's own folders and its root claim nothing.
  ASSERT_TRUE(d.vault->edits().CreateNote("Mine/Own.md", "# Own\n").ok());
  ASSERT_TRUE(d.vault->edits().CreateNote("Root.md", "# Root\n").ok());
  EXPECT_EQ(notedoc::ScopeNotes(*manifest()).size(), 2u);
}

}  // namespace
}  // namespace tavry::sharing
