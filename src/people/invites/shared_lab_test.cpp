// What others shared with you, in the rights lab: Ann shares a folder of her vault into Trip and
// invites Bea as a writer; a courier carries the scope's documents and notes between their
// stores.
#include <gtest/gtest.h>

#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/note.h"
#include "people/invites/scope_invitation.h"
#include "people/invites/share_lab_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/engine/live_doc.h"
#include "sharing/scope_folders.h"
#include "sharing/shared_note_ops.h"
#include "sharing/shared_with_me.h"
#include "vsync/ids/note_ids.h"
#include "vsync/pairing/pairing_test_util.h"

namespace tavry::membership {
namespace {

using sharing::SharingDevice;

// Every chunk of the documents `ids` that `to` lacks, written straight into `to`'s store, read
// there once `to` opens again. Past the receive path: devices of different people here do not
// pair their device keys, and what the receive path judges is not what these rows are about.
void Force(SharingDevice& from, SharingDevice& to, const std::vector<vsync::NoteID>& ids) {
  vsync::FSBlobStore& src = *reconcile::Inside(*from.vault).context().blobs;
  vsync::FSBlobStore& dst = *reconcile::Inside(*to.vault).context().blobs;
  for (const vsync::NoteID& id : ids) {
    base::Result<std::vector<vsync::ChunkKey>> keys = src.List(id);
    if (!keys.ok()) continue;
    for (const vsync::ChunkKey& key : *keys) {
      if (dst.Get(key).ok()) continue;
      EXPECT_TRUE(dst.Put(key, src.Get(key).value()).ok());
    }
  }
  to.Reopen();
}

// The same through `to`'s receive path, then taken up there; what was refused.
std::vector<std::string> Carry(SharingDevice& from, SharingDevice& to,
                               const std::vector<vsync::NoteID>& ids) {
  vsync::FSBlobStore& src = *reconcile::Inside(*from.vault).context().blobs;
  vsync::FSBlobStore& dst = *reconcile::Inside(*to.vault).context().blobs;
  std::vector<std::string> refused;
  for (const vsync::NoteID& id : ids) {
    base::Result<std::vector<vsync::ChunkKey>> keys = src.List(id);
    if (!keys.ok()) continue;
    for (const vsync::ChunkKey& key : *keys) {
      if (dst.Get(key).ok()) continue;
      auto took = reconcile::Inside(*to.vault).docs().ingest().Ingest(src.Get(key).value(), key);
      if (!took.ok()) refused.push_back(took.error().Text());
    }
  }
  EXPECT_TRUE(to.vault->incoming().ApplyChanged(ids).ok());
  return refused;
}

std::map<std::string, notedoc::TreeFolder> TreeAt(SharingDevice& d, const vsync::ScopeID& scope) {
  auto manifest = d.vault->records().PeekScopeManifest(scope);
  return manifest.ok() ? notedoc::ScopeTree(**manifest)
                       : std::map<std::string, notedoc::TreeFolder>{};
}

bool LiveAt(SharingDevice& d, const vsync::ScopeID& scope, const std::string& folder) {
  auto tree = TreeAt(d, scope);
  auto it = tree.find(folder);
  return it != tree.end() && it->second.live;
}

TEST(ShareLab, WhatBeaCreatesInAnnsSharedFolderAnnListsAndOpens) {
  ShareLab lab;
  lab.ann.Note("Projects/Readme.md", "# Readme\n");
  lab.ann.Note("Projects/Later/Old.md", "# Old\n");
  lab.ann.Note("Archive/Gone.md", "# Gone\n");
  sharing::ScopeFolders& folders = *sharing::ScopeFolders::Of(*lab.ann.vault);
  const std::string projects = lab.ann.vault->folders().FolderIDAt("Projects");
  const std::string later = lab.ann.vault->folders().FolderIDAt("Projects/Later");
  const std::string archive = lab.ann.vault->folders().FolderIDAt("Archive");
  ASSERT_TRUE(folders.ShareFolder("Projects", lab.trip).ok());
  ASSERT_TRUE(folders.ShareFolder("Archive", lab.trip).ok());
  ASSERT_TRUE(reconcile::Eventually([&] {
    folders.SettleScopeFolders();
    return LiveAt(lab.ann, lab.trip, later) && LiveAt(lab.ann, lab.trip, archive);
  }));
  // Archive stays in the tree, no longer live.
  ASSERT_TRUE(folders.UnshareFolder("Archive", lab.trip).ok());
  ASSERT_TRUE(reconcile::Eventually([&] {
    folders.SettleScopeFolders();
    return TreeAt(lab.ann, lab.trip).contains(archive) && !LiveAt(lab.ann, lab.trip, archive);
  }));

  auto [invited, joined] = vsync::testing::RunPair(
      [&](base::NetConn& c) {
        return InviteToScope(*lab.ann.vault, c, "code-1", "writer", "", lab.trip);
      },
      [&](base::NetConn& c) { return JoinScope(*lab.bea.vault, c, "code-1"); });
  ASSERT_TRUE(invited.ok()) << invited.error().Text();
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  const std::vector<vsync::NoteID> trip_docs = {vsync::ManifestID(lab.trip),
                                                vsync::ProfilesID(lab.trip)};
  Force(lab.ann, lab.bea, trip_docs);

  // Bea sees Ann's folders and makes a note in one.
  const sharing::SharedWithMe bea(*lab.bea.vault);
  std::map<std::string, sharing::SharedFolder> seen;
  for (const sharing::SharedFolder& f : bea.Folders()) seen[f.id] = f;
  ASSERT_TRUE(seen.contains(projects));
  EXPECT_EQ(seen[projects].role, "writer");
  EXPECT_EQ(seen[later].parent, projects);
  EXPECT_FALSE(seen.contains(archive));
  auto made = bea.CreateSharedNote(projects, "Plan", lab.trip);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  const vsync::NoteID plan = *made;

  Force(lab.bea, lab.ann, trip_docs);
  EXPECT_EQ(Carry(lab.bea, lab.ann, {plan}), std::vector<std::string>{});

  // Ann lists it by its tag over the scope's id, and opens it.
  const sharing::SharedWithMe ann(*lab.ann.vault);
  ASSERT_TRUE(reconcile::Eventually([&] {
    lab.ann.registry->RefreshScopes();
    base::Result<std::string> body = ann.SharedBody(plan);
    return body.ok() && *body == "# Plan\n\n";
  }));
  std::optional<sharing::SharedNote> listed;
  for (const sharing::SharedNote& n : ann.Notes()) {
    if (n.id == base::Hex(plan)) listed = n;
  }
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->scope, base::Hex(lab.trip));
  EXPECT_EQ(listed->title, "Plan");
  EXPECT_EQ(listed->folder, projects);
  auto opened = ann.OpenSharedDoc(plan);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->body, "# Plan\n\n");
  lab.ann.vault->live().CloseDoc(opened->handle);

  // On Ann's device the note lies in her own folder, a file of her vault: that is moved as her
  // own notes are, never through the entry point for notes held without a path.
  const base::Result<void> own = sharing::SharedNoteOps(*lab.ann.vault).MoveSharedNote(later, plan);
  ASSERT_FALSE(own.ok());
  EXPECT_TRUE(base::Is(own.error(), reconcile::ErrHeldWithoutPath)) << own.error().Text();

  // Bea holds it only as a document: she moves it into another live folder of the scope, and
  // the scope's record reaches Ann; a folder the tree holds retired refuses.
  const sharing::SharedNoteOps ops(*lab.bea.vault);
  const base::Result<void> moved = ops.MoveSharedNote(later, plan);
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  const base::Result<void> refused = ops.MoveSharedNote(archive, plan);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), sharing::ErrNotSharedFolder.Text());
  Force(lab.bea, lab.ann, trip_docs);
  EXPECT_EQ(notedoc::ScopeNotes(**lab.ann.vault->records().PeekScopeManifest(lab.trip))
                .at(base::Hex(plan))
                .folder,
            later);
}

}  // namespace
}  // namespace tavry::membership
