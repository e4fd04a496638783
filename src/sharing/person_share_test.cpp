/*
 * Exercises sharing a note with one person and reads the outcome back from the scope manifests
 * held in the vault's records. One test shares without naming a scope, which founds a share under
 * the vault named after the note's title, then passes that scope in so a second person joins it.
 * The other expects a refusal, with nothing founded, for people who have no member record.
 */
#include "sharing/person_share.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

class PersonShareTest : public ::testing::Test {
 protected:
  PersonShareTest() : ann(d.AddHomeMember("writer")) {}

  // The held scopes that carry the note directly.
  std::vector<vsync::ScopeID> Carriers(const vsync::NoteID& note) {
    std::vector<vsync::ScopeID> out;
    for (const auto& [scope, doc] : d.vault->records().PeekScopeManifests()) {
      const auto notes = notedoc::ScopeNotes(*doc);
      auto it = notes.find(base::Hex(note));
      // An entry that is no longer live, or that is there for some other reason, does not count as
      // carrying the note.
      if (it != notes.end() && it->second.LiveVia("direct")) out.push_back(scope);
    }
    return out;
  }
  // The empty string stands for a missing record and for an inactive one alike, so matching a role
  // also proves that the membership is active.
  std::string RoleIn(const vsync::ScopeID& scope, const HomeMember& m) {
    const notedoc::MemberMap all =
        notedoc::Members(*d.vault->records().PeekScopeManifest(scope).value());
    auto it = all.find(m.id);
    return it == all.end() || !it->second.Active() ? "" : it->second.role;
  }

  // Must stay above ann: members are built in declaration order, and ann is made by a call on d.
  SharingDevice d;
  const HomeMember ann;
};

TEST_F(PersonShareTest, FoundsAShareNamedAfterTheTitleThenAdmitsThePerson) {
  struct Case {
    std::string path, body, name;
  };
  for (const Case& c : {Case{"trip.md", "# Trip plan\n\nDay one.\n", "Trip plan"},
                        Case{"blank.md", "", "Untitled"}}) {
    SCOPED_TRACE(c.path);
    const vsync::NoteID note = d.Note(c.path, c.body);
    ASSERT_TRUE(ShareNoteWithPerson(*d.vault, ann.id, "writer", note, std::nullopt).ok());
    const std::vector<vsync::ScopeID> carriers = Carriers(note);
    // An assertion rather than an expectation, because front() below needs a non-empty list.
    ASSERT_EQ(carriers.size(), 1u);
    const vsync::ScopeID scope = carriers.front();
    EXPECT_EQ(notedoc::ScopeName(*d.vault->records().PeekScopeManifest(scope).value()), c.name);
    EXPECT_EQ(notedoc::ScopeParent(*d.vault->records().PeekScopeManifest(scope).value()),
              membership::HexScope(d.vault->VaultId()));
    EXPECT_EQ(RoleIn(scope, ann), "writer");

    // With the share found, the next person goes into it; no second share is founded.
    const HomeMember bob = d.AddHomeMember("reader");
    ASSERT_TRUE(ShareNoteWithPerson(*d.vault, bob.id, "commenter", note, scope).ok());
    EXPECT_EQ(Carriers(note), carriers);
    EXPECT_EQ(RoleIn(scope, bob), "commenter");
  }
}

TEST_F(PersonShareTest, ShareWithPendingPerson) {
  // Somebody on the roster who has not joined: no member record, so no share could reach them.
  const std::string pat = NewPerson().id;
  d.ListOnRoster({.id = pat, .name = "Pat", .role = "writer"});
  const vsync::NoteID note = d.Note("plan.md", "# Plan\n");
  // Counted after the note exists and before the first attempt, so a difference at the end can
  // come only from the attempts.
  const size_t scopes = d.vault->records().PeekScopeManifests().size();
  for (const std::string& who : {pat, NewPerson().id}) {
    auto shared = ShareNoteWithPerson(*d.vault, who, "writer", note, std::nullopt);
    ASSERT_FALSE(shared.ok());
    // Somebody off the roster has no name to show, so the message uses the first eight digits of
    // the id in two groups: 1a2b3c4d... reads as "1a2b 3c4d".
    const std::string name = who == pat ? "Pat" : who.substr(0, 4) + " " + who.substr(4, 4);
    EXPECT_EQ(shared.error().Text(),
              name + " has not joined this vault yet, so nothing can be shared with them directly");
  }
  EXPECT_EQ(d.vault->records().PeekScopeManifests().size(), scopes) << "nothing was founded";
  EXPECT_TRUE(Carriers(note).empty());
}

}  // namespace
}  // namespace tavry::sharing
