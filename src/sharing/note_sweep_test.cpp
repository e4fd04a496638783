#include "sharing/note_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_scopes.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

// A device holding scopes of another person's vault that carry a note stored here; the note's
// owner tag says whose it is.
class SweepTest : public ::testing::Test {
 protected:
  SweepTest() : note(d.Note("Trip.md", "# Trip\n")), hex(base::Hex(note)) { elsewhere[0] = 0xee; }

  // A scope of the other vault in which this person is a writer.
  vsync::ScopeID Hold() {
    const vsync::ScopeID s = d.HoldScopeFoundedBy(host, elsewhere);
    d.CertifyInScope(s, host, d.Me(s), "writer");
    return s;
  }
  void Edit(const vsync::ScopeID& s, const std::function<base::Result<bool>(crdt::Doc&)>& fn) {
    ASSERT_TRUE(d.registry->EditScope(s, fn).ok());
  }
  // The note listed in `s` with the owner tag of `owner` (this vault's, or the scope's).
  void Carry(const vsync::ScopeID& s, const std::array<uint8_t, 16>& owner) {
    Carry(s, owner, note);
  }
  void Carry(const vsync::ScopeID& s, const std::array<uint8_t, 16>& owner,
             const vsync::NoteID& which) {
    const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(owner, which);
    notedoc::ScopeNoteEntry entry{.note_hex = base::Hex(which),
                                  .reason = "direct",
                                  .owner = {tag.begin(), tag.end()},
                                  .base = {},
                                  .keys = {}};
    Edit(s, [&](crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, {entry}, 1500); });
  }
  void Withdraw(const vsync::ScopeID& s) {
    Edit(s, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_ASSIGN_OR_RETURN(notedoc::Withdrawal w,
                             notedoc::RemoveScopeNoteVia(doc, hex, "direct", 3000));
      return w.changed;
    });
  }
  // This person removed from `s` by its founder at `at` (the certificate is dated 1000).
  void RemoveMe(const vsync::ScopeID& s, int64_t at) {
    Edit(s, [&](crdt::Doc& doc) {
      return notedoc::RemoveMemberBy(doc, d.Me(s).id, host.id, at, host.key.priv.span());
    });
  }
  bool SetAside() {
    const std::vector<reconcile::Salvaged> all = d.vault->salvage().SalvagedNotes();
    return std::any_of(all.begin(), all.end(), [&](const reconcile::Salvaged& s) {
      return s.note == hex && s.why == kWithdrawn;
    });
  }
  bool Indexed() { return d.vault->notes().NotePath(note).has_value(); }
  std::string Root() { return d.vault->Root(); }
  bool FileThere() { return std::filesystem::exists(Root() + "/Trip.md"); }
  bool FileInSalvage() {
    return std::filesystem::exists(d.vault->salvage().SalvageDir() + "/" + hex + "/file");
  }
  void Sweep() { NoteSweep(*d.vault).SweepUnreachable(); }

  SharingDevice d;
  const HomeMember host = NewPerson();
  vsync::VaultID elsewhere{};
  const vsync::NoteID note;
  const std::string hex;
};

TEST_F(SweepTest, WhatStillReachesThisPersonStays) {
  // This vault's own note, withdrawn from the only scope: never another vault's to sweep.
  const vsync::ScopeID own = Hold();
  Carry(own, d.vault->VaultId());
  Withdraw(own);
  Sweep();
  EXPECT_FALSE(SetAside());
  EXPECT_TRUE(Indexed());

  // Another vault's note withdrawn from one scope and still carried by a second.
  const vsync::ScopeID first = Hold(), second = Hold();
  Carry(first, first);
  Carry(second, first);
  Withdraw(first);
  Sweep();
  EXPECT_FALSE(SetAside());
  EXPECT_TRUE(Indexed());
  EXPECT_TRUE(NoteSweep(*d.vault).ForeignNotesHeld().contains(note));
  EXPECT_TRUE(NoteSweep(*d.vault).NotesStillReachable()->contains(note));
}

TEST_F(SweepTest, RemovedFromTheOnlyCarrierTheNoteIsSetAsideWithItsFile) {
  ASSERT_TRUE(d.vault->plain_files().SetPlainFiles(true).ok());
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  ASSERT_TRUE(FileThere());
  // An edit on disk that was never taken in.
  { std::ofstream(Root() + "/Trip.md") << "# Trip\nTyped just now\n"; }
  RemoveMe(s, 2000);
  Sweep();
  EXPECT_TRUE(SetAside());
  EXPECT_FALSE(Indexed());
  EXPECT_FALSE(FileThere());
  ASSERT_TRUE(FileInSalvage());
  const std::string dir = d.vault->salvage().SalvageDir() + "/" + hex;
  auto kept =
      reconcile::Inside(*d.vault).context().seal->Read(dir + "/file", "salvage/" + hex + "/file");
  ASSERT_TRUE(kept.ok()) << kept.error().Text();
  EXPECT_EQ(*kept, "# Trip\nTyped just now\n");
  EXPECT_TRUE(reconcile::ScopeStore::Of(*d.vault).ChunkKeysOf(note)->empty());
  // Nothing is left to sweep twice.
  EXPECT_TRUE(NoteSweep(*d.vault).ForeignNotesHeld().empty());

  // Taking the history back leaves the text typed on disk where it was kept, still listed.
  ASSERT_TRUE(d.vault->salvage().RecoverSalvaged(hex).ok());
  EXPECT_FALSE(reconcile::ScopeStore::Of(*d.vault).ChunkKeysOf(note)->empty());
  kept =
      reconcile::Inside(*d.vault).context().seal->Read(dir + "/file", "salvage/" + hex + "/file");
  ASSERT_TRUE(kept.ok()) << kept.error().Text();
  EXPECT_EQ(*kept, "# Trip\nTyped just now\n");
  EXPECT_TRUE(SetAside());

  // Withdrawn again with a file this device placed anew: the text typed on disk stays kept, the
  // later file goes beside it.
  ASSERT_TRUE(d.vault->incoming().ApplyChanged({note}).ok());
  ASSERT_TRUE(FileThere());
  Sweep();
  EXPECT_FALSE(FileThere());
  kept =
      reconcile::Inside(*d.vault).context().seal->Read(dir + "/file", "salvage/" + hex + "/file");
  ASSERT_TRUE(kept.ok()) << kept.error().Text();
  EXPECT_EQ(*kept, "# Trip\nTyped just now\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/file-2"));
}

TEST_F(SweepTest, ARemovalAtTheVeryTimeOfAdmissionCountsAsRemoved) {
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  RemoveMe(s, 1000);
  Sweep();
  EXPECT_TRUE(SetAside());
}

TEST_F(SweepTest, AMissingFileIsNoObstacle) {
  ASSERT_TRUE(d.vault->plain_files().SetPlainFiles(true).ok());
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  std::filesystem::remove(Root() + "/Trip.md");
  Withdraw(s);  // its refresh sweeps

  EXPECT_TRUE(SetAside());
  EXPECT_FALSE(Indexed());
  EXPECT_FALSE(FileInSalvage());
}

TEST_F(SweepTest, WithoutPlainFilesAFileThisDeviceNeverWroteStays) {
  ASSERT_TRUE(d.vault->plain_files().SetPlainFiles(false).ok());
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  { std::ofstream(Root() + "/Trip.md") << "# Trip\nsomebody else's\n"; }
  reconcile::Inside(*d.vault).expected().Forget("Trip.md");
  Withdraw(s);
  Sweep();
  EXPECT_TRUE(SetAside());
  EXPECT_FALSE(Indexed());
  EXPECT_TRUE(FileThere());
  EXPECT_FALSE(FileInSalvage());
}

TEST_F(SweepTest, ANoteWithNoStoredChunksIsNotSwept) {
  const vsync::ScopeID s = Hold();
  vsync::NoteID absent{};
  absent[0] = 0xab;
  Carry(s, s, absent);
  RemoveMe(s, 2000);
  EXPECT_FALSE(NoteSweep(*d.vault).ForeignNotesHeld().contains(absent));
  EXPECT_TRUE(d.vault->salvage().SalvagedNotes().empty());
}

TEST_F(SweepTest, OneUnreadableScopeSweepsNothing) {
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  // Another held scope whose membership document the store cannot read.
  const vsync::ScopeID blind = Hold();
  const std::string folder = Root() + "/.tavry/sync/docs/" +
                             vsync::NoteHex(membership::ManifestOf(d.vault->VaultId(), blind));
  d.Close();
  std::filesystem::remove_all(folder);
  std::filesystem::create_symlink(folder, folder);  // a loop: every read fails
  d.Open();
  ASSERT_FALSE(d.vault->records().PeekScopeManifest(blind).ok());
  RemoveMe(s, 2000);
  Sweep();
  EXPECT_FALSE(SetAside());
  EXPECT_TRUE(Indexed());
  // Everything held counts as reachable meanwhile.
  EXPECT_TRUE(NoteSweep(*d.vault).NotesStillReachable()->contains(note));
}

// A writer of the scope signs this person's removal and cutoff as themself and the edit reaches
// this device: neither counts, so nothing is swept and no cutoff holds this person's changes.
TEST_F(SweepTest, AForgedRemovalAndCutoffOfThisPersonAreIgnored) {
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  const HomeMember forger = NewPerson();
  d.CertifyInScope(s, host, forger, "writer");
  const std::string me = d.Me(s).id;
  Edit(s, [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(bool cut, notedoc::SetCutoffBy(doc, me, {{hex, std::string(64, 'a')}},
                                                          forger.id, forger.key.priv.span()));
    TAVRY_ASSIGN_OR_RETURN(
        bool removed, notedoc::RemoveMemberBy(doc, me, forger.id, 2000, forger.key.priv.span()));
    return cut || removed;
  });
  const auto doc = d.vault->records().PeekScopeManifest(s).value();
  ASSERT_EQ(notedoc::RawMembers(*doc).at(me).removed_by, forger.id) << "written, not counted";
  EXPECT_TRUE(notedoc::Members(*doc).at(me).Active());
  EXPECT_FALSE(notedoc::Cutoffs(*doc).contains(me));
  Sweep();
  EXPECT_FALSE(SetAside());
  EXPECT_TRUE(Indexed());
}

TEST_F(SweepTest, TheRefreshSweepsLast) {
  const vsync::ScopeID s = Hold();
  Carry(s, s);
  RemoveMe(s, 2000);  // the edit's own refresh sweeps
  EXPECT_TRUE(SetAside());
  EXPECT_EQ(d.steps->Calls().back(), "sweep");
}

}  // namespace
}  // namespace tavry::sharing
