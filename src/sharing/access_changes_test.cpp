/*
 * Runs access changes against a test vault and checks both sides of a run: the sentences and error
 * handed back, and what then stands in the folder rules, the shares' manifests and the key ring.
 * Tables of previews go through Expect, which also demands that no preview reports changed keys.
 * Several tests preview a change and then apply it, so the two can be compared. The steps within a
 * test share one vault, so later steps build on what earlier ones applied and cannot be reordered
 * freely. A second fixture lowers this person's own role at home and checks what is refused then.
 */
#include "sharing/access_changes.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/members_list.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/access_sentences.h"
#include "sharing/access_view.h"
#include "sharing/folder_plans.h"
#include "sharing/member_inheritance.h"
#include "sharing/person_share.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::sharing {
namespace {

using membership::Fingerprint;

// The reason the view puts on this person's own row, written out here instead of taken from the
// view's constant, so a change to that wording shows up as a failing test.
constexpr char kSelfLocked[] = "You cannot change your own access; another administrator can.";

// An empty string stands for success, which lets it be compared directly with PreviewCase::error.
std::string ErrorOf(const AccessApplied& a) { return a.status.ok() ? "" : a.status.error().Text(); }

// The owner's device with a writer and a reader in the vault and notes in /hr, /hr/2024 and /ops.
class AccessChangesTest : public ::testing::Test {
 protected:
  // No folder is made on its own: hr, hr/2024 and ops come from the paths of the two notes.
  AccessChangesTest()
      : ann(d.AddHomeMember("writer")),
        bob(d.AddHomeMember("reader")),
        self(d.Me(d.vault->VaultId()).id),
        hr_note(d.Note("hr/2024/a.md", "# A\n")),
        ops_note(d.Note("ops/b.md", "# B\n")) {}

  // A new AccessChanges is built for every call and holds nothing but the vault, so a preview
  // cannot hand anything on to the run that applies it. `folder` defaults to true; calls on a note
  // have to pass false.
  AccessApplied Apply(const std::string& path, const std::vector<AccessChange>& changes,
                      bool preview, bool folder = true) {
    return AccessChanges(*d.vault).ApplyAccess(path, folder, changes, preview);
  }
  // Built anew on each call, from the identity the home rights give at that moment.
  membership::VaultPermissions Permissions() {
    membership::HomeRights& home = *membership::HomeRights::Of(*d.vault);
    return membership::VaultPermissions(*d.vault, home, home.Identity());
  }
  // The role `m` reads the folder with; "" when they do not.
  std::string RoleAt(const std::string& path, const std::string& id) {
    // These are the rights in effect, wherever they were set: without a rule on ops, ann still
    // comes out as "writer" because of her role in the vault. OwnRule tells an inherited role from
    // one set on the folder.
    const auto rights = membership::HomeRights::Of(*d.vault)->FolderRightsAt(path);
    const std::string* role =
        membership::rights::RoleAmong(rights->first.readers, rights->first.roles, id);
    return role == nullptr ? "" : *role;
  }
  // Whether a rule of the folder's own about `id` is in force.
  bool OwnRule(const std::string& path, const std::string& id) {
    // Rules are filed under the folder's id, not its path, so the path is looked up first. `table`
    // has to stay alive while `rules` points into it.
    const auto table = membership::HomeRights::Of(*d.vault)->HomeRules();
    auto rules = table->rules.find(d.vault->folders().FolderIDAt(path));
    if (rules == table->rules.end()) return false;
    for (const auto& r : rules->second) {
      // A rule that was taken back can still be in the list with its removal time set, so finding
      // one about `id` is not enough.
      if (r.rule.member == id && r.rule.removed.at == 0) return true;
    }
    return false;
  }

  // Declared first because members are initialised in this order and the ones below are built by
  // calling d; moved further down it would be used before it exists.
  SharingDevice d;
  const HomeMember ann, bob;
  const std::string self;
  const vsync::NoteID hr_note, ops_note;
};

// Turns a role into the flags a row is handed back with; they build on each other. "commenter" has
// rank 2 and sets read and comment; "writer" adds write. "owner" sets the same four flags as
// "admin", since a change has no flag above manage. "" sets none, which asks for the person to be
// kept out or removed.
AccessChange Wants(const std::string& id, const std::string& role) {
  const int rank = role.empty() ? 0 : notedoc::Rank(role);
  return {
      .id = id, .read = rank >= 1, .comment = rank >= 2, .write = rank >= 3, .manage = rank >= 4};
}

// A preview and what it should tell: the sentences, then the error ("" for none).
struct PreviewCase {
  // Shown with a failing check, to tell which row of the table it came from.
  const char* name;
  std::vector<AccessChange> changes;
  std::vector<std::string> steps;
  std::string error;
};

// Sentences and error are both checked even when an error is expected, because a failed run keeps
// what it gathered before it stopped.
void Expect(const PreviewCase& c, const AccessApplied& shown) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(ErrorOf(shown), c.error);
  EXPECT_EQ(shown.outcome.steps, c.steps);
  EXPECT_FALSE(shown.outcome.applied);
}

// A change between two reading roles gets its own sentence and nothing about keys, because the
// folder's set of readers stays the same. Keeping bob out makes that set smaller than the one
// above, which adds kNarrowingCloses.
TEST_F(AccessChangesTest, FolderPreviewsTellEachChangeAndTheKeysAfterwards) {
  const std::string a = Fingerprint(ann.id), b = Fingerprint(bob.id);
  // The members have no names here, so the sentences call them by fingerprint; for the unknown id
  // that is its first eight digits in two groups. Rows are taken in the order given: in the last
  // case ann's sentence is already gathered when the run ends at this person's locked row.
  const std::vector<PreviewCase> cases = {
      {"another role", {Wants(ann.id, "reader")}, {a + " can read this folder."}, ""},
      {"the role they have", {Wants(ann.id, "writer")}, {}, ""},
      {"kept out", {Wants(bob.id, "")}, {"Keep this folder from " + b + ".", kNarrowingCloses}, ""},
      {"nobody", {Wants("0123456789abcdef", "")}, {}, "nobody here is 0123 4567"},
      {"locked first, also for the role held",
       {Wants(ann.id, "commenter"), Wants(self, "owner")},
       {a + " can read and comment this folder."},
       Fingerprint(self) + " cannot be changed here: " + kSelfLocked},
  };
  // The cases run one after another on the same vault, which works because a preview leaves
  // nothing behind; the two checks below confirm it for bob's removal and ann's rule.
  for (const PreviewCase& c : cases) Expect(c, Apply("hr", c.changes, true));
  EXPECT_EQ(RoleAt("hr", bob.id), "reader") << "a preview changes nothing";
  EXPECT_FALSE(OwnRule("hr", ann.id));
}

// Works on ops first and on hr afterwards, so the rule written and cleared for ann has no part in
// the key change that keeping bob out brings.
TEST_F(AccessChangesTest, ApplyingWritesRulesInheritsAndChangesTheKeys) {
  const std::string a = Fingerprint(ann.id), b = Fingerprint(bob.id);
  // A different role writes an allowing rule; the parent's own role clears it again.
  AccessApplied done = Apply("ops", {Wants(ann.id, "commenter")}, false);
  ASSERT_EQ(ErrorOf(done), "");
  // No sentence about keys follows: ann and bob both still read ops, so a rule is all that was
  // needed.
  EXPECT_EQ(done.outcome.steps, std::vector<std::string>{a + " can read and comment this folder."});
  EXPECT_TRUE(OwnRule("ops", ann.id));
  EXPECT_EQ(RoleAt("ops", ann.id), "commenter");
  ASSERT_EQ(ErrorOf(Apply("ops", {Wants(ann.id, "writer")}, false)), "");
  EXPECT_FALSE(OwnRule("ops", ann.id)) << "the folder inherits instead of holding a rule";
  EXPECT_EQ(RoleAt("ops", ann.id), "writer");

  // Keeping somebody out narrows the folder: its notes move under keys of their own.
  const vsync::ScopeID home_scope = d.Ring()->ScopeOf(hr_note);
  done = Apply("hr", {Wants(bob.id, "")}, false);
  ASSERT_EQ(ErrorOf(done), "");
  // kKeysMatch stands where the preview of the same change has kNarrowingCloses: by now the keys
  // have been changed, not just announced.
  EXPECT_EQ(done.outcome.steps,
            (std::vector<std::string>{"Keep this folder from " + b + ".", kKeysMatch}));
  EXPECT_TRUE(done.outcome.applied);
  EXPECT_EQ(RoleAt("hr", bob.id), "");
  // The rule was set on hr while the note lies in hr/2024, so this also shows that the new keys
  // reach notes in folders below.
  EXPECT_NE(d.Ring()->ScopeOf(hr_note), home_scope);

  // Below it, letting them in again widens; with somebody kept out as well, it narrows.
  EXPECT_EQ(Apply("hr/2024", {Wants(bob.id, "reader")}, true).outcome.steps,
            (std::vector<std::string>{"Let " + b + " into this folder: they can read it.",
                                      kWideningCloses}));
  // The call before was a preview, so bob is still out of hr/2024 and both changes count. hr is
  // then read by this person and ann, hr/2024 by this person and bob: somebody is added and
  // somebody is missing, and the narrowing sentence is the one told.
  EXPECT_EQ(Apply("hr/2024", {Wants(bob.id, "reader"), Wants(ann.id, "")}, true).outcome.steps,
            (std::vector<std::string>{"Let " + b + " into this folder: they can read it.",
                                      "Keep this folder from " + a + ".", kNarrowingCloses}));
}

// With no rows to change, a run goes straight to the keys. That is how a key change left over from
// an earlier rule gets carried out.
TEST_F(AccessChangesTest, AnEmptyListPreviewsAndAppliesThePendingKeyChange) {
  // Writes the rule without touching the folder's keys, unlike Apply, which does both. The key
  // change therefore stays pending.
  ASSERT_TRUE(Permissions().SetFolderPermission("ops", bob.id, false, std::nullopt).ok());
  const membership::rights::FolderPlan plan = Permissions().FolderPermissions().value();
  std::string why;
  // The reason is taken from the plan itself, the same source the view fills its `pending` field
  // from, so this test does not depend on the wording.
  for (const auto& action : plan.actions) {
    if (action.path == "ops") why = action.why;
  }
  ASSERT_FALSE(why.empty());
  const AccessApplied shown = Apply("ops", {}, true);
  EXPECT_EQ(shown.outcome.steps, std::vector<std::string>{kPendingCloses + why});
  const AccessApplied done = Apply("ops", {}, false);
  ASSERT_EQ(ErrorOf(done), "");
  EXPECT_EQ(done.outcome.steps, std::vector<std::string>{kKeysMatch});
  EXPECT_TRUE(done.outcome.applied);
  EXPECT_TRUE(Apply("ops", {}, true).outcome.steps.empty()) << "nothing is pending any more";
}

// Guests and invitations live in the share of the note, not in the home's rules, so the checks
// after applying read the share's manifest.
TEST_F(AccessChangesTest, NoteGuestsAndInvitations) {
  // The note's own share, with somebody from outside the vault and an open invitation in it.
  ASSERT_TRUE(ShareNoteWithPerson(*d.vault, ann.id, "writer", ops_note, std::nullopt).ok());
  std::optional<vsync::ScopeID> scope;
  // Keeps the last scope listed, which is the right one as long as the share just made is the
  // vault's one scope.
  for (const auto& [s, doc] : d.vault->records().PeekScopeManifests()) scope = s;
  ASSERT_TRUE(scope.has_value());
  const HomeMember guest = NewPerson();
  // Certified in the share and not at home, so no member row exists for this person and the view
  // adds a guest row instead.
  d.CertifyInScope(*scope, d.Me(*scope), guest, "writer");
  vsync::LinkID link;
  base::RandomBytes(link.bytes);
  // Written straight into the share's manifest. The view uses the link's string as the id of an
  // invitation's row, which is why the changes below name it by `invite`.
  ASSERT_TRUE(d.registry
                  ->EditScope(*scope,
                              [&](crdt::Doc& doc) {
                                return notedoc::PutInvite(doc, link.String(), "reader",
                                                          d.Me(*scope).id, base::NowUnixMillis(), 0,
                                                          "");
                              })
                  .ok());
  const std::string g = Fingerprint(guest.id), invite = link.String();
  const std::string fixed =
      "an unnamed invitation: An invitation's role is fixed when it is made; cancel it and invite "
      "again to change it.";
  // An invitation takes no new role: asking for the "reader" it has is no change, asking for
  // "writer" is refused with the reason its row carries. Cancelling it by asking for no role is
  // accepted.
  const std::vector<PreviewCase> cases = {
      {"guest role", {Wants(guest.id, "reader")}, {g + " can read this note."}, ""},
      {"invitation at its role", {Wants(invite, "reader")}, {}, ""},
      {"invitation at another role", {Wants(invite, "writer")}, {}, fixed},
      {"guest removed and invitation cancelled",
       {Wants(guest.id, ""), Wants(invite, "")},
       {"Remove " + g + " from this note. They keep what they have already read.",
        "Cancel the invitation for an unnamed invitation."},
       ""},
  };
  for (const PreviewCase& c : cases) Expect(c, Apply("ops/b.md", c.changes, true, false));
  // The role is lowered first and the guest removed afterwards, so both kinds of change are seen
  // on the same record.
  ASSERT_EQ(ErrorOf(Apply("ops/b.md", {Wants(guest.id, "reader")}, false, false)), "");
  EXPECT_EQ(
      notedoc::Members(*d.vault->records().PeekScopeManifest(*scope).value()).at(guest.id).role,
      "reader");
  ASSERT_EQ(ErrorOf(Apply("ops/b.md", {Wants(guest.id, ""), Wants(invite, "")}, false, false)), "");
  // A removed person stays in the member map, so at() still finds the record and Active() tells
  // that it has ended. The cancelled invitation below is checked the same way through Open().
  EXPECT_FALSE(notedoc::Members(*d.vault->records().PeekScopeManifest(*scope).value())
                   .at(guest.id)
                   .Active());
  EXPECT_FALSE(notedoc::Invites(*d.vault->records().PeekScopeManifest(*scope).value())
                   .at(invite)
                   .Open(base::NowUnixMillis()));
}

// The same call is made for the note and then for the folder. The share is the folder's own and
// reaches the note merely through it, so the first call has nothing to stop and succeeds, and the
// second ends it.
TEST_F(AccessChangesTest, StopSharingThroughAFolderAboveDoesNothing) {
  const vsync::ScopeID scope = *ScopeFounding(*d.vault).CreateScope("Ops");
  ASSERT_TRUE(ScopeFolders::Of(*d.vault)->ShareFolder("ops", scope).ok());
  ScopeFolders::Of(*d.vault)->ReconcileScopeFolders();
  ASSERT_TRUE(AccessChanges(*d.vault).StopSharing("ops/b.md", false).ok());
  // The new scope has a single folder grant, the one for ops, so begin() is that grant. An ended
  // grant stays in the map with Live() false, which the last check relies on.
  EXPECT_TRUE(notedoc::ScopeFolders(*d.vault->records().PeekScopeManifest(scope).value())
                  .begin()
                  ->second.Live())
      << "the folder's share stays";
  ASSERT_TRUE(AccessChanges(*d.vault).StopSharing("ops", true).ok());
  EXPECT_FALSE(notedoc::ScopeFolders(*d.vault->records().PeekScopeManifest(scope).value())
                   .begin()
                   ->second.Live());
}

// Kept out of /hr, bob is open on its note and the list shares the note with him; a member who
// reads the note stays with the folder. The role he is given outlasts the next pass carrying the
// home's members into the share.
TEST_F(AccessChangesTest, ANoteOfAFolderKeptFromAMemberIsSharedWithHim) {
  // A second note in hr that is not shared with anybody; the check on `carried` uses it to show
  // that the share holds one note and not the folder.
  const vsync::NoteID other = d.Note("hr/c.md", "# C\n");
  // Kept out of hr like bob but not given the note, which separates what sharing does from what
  // being kept out does.
  const HomeMember cat = d.AddHomeMember("reader");
  ASSERT_TRUE(Permissions().SetFolderPermission("hr", bob.id, false, std::nullopt).ok());
  ASSERT_TRUE(Permissions().SetFolderPermission("hr", cat.id, false, std::nullopt).ok());
  // Carries out the key change the two rules call for, so hr has a scope of its own before the
  // note is shared. That scope is needed further down to show that bob gets no key to it.
  const std::optional<vsync::ScopeID> narrowed =
      membership::ParseScope(FolderPlans(*d.vault).ApplyFolderPlan("hr").value().under);
  ASSERT_TRUE(narrowed.has_value());
  const std::string note = "hr/2024/a.md";
  membership::VaultPermissions permissions = Permissions();
  const AccessView view = VaultAccess(permissions).Access(note, false).value();
  // REQUIRES: `id` has a row in `view`, as the result of the search is dereferenced at once.
  // Returns a copy.
  auto row = [&](const std::string& id) {
    return *std::find_if(view.rows.begin(), view.rows.end(),
                         [&](const AccessRow& r) { return r.id == id; });
  };
  // On a note, a member who already reads it through the folder is locked, while one who does not
  // is open, because sharing the note is the one change such a row takes. ann shows the first
  // case, bob the second.
  EXPECT_FALSE(row(bob.id).read);
  EXPECT_FALSE(row(bob.id).locked);
  EXPECT_TRUE(row(ann.id).locked);
  // Names 2024, the folder the note lies in, although the rules were set on hr above it.
  const std::string folder_sets = "Set on the folder 2024. A note has no permissions of its own.";
  const std::string shares =
      "Share this note with " + Fingerprint(bob.id) + ", who can read and edit it.";
  Expect({"a reading member",
          {Wants(ann.id, "admin")},
          {},
          Fingerprint(ann.id) + " cannot be changed here: " + folder_sets},
         Apply(note, {Wants(ann.id, "admin")}, true, false));
  // No sentence about keys follows, since a note gets a share and the folder's rules stay as they
  // are.
  Expect({"kept out", {Wants(bob.id, "writer")}, {shares}, ""},
         Apply(note, {Wants(bob.id, "writer")}, true, false));

  const AccessApplied done = Apply(note, {Wants(bob.id, "writer")}, false, false);
  ASSERT_EQ(ErrorOf(done), "");
  EXPECT_EQ(done.outcome.steps, std::vector<std::string>{shares});
  const std::optional<vsync::ScopeID> scope =
      membership::ParseScope(VaultAccess(permissions).Access(note, false)->scope);
  ASSERT_TRUE(scope.has_value()) << "the note has a share of its own now";
  // Without an argument it asks about bob, because a default HomeMember has an empty id. The
  // manifest is read anew on every call, so the answers after the inheritance pass are current.
  // Somebody missing and somebody removed both give "".
  auto role_in_share = [&](const HomeMember& m = {}) {
    const notedoc::MemberMap all =
        notedoc::Members(*d.vault->records().PeekScopeManifest(*scope).value());
    auto it = all.find(m.id.empty() ? bob.id : m.id);
    return it == all.end() || !it->second.Active() ? "" : it->second.role;
  };
  EXPECT_EQ(role_in_share(), "writer");
  // What is sealed to him opens with his box key alone: the share's key, and no key of /hr's
  // own scope. The share carries this note and no other of /hr.
  auto opened_by_bob = [&](const vsync::ScopeID& s) -> std::optional<base::Key32> {
    // Goes through the wraps of every key generation, passing over those not addressed to bob and
    // those that do not open.
    for (const auto& [gen, wraps] :
         notedoc::ScopeKeyWraps(*d.vault->records().PeekScopeManifest(s).value())) {
      for (const notedoc::ScopeKeyWrap& w : wraps) {
        auto sealed = w.to.find(bob.id);
        if (sealed == w.to.end()) continue;
        // Uses bob's own key pair, so the result is what his device could open and not what this
        // vault already knows.
        auto key = base::SealedBoxOpen(sealed->second, bob.box.pub, bob.box.priv.span());
        // The length has to be checked before the fixed-size span is made: building a span of 32
        // from data of another length is undefined.
        if (key && key->size() == 32) return base::Key32(std::span<const uint8_t, 32>(*key));
      }
    }
    return std::nullopt;
  };
  EXPECT_TRUE(opened_by_bob(*scope) == FolderPlans(*d.vault).CurrentScopeKey(*scope));
  EXPECT_FALSE(opened_by_bob(*narrowed).has_value());
  const auto carried = notedoc::ScopeNotes(*d.vault->records().PeekScopeManifest(*scope).value());
  // Entries are filed under the note's id in hex. The direct reason means the note was shared for
  // itself and did not come in with a folder.
  EXPECT_TRUE(carried.at(base::Hex(hr_note)).LiveVia(notedoc::kDirectReason));
  EXPECT_FALSE(carried.contains(base::Hex(other)));
  // bob is "reader" at home and "writer" in the share, so a pass that simply copied home roles
  // would show up in the next check as "reader".
  MemberInheritance(*d.vault).InheritIntoChildren(0, d.vault->VaultId());
  EXPECT_EQ(role_in_share(), "writer") << "the home's reader role is not carried over it";
  EXPECT_EQ(role_in_share(cat), "") << "somebody else kept out of /hr is not carried in";
}

// This person's own record at home re-certified with a lower role, as an owner can hand it.
class AccessChangesAdversaryTest : public AccessChangesTest {
 protected:
  void Become(const std::string& role) {
    d.CertifyAtHome(d.Me(d.vault->VaultId()), role, base::NowUnixMillis());
  }
  // Puts somebody on the home's roster without making them a member: the state of a person who is
  // expected but has not joined.
  void AddToRoster(const std::string& id, const std::string& name) {
    d.ListOnRoster({.id = id, .name = name, .role = "writer"});
  }
};

// Tried on a folder and on a note, since the right to manage is worked out differently for the
// two. The refusal comes before the first sentence is gathered, hence the empty steps. StopSharing
// looks for shares first, so with none there it succeeds even for a reader.
TEST_F(AccessChangesAdversaryTest, ReaderAppliesAccess) {
  Become("reader");
  for (const auto& [path, folder] : {std::pair{"hr", true}, std::pair{"ops/b.md", false}}) {
    SCOPED_TRACE(path);
    const AccessApplied done = Apply(path, {Wants(bob.id, "admin")}, false, folder);
    EXPECT_EQ(ErrorOf(done), kOnlyManagersChangeAccess);
    EXPECT_TRUE(done.outcome.steps.empty());
  }
  EXPECT_FALSE(OwnRule("hr", bob.id)) << "no rule was written";
  EXPECT_TRUE(AccessChanges(*d.vault).StopSharing("ops", true).ok())
      << "nothing shared, nothing to refuse";
}

// The roles offered to a writer end at "writer", so "admin" is refused with the same text a reader
// gets for having no say at all.
TEST_F(AccessChangesAdversaryTest, WriterOffersAdmin) {
  // A writer may share a note, but hand out no role above their own.
  Become("writer");
  const AccessApplied done = Apply("ops/b.md", {Wants(bob.id, "admin")}, false, false);
  EXPECT_EQ(ErrorOf(done), kOnlyManagersChangeAccess);
  EXPECT_TRUE(done.outcome.steps.empty());
}

TEST_F(AccessChangesAdversaryTest, ShareWithPendingPerson) {
  const std::string pat = NewPerson().id;
  AddToRoster(pat, "Pat");
  // Counted beforehand, so a share founded before the refusal and left behind would be noticed.
  const size_t scopes = d.vault->records().PeekScopeManifests().size();
  const AccessApplied done = Apply("ops/b.md", {Wants(pat, "writer")}, false, false);
  EXPECT_EQ(ErrorOf(done),
            "Pat has not joined this vault yet, so nothing can be shared with them directly");
  // The sentence is gathered before the sharing itself is tried, so it is kept although the step
  // it tells of failed.
  EXPECT_EQ(done.outcome.steps,
            std::vector<std::string>{"Share this note with Pat, who can read and edit it."});
  EXPECT_EQ(d.vault->records().PeekScopeManifests().size(), scopes);
}

}  // namespace
}  // namespace tavry::sharing
