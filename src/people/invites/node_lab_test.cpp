// The rights lab with every person's vault rounding at the dev node: nothing passes between Ann's,
// Bea's and Carl's devices but what their rounds exchange with the scopes' buckets there, and
// each device judges what arrives by its author's standing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/safeguards.h"
#include "people/invites/share_lab_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "sharing/note_sharing.h"
#include "sharing/note_sweep.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_removal.h"
#include "sharing/scope_rotation.h"
#include "vsync/ids/frontier.h"

namespace tavry::membership {
namespace {

// What the file at `path` holds; "" when it cannot be read.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileHolds(const std::string& path, const std::string& text) {
  return FileText(path).find(text) != std::string::npos;
}

// Whether `d` reads `text` in `note`.
bool Reads(sharing::SharingDevice& d, const vsync::NoteID& note, const std::string& text) {
  base::Result<std::string> read = d.vault->notes().NoteTextByID(note);
  return read.ok() && read->find(text) != std::string::npos;
}

// Bea and Carl writers and Dan an admin of Ann's Trip, invited through the node, every vault
// rounding there.
class NodeLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(lab.node_address().empty()) << lab.node_error();
    const std::pair<sharing::SharingDevice*, const char*> joiners[] = {
        {&lab.bea, "writer"}, {&lab.carl, "writer"}, {&lab.dan, "admin"}};
    for (const auto& [joiner, role] : joiners) {
      InviteSides run = lab.InviteThroughNode(lab.ann, *joiner, lab.trip, role);
      ASSERT_TRUE(run.invited.ok()) << run.invited.error().Text();
      ASSERT_TRUE(run.joined.ok()) << run.joined.error().Text();
    }
    lab.RoundThroughNode();
  }
  std::vector<sharing::SharingDevice*> Everyone() {
    return {&lab.ann, &lab.bea, &lab.carl, &lab.dan};
  }
  // The heads of `d`'s copy of Trip's membership document: what was written to it.
  std::vector<crdt::ChangeHash> Heads(sharing::SharingDevice& d) {
    const vsync::NoteID id = ManifestOf(lab.ann.vault->VaultId(), lab.trip);
    return reconcile::ScopeStore::Of(*d.vault).Load(id).value().Heads();
  }
  // Every device holds the same Trip document: nobody has anything left to send of it.
  bool Converged() {
    const std::vector<crdt::ChangeHash> anns = Heads(lab.ann);
    const std::vector<sharing::SharingDevice*> all = Everyone();
    return std::all_of(all.begin(), all.end(),
                       [&](sharing::SharingDevice* d) { return Heads(*d) == anns; });
  }
  // Whether `d`'s copy of Trip counts `member` as an active member.
  bool Active(sharing::SharingDevice& d, const std::string& member) {
    auto doc = d.vault->records().PeekScopeManifest(lab.trip);
    if (!doc.ok()) return false;
    const notedoc::MemberMap members = notedoc::Members(**doc);
    auto it = members.find(member);
    return it != members.end() && it->second.Active();
  }
  // A whole refresh of `d`'s scopes has run since now: the first ask may end with a run that was
  // underway, the second one's run starts after that.
  void Refreshed(sharing::SharingDevice& d) {
    for (int ask = 0; ask < 2; ++ask) {
      const int64_t runs = d.registry->Refreshes().Runs();
      d.registry->RefreshScopes();
      ASSERT_TRUE(reconcile::Eventually([&] { return d.registry->Refreshes().Runs() > runs; }));
    }
  }
  bool SetAside(sharing::SharingDevice& d, const vsync::NoteID& note) {
    const std::vector<reconcile::Salvaged> all = d.vault->salvage().SalvagedNotes();
    return std::any_of(all.begin(), all.end(), [&](const reconcile::Salvaged& s) {
      return s.note == base::Hex(note) && s.why == sharing::kWithdrawn;
    });
  }
  // Ann's note, carried into Trip.
  vsync::NoteID Shared(const std::string& rel, const std::string& body) {
    const vsync::NoteID note = lab.ann.Note(rel, body);
    base::Result<void> shared = sharing::NoteSharing(*lab.ann.vault).ShareNote(note, lab.trip);
    EXPECT_TRUE(shared.ok()) << shared.error().Text();
    return note;
  }
  // Whether `d`'s copy of Trip holds a rotation record of generation 1.
  bool Rotated(sharing::SharingDevice& d) {
    auto doc = d.vault->records().PeekScopeManifest(lab.trip);
    return doc.ok() && notedoc::ScopeKeyWraps(**doc).contains(1);
  }
  std::string IdOf(sharing::SharingDevice& d) { return d.self->IdentityIn(lab.trip).id.Hex(); }
  // What each device holds, refuses and knows of Bea's removal, for a wait that ran out.
  std::string Explain(const vsync::NoteID& note) {
    const std::pair<const char*, sharing::SharingDevice*> all[] = {
        {"Ann", &lab.ann}, {"Bea", &lab.bea}, {"Carl", &lab.carl}, {"Dan", &lab.dan}};
    std::string out;
    for (const auto& [name, d] : all) {
      vsync::DocStore& store = reconcile::ScopeStore::Of(*d->vault);
      auto doc = d->vault->records().PeekScopeManifest(lab.trip);
      const std::map<std::string, notedoc::Cutoff> cuts =
          doc.ok() ? notedoc::Cutoffs(**doc) : std::map<std::string, notedoc::Cutoff>{};
      const auto cut = cuts.find(IdOf(lab.bea));
      std::string at = "none";
      if (cut != cuts.end()) {
        auto it = cut->second.find(base::Hex(note));
        at = it == cut->second.end() ? "without this note" : it->second;
      }
      auto heads = store.HeadsOf(note);
      base::Result<std::string> text = d->vault->notes().NoteTextByID(note);
      out +=
          fmt::format("\n{} ({}): Bea active {}, set aside {}, her cutoff {}, heads {}, text {:?}",
                      name, IdOf(*d).substr(0, 8), Active(*d, IdOf(lab.bea)), SetAside(*d, note),
                      at, heads.ok() ? vsync::FormatFrontier(*heads) : heads.error().Text(),
                      text.ok() ? *text : text.error().Text());
      for (const vsync::HeldReason& h : store.ingest().HeldChunks()) {
        out += fmt::format("\n  held {} of {}: {}", vsync::ShortHex(h.key.hash),
                           vsync::ShortHex(h.key.note), h.why);
      }
      for (const vsync::RefusedChunk& r : store.ingest().RefusedChunks()) {
        out += fmt::format("\n  refused {} of {}: {}", vsync::ShortHex(r.key.hash),
                           vsync::ShortHex(r.key.note), r.why);
      }
    }
    return out;
  }

  ShareLab lab;
};

// Bea is taken out by Ann's signed removal and Ann rotates: Carl takes the new generation up in
// one refresh and reads what Ann writes under it; Bea never receives the key nor the note.
TEST_F(NodeLab, WhoIsTakenOutCannotFollowTheKeyThroughTheNode) {
  const vsync::NoteID before = Shared("Before.md", "# Before\nfor everyone\n");
  ASSERT_TRUE(lab.RoundsUntil({&lab.ann, &lab.bea, &lab.carl}, [&] {
    return Reads(lab.bea, before, "for everyone") && Reads(lab.carl, before, "for everyone");
  })) << "the note written before the removal never reached Bea and Carl";

  const sharing::HomeMember ann = lab.ann.Me(lab.trip);
  ASSERT_TRUE(lab.ann.registry
                  ->EditScope(lab.trip,
                              [&](crdt::Doc& doc) {
                                return notedoc::RemoveMemberBy(doc, IdOf(lab.bea), ann.id,
                                                               base::NowUnixMillis(),
                                                               ann.key.priv.span());
                              })
                  .ok());
  ASSERT_TRUE(sharing::RotateScopeKey(*lab.ann.vault, lab.trip).ok());
  const std::optional<base::Key32> next = HeldKey(lab.ann, lab.trip, 1);
  ASSERT_TRUE(next);
  const vsync::NoteID after = Shared("After.md", "# After\nonly for Carl\n");

  // Once Ann's rotation record is in Carl's copy, the refresh its arrival starts takes it up: no
  // further round is needed. (How many refreshes ran meanwhile is not counted: the note's own
  // arrival and the background's askings start refreshes of their own.)
  ASSERT_TRUE(lab.RoundsUntil({&lab.ann, &lab.carl}, [&] { return Rotated(lab.carl); }))
      << "Ann's rotation never reached Carl's device";
  ASSERT_TRUE(reconcile::Eventually([&] { return HeldKey(lab.carl, lab.trip, 1).has_value(); }));
  EXPECT_EQ(HeldKey(lab.carl, lab.trip, 1), next);
  EXPECT_TRUE(lab.RoundsUntil({&lab.ann, &lab.carl}, [&] {
    return Reads(lab.carl, after, "only for Carl");
  })) << "Carl never read Ann's note under the new key";

  // Bea's device has rounded as often as Carl's needed, and more: it holds no key and no text.
  int rounds = 0;
  ASSERT_TRUE(lab.RoundsUntil({&lab.bea}, [&] { return ++rounds > 3; }));
  EXPECT_FALSE(HeldKey(lab.bea, lab.trip, 1));
  EXPECT_FALSE(Reads(lab.bea, after, "only for Carl"));
  EXPECT_TRUE(HeldKey(lab.bea, lab.trip, 0)) << "what she had stays hers";
}

// Who may take whom out, as every device judges it: Carl, a writer, may not take Bea out, and
// nothing is written or rotated; Dan, an admin, may not take out Ann, who founded the share, but
// takes Bea out, and Ann's and Carl's devices agree. The forger's own removal and cutoff of Carl,
// carried into Ann's copy and from there through the node, count for nothing on Carl's device
// and set nothing aside there.
TEST_F(NodeLab, OnlyThoseWhoMayRemoveTakeAnybodyOut) {
  const vsync::NoteID before = Shared("Before.md", "# Before\nfor everyone\n");
  ASSERT_TRUE(lab.RoundsUntil(Everyone(), [&] {
    return Reads(lab.bea, before, "for everyone") && Reads(lab.carl, before, "for everyone") &&
           Active(lab.dan, IdOf(lab.dan)) && Converged();
  })) << "the share never reached everyone";

  const std::vector<crdt::ChangeHash> carls = Heads(lab.carl);
  base::Result<void> by_writer = sharing::RevokeFromScope(*lab.carl.vault, IdOf(lab.bea), lab.trip);
  ASSERT_FALSE(by_writer.ok());
  EXPECT_EQ(by_writer.error().Text(), sharing::kMayNotRemove);
  EXPECT_EQ(Heads(lab.carl), carls) << "the writer's refused removal wrote something";
  EXPECT_FALSE(Rotated(lab.carl));
  EXPECT_FALSE(HeldKey(lab.carl, lab.trip, 1));

  base::Result<void> of_owner = sharing::RevokeFromScope(*lab.dan.vault, IdOf(lab.ann), lab.trip);
  ASSERT_FALSE(of_owner.ok());
  EXPECT_EQ(of_owner.error().Text(), sharing::kMayNotRemove);
  EXPECT_TRUE(Active(lab.dan, IdOf(lab.ann)));
  EXPECT_FALSE(Rotated(lab.dan));

  base::Result<void> by_admin = sharing::RevokeFromScope(*lab.dan.vault, IdOf(lab.bea), lab.trip);
  ASSERT_TRUE(by_admin.ok()) << by_admin.error().Text();
  EXPECT_TRUE(HeldKey(lab.dan, lab.trip, 1)) << "the admin's removal rotated nothing";
  EXPECT_TRUE(lab.RoundsUntil(Everyone(), [&] {
    return !Active(lab.ann, IdOf(lab.bea)) && !Active(lab.carl, IdOf(lab.bea)) &&
           HeldKey(lab.ann, lab.trip, 1) && HeldKey(lab.carl, lab.trip, 1);
  })) << "Ann's and Carl's devices never took the admin's removal and rotation up";
  EXPECT_FALSE(HeldKey(lab.bea, lab.trip, 1));

  const Forger& f = lab.forger;
  const std::string carl = IdOf(lab.carl);
  f.Remove(lab.ann, lab.trip, carl, f.self, base::NowUnixMillis());
  f.Cutoff(lab.ann, lab.trip, carl, {{base::Hex(before), std::string(64, 'a')}}, f.self);
  ASSERT_TRUE(lab.RoundsUntil({&lab.ann, &lab.carl}, [&] {
    auto doc = lab.carl.vault->records().PeekScopeManifest(lab.trip);
    const notedoc::MemberMap raw = notedoc::RawMembers(**doc);
    return raw.contains(carl) && raw.at(carl).removed_by == f.self.id;
  })) << "the forged records never reached Carl's device";
  EXPECT_TRUE(Active(lab.carl, carl));
  EXPECT_FALSE(
      notedoc::Cutoffs(**lab.carl.vault->records().PeekScopeManifest(lab.trip)).contains(carl));
  Refreshed(lab.carl);
  EXPECT_TRUE(Reads(lab.carl, before, "for everyone"));
  EXPECT_FALSE(SetAside(lab.carl, before));
  EXPECT_TRUE(HeldKey(lab.carl, lab.trip, 1));
}

// A folder shared from start to end: Bea's edit that reached the node before Ann takes her out is
// the last the cutoff holds; what Bea writes after never shows in Ann's or Carl's copy; Carl reads
// what Ann writes next and Bea does not; and Bea's next refresh sets the folder's notes aside as
// withdrawn, taking only the files her device wrote, with the edit she made on disk just before.
TEST_F(NodeLab, TakenOutOfASharedFolderFromStartToEnd) {
  for (sharing::SharingDevice* d : Everyone()) {
    ASSERT_TRUE(d->vault->plain_files().SetPlainFiles(true).ok());
  }
  const vsync::NoteID plan = lab.ann.Note("Trip/Plan.md", "# Plan\nAnn's line\n");
  lab.ann.Grant("Trip", lab.trip);
  ASSERT_TRUE(sharing::ScopeFolders::Of(*lab.ann.vault)->ReconcileScopeFoldersIn(lab.trip).ok());
  const vsync::NoteID own = lab.bea.Note("Mine.md", "# Mine\n");
  ASSERT_TRUE(lab.RoundsUntil(Everyone(), [&] {
    return Reads(lab.bea, plan, "Ann's line") && Reads(lab.carl, plan, "Ann's line");
  })) << "the shared folder never reached Bea and Carl";
  const std::string rel = lab.bea.vault->notes().NotePath(plan).value_or("");
  const std::string file = lab.bea.vault->Root() + "/" + rel;
  ASSERT_TRUE(std::filesystem::exists(file)) << rel;
  const std::string stray = std::filesystem::path(file).parent_path().string() + "/photo.txt";
  { std::ofstream(stray) << "not a note\n"; }

  // Bea's edit reaches the node; Ann's removal pulls it before it writes the cutoff.
  ASSERT_TRUE(lab.bea.vault->edits().SetNoteBody(rel, "# Plan\nAnn's line\nBea's line\n").ok());
  ASSERT_TRUE(lab.bea.vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok());
  const std::string reached =
      vsync::FormatFrontier(reconcile::ScopeStore::Of(*lab.bea.vault).HeadsOf(plan).value());
  // Bea goes offline and writes on, then types into the file on disk: none of it reaches the
  // node before her next round brings the removal.
  reconcile::SyncRounds& beas = lab.bea.vault->sync().rounds();
  lab.bea.vault->sync().cloud().SetCloudURL("");
  ASSERT_TRUE(reconcile::Eventually([&] { return !beas.WholeRoundRunning(); }));
  ASSERT_TRUE(lab.bea.vault->edits()
                  .SetNoteBody(rel, "# Plan\nAnn's line\nBea's line\nBea's late line\n")
                  .ok());
  ASSERT_TRUE(reconcile::Eventually([&] { return FileHolds(file, "Bea's late line"); }));
  { std::ofstream(file) << "# Plan\nTyped just now\n"; }

  ASSERT_TRUE(sharing::RevokeFromScope(*lab.ann.vault, IdOf(lab.bea), lab.trip).ok());
  const auto cutoffs = notedoc::Cutoffs(**lab.ann.vault->records().PeekScopeManifest(lab.trip));
  ASSERT_TRUE(cutoffs.contains(IdOf(lab.bea)));
  EXPECT_EQ(cutoffs.at(IdOf(lab.bea)).at(base::Hex(plan)), reached);
  EXPECT_TRUE(Reads(lab.ann, plan, "Bea's line"));
  // Carl and Dan learn of the removal meanwhile; Bea's edit that reached the node is inside
  // the cutoff, on their devices too.
  ASSERT_TRUE(lab.RoundsUntil({&lab.ann, &lab.carl, &lab.dan},
                              [&] {
                                return !Active(lab.carl, IdOf(lab.bea)) &&
                                       !Active(lab.dan, IdOf(lab.bea)) &&
                                       Reads(lab.carl, plan, "Bea's line") &&
                                       Reads(lab.dan, plan, "Bea's line");
                              }))
      << "Carl's and Dan's devices never took the removal and Bea's last edit in" << Explain(plan);

  lab.bea.vault->sync().cloud().SetCloudURL(lab.node_address());
  ASSERT_TRUE(beas.SyncAllFor(reconcile::kReasonSyncNow, false).ok());
  const vsync::NoteID next = Shared("Next.md", "# Next\nonly for Carl\n");
  EXPECT_TRUE(lab.RoundsUntil({&lab.ann, &lab.carl, &lab.dan},
                              [&] { return Reads(lab.carl, next, "only for Carl"); }))
      << "Carl never read what Ann wrote after the removal" << Explain(plan);
  EXPECT_TRUE(Reads(lab.ann, plan, "Bea's line"));
  for (sharing::SharingDevice* d : {&lab.ann, &lab.carl, &lab.dan}) {
    EXPECT_FALSE(Reads(*d, plan, "Bea's late line")) << "a change after the cutoff was applied";
  }

  EXPECT_TRUE(lab.RoundsUntil({&lab.bea}, [&] { return SetAside(lab.bea, plan); }))
      << "Bea's device never set the folder's note aside" << Explain(plan);
  EXPECT_FALSE(Reads(lab.bea, next, "only for Carl"));
  EXPECT_FALSE(HeldKey(lab.bea, lab.trip, 1));
  // A round after the sweep may bring the note back and place its file anew (a copy is still in
  // the bucket Bea reads): offline, her next refresh sets it aside again and nothing returns it.
  lab.bea.vault->sync().cloud().SetCloudURL("");
  ASSERT_TRUE(reconcile::Eventually([&] { return !beas.WholeRoundRunning(); }));
  Refreshed(lab.bea);
  EXPECT_FALSE(std::filesystem::exists(file)) << FileText(file) << Explain(plan);
  const std::string kept = lab.bea.vault->salvage().SalvageDir() + "/" + base::Hex(plan) + "/file";
  auto text = reconcile::Inside(*lab.bea.vault)
                  .context()
                  .seal->Read(kept, "salvage/" + base::Hex(plan) + "/file");
  ASSERT_TRUE(text.ok()) << text.error().Text();
  EXPECT_NE(text->find("Typed just now"), std::string::npos) << *text;
  EXPECT_TRUE(std::filesystem::exists(stray)) << "a file Bea's device never wrote was moved";
  EXPECT_TRUE(Reads(lab.bea, own, "# Mine"));
}

}  // namespace
}  // namespace tavry::membership
