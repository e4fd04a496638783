// A folder shared by link from start to end, every vault rounding at the dev node: Bea comes in
// through Ann's writer link and edits, Carl through a link of his own; Ann takes Bea out, and
// nothing of what follows reaches Bea, nor anything Bea writes after reaches the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "envelopes/envelope_node.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharelinks/link_takeup.h"
#include "sharing/note_sweep.h"
#include "sharing/scope_removal.h"

namespace tavry::sharelinks {
namespace {

using sharing::SharingDevice;

bool Reads(SharingDevice& d, const vsync::NoteID& note, const std::string& text) {
  base::Result<std::string> read = d.vault->notes().NoteTextByID(note);
  return read.ok() && read->find(text) != std::string::npos;
}

// `body` as the note's text on `d`, through its file when it has one here.
base::Result<void> Write(SharingDevice& d, const vsync::NoteID& note, const std::string& body) {
  if (std::optional<std::string> rel = d.vault->notes().NotePath(note)) {
    return d.vault->edits().SetNoteBody(*rel, body);
  }
  return d.vault->edits().SetNoteBodyByID(body, note);
}

bool SetAside(SharingDevice& d, const vsync::NoteID& note) {
  const std::vector<reconcile::Salvaged> all = d.vault->salvage().SalvagedNotes();
  return std::any_of(all.begin(), all.end(), [&](const reconcile::Salvaged& s) {
    return s.note == base::Hex(note) && s.why == sharing::kWithdrawn;
  });
}

class ShareOutcome : public ::testing::Test {
 protected:
  // `d` opens the link as the page does, takes it up and redeems it under `name`.
  void Join(SharingDevice& d, const envelopes::ShareLink& link, const std::string& name) {
    base::Result<vsync::LinkBody> body =
        envelopes::OpenLinkAt(link.fragment, kLabPassword, lab.address);
    ASSERT_TRUE(body.ok()) << body.error().Text();
    LinkTakeUp take(*d.vault);
    ASSERT_TRUE(take.AdoptOpenedLink(link.fragment, *body).ok());
    base::Result<void> fetched = take.FetchLink(body->scope, body->grant.link);
    ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
    base::Result<LinkTakeUp::Redeemed> joined = take.RedeemAdopted(name, body->scope, body->grant);
    ASSERT_TRUE(joined.ok()) << joined.error().Text();
    scope = body->scope;
  }
  std::string IdOf(SharingDevice& d) { return d.self->IdentityIn(scope).id.Hex(); }
  // Whether `d`'s copy of the scope counts `member` as a current member.
  bool Active(SharingDevice& d, const std::string& member) {
    auto doc = d.vault->records().PeekScopeManifest(scope);
    if (!doc.ok()) return false;
    const notedoc::MemberMap members = notedoc::Members(**doc);
    auto it = members.find(member);
    return it != members.end() && it->second.Active();
  }
  bool Closed(const envelopes::ShareLink& link) {
    auto doc = lab.sharer.vault->records().PeekScopeManifest(scope);
    if (!doc.ok()) return false;
    const auto invites = notedoc::Invites(**doc);
    auto it = invites.find(link.id);
    return it != invites.end() && it->second.revoked_at > 0;
  }

  LinkLab lab{true};
  SharingDevice& ann = lab.sharer;
  SharingDevice& bea = lab.Recipient();
  SharingDevice& carl = lab.Recipient();
  vsync::ScopeID scope{};
};

TEST_F(ShareOutcome, BeaJoinsByLinkEditsAndOnceTakenOutReadsNothingNew) {
  const vsync::NoteID plan = ann.Note("Projects/Plan.md", "# Plan\nAnn's line\n");
  const envelopes::ShareLink link = lab.FolderLink("Projects", "writer");
  ASSERT_EQ(link.role, "writer");
  ASSERT_NO_FATAL_FAILURE(Join(bea, link, "Bea"));
  EXPECT_TRUE(Reads(bea, plan, "Ann's line"));

  ASSERT_TRUE(Write(bea, plan, "# Plan\nAnn's line\nBea's line\n").ok());
  ASSERT_TRUE(sharing::RoundsUntil({&bea, &ann}, [&] { return Reads(ann, plan, "Bea's line"); }))
      << "Bea's edit never reached Ann";
  // Ann's device closes the spent invitation and retires its rendezvous: the link opens no more.
  ASSERT_TRUE(reconcile::Eventually([&] { return Closed(link); }));
  EXPECT_FALSE(envelopes::OpenLinkAt(link.fragment, kLabPassword, lab.address).ok());

  ASSERT_NO_FATAL_FAILURE(Join(carl, lab.FolderLink("Projects", "writer"), "Carl"));
  ASSERT_TRUE(sharing::RoundsUntil({&carl, &ann, &bea}, [&] {
    return Reads(carl, plan, "Bea's line") && Active(ann, IdOf(carl)) && Active(bea, IdOf(carl));
  })) << "Carl never joined everywhere";

  // Bea goes offline, so that she writes on before she hears of her removal.
  reconcile::SyncRounds& beas = bea.vault->sync().rounds();
  bea.vault->sync().cloud().SetCloudURL("");
  ASSERT_TRUE(reconcile::Eventually([&] { return !beas.WholeRoundRunning(); }));
  ASSERT_TRUE(sharing::RevokeFromScope(*ann.vault, IdOf(bea), scope).ok());
  ASSERT_TRUE(ann.vault->edits()
                  .SetNoteBody("Projects/Plan.md", "# Plan\nAnn's line\nBea's line\nAnn's next\n")
                  .ok());
  ASSERT_TRUE(sharing::RoundsUntil({&ann, &carl}, [&] {
    return Reads(carl, plan, "Ann's next") && !Active(carl, IdOf(bea));
  })) << "Carl never read what Ann wrote after the removal";

  ASSERT_TRUE(Write(bea, plan, "# Plan\nAnn's line\nBea's line\nBea's late line\n").ok());
  bea.vault->sync().cloud().SetCloudURL(lab.address);
  EXPECT_TRUE(sharing::RoundsUntil({&bea, &ann, &carl}, [&] { return SetAside(bea, plan); }))
      << "Bea's device never set the folder's note aside";
  int rounds = 0;
  ASSERT_TRUE(sharing::RoundsUntil({&ann, &carl}, [&] { return ++rounds > 2; }));
  for (SharingDevice* d : {&ann, &carl}) {
    EXPECT_FALSE(Reads(*d, plan, "Bea's late line")) << "a change after the removal was applied";
  }
  EXPECT_FALSE(Reads(bea, plan, "Ann's next"));
  const membership::HeldKeys held = bea.registry->KeysFile().Load(bea.registry->Device());
  EXPECT_TRUE(!held.contains(scope) || !held.at(scope).keys.contains(1))
      << "Bea holds the key of the generation after her removal";
}

}  // namespace
}  // namespace tavry::sharelinks
