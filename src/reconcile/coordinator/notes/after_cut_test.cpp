#include <gtest/gtest.h>

#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "notedoc/remint.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vident/identity.h"
#include "vsync/docstore/cut_test_util.h"

namespace tavry::reconcile {
namespace {

// Another device of the vault, its key published here, that cuts a note's history.
struct Peer {
  vsync::DeviceID id = vsync::DeviceID{9, 9, 9};
  vident::DeviceKey key = *vident::NewDeviceKey();

  // The cut this device makes of `copy` after writing `body` into it.
  vsync::testing::ArrivedCut Cut(Coordinator& c, crdt::Doc copy, std::string_view body,
                                 const vsync::NoteID& note) const {
    EXPECT_TRUE(notedoc::Absorb(copy, body).ok());
    crdt::Doc fresh = *notedoc::Remint(crdt::NewActorId(), copy);
    vsync::Attribution who{id, vsync::UserID16{9}, {}, false, {}};
    return vsync::testing::CutChunk(
        copy, std::move(fresh), who,
        [&](base::ByteSpan m) { return base::Ed25519Sign(key.priv.span(), m); },
        Inside(c).docs().ring().Sealer(), note);
  }
};

TEST(AfterCut, WhatThisDeviceWroteBehindAnotherDevicesCutIsPutBackOnTop) {
  TestDir dir;
  PlainFilesOn(dir);
  auto c = OpenSettled(dir);
  ASSERT_TRUE(c->edits().CreateNote("a.md", "first\n").ok());
  const vsync::NoteID a = *Inside(*c).index().IDForPath("a.md");
  Peer peer;
  Inside(*c).device_keys().Publish(peer.id, peer.key.pub);
  // The peer saw the note as created; what is typed here afterwards it never got.
  crdt::Doc copy = Inside(*c).docs().Load(a)->ForkWithActorId(crdt::NewActorId());
  ASSERT_TRUE(c->edits().SetNoteBody("a.md", "first\ntyped here\n").ok());

  auto cut = peer.Cut(*c, std::move(copy), "first\nfrom the peer\n", a);
  ASSERT_TRUE(Inside(*c).docs().ingest().Ingest(cut.chunk, cut.key).ok());
  ASSERT_TRUE(c->incoming().ApplyChanged(Inside(*c).docs().landed().Landed()).ok());

  EXPECT_TRUE(Inside(*c).docs().snapshots().SnapshotIsCut(a));
  EXPECT_EQ(BodyAt(*c, "a.md"), "first\ntyped here\nfrom the peer\n");
  EXPECT_NE(Disk(dir, "a.md").find("first\ntyped here\nfrom the peer\n"), std::string::npos);
  // The history behind the cut is in the note's salvage folder, with its record.
  std::vector<Salvaged> aside = c->salvage().SalvagedNotes();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].note, vsync::NoteHex(a));
  EXPECT_EQ(aside[0].why, "history cut on another device");
  EXPECT_EQ(aside[0].path, "a.md");
  EXPECT_GT(aside[0].bytes, 0);

  // Put back once: neither the next round nor the next start puts it back again.
  ASSERT_TRUE(c->incoming().ApplyChanged({a}).ok());
  c.reset();
  c = OpenSettled(dir);
  ASSERT_TRUE(c->incoming().ApplyChanged({a}).ok());
  EXPECT_EQ(BodyAt(*c, "a.md"), "first\ntyped here\nfrom the peer\n");
}

}  // namespace
}  // namespace tavry::reconcile
