#include <gtest/gtest.h>

#include "canvas/element_test_util.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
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

  // Put back once: neither the next round nor the next start puts it back again.
  ASSERT_TRUE(c->incoming().ApplyChanged({a}).ok());
  c.reset();
  c = OpenSettled(dir);
  // The cut's signer is known again, as the membership publishes it in every run.
  Inside(*c).device_keys().Publish(peer.id, peer.key.pub);
  ASSERT_TRUE(c->incoming().ApplyChanged({a}).ok());
  EXPECT_EQ(BodyAt(*c, "a.md"), "first\ntyped here\nfrom the peer\n");
}

std::vector<uint8_t> Saved(std::string_view body) {
  return *notedoc::New(crdt::NewActorId(), body, "a.md", "")->Save();
}

// Long enough that each paragraph's edit is a hunk of its own, with context of its own.
// A document of this device's with no body in it.
std::vector<uint8_t> SavedWithoutBody() {
  crdt::Doc doc = crdt::Doc::New();
  doc.Put(crdt::kRootObjId, "title", crdt::NewStr("a"));
  doc.Commit("title", 0);
  return *doc.Save();
}

constexpr std::string_view kFirst = "The first paragraph stays as it was on every device here.\n\n";
constexpr std::string_view kSecond = "A second paragraph the other device rewrote whole.\n";

struct RestoreCase {
  const char* name;
  std::optional<vsync::CutRestore> restore;
  std::string after;  // the body; the note held kFirst + "Rewritten.\n" before
  int unplaced;       // -1: no "[sync]" line at all
};

TEST(AfterCut, PutsBackOnlyWhatThisDeviceWroteItself) {
  const std::string now = std::string(kFirst) + "Rewritten.\n";
  const std::string base = std::string(kFirst) + std::string(kSecond);
  const std::string had = "Mine. " + base + "Also mine.\n";
  auto board = notedoc::NewWhiteboard(crdt::NewActorId(),
                                      {canvas::MakeElement("a", "rect", "i", {{"p", "1,1"}})},
                                      "a.svg", false, {}, "");
  ASSERT_TRUE(board.ok());
  const RestoreCase cases[] = {
      {"no restore record", std::nullopt, now, -1},
      {"nothing this device had", vsync::CutRestore{{}, Saved(base)}, now, -1},
      {"never edited here beyond the shared base", vsync::CutRestore{Saved(base), Saved(base)}, now,
       -1},
      {"a whiteboard", vsync::CutRestore{*board->Save(), Saved(base)}, now, -1},
      {"an own body that does not read", vsync::CutRestore{SavedWithoutBody(), {}}, now, -1},
      {"the placed edit put back, the other counted", vsync::CutRestore{Saved(had), Saved(base)},
       "Mine. " + now, 1},
  };
  for (const RestoreCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TestDir dir;
    auto c = OpenSettled(dir);
    ASSERT_TRUE(c->edits().CreateNote("a.md", now).ok());
    const vsync::NoteID a = *Inside(*c).index().IDForPath("a.md");
    LogCapture log;
    auto put = c->incoming().RestoreAfterCut(tc.restore, a);
    ASSERT_TRUE(put.ok()) << put.error().Text();
    EXPECT_EQ(BodyAt(*c, "a.md"), tc.after);
    const std::string short_id = vsync::ShortHex(a);
    if (tc.unplaced < 0) {
      EXPECT_EQ(log.Text().find("[sync]"), std::string::npos) << log.Text();
    } else {
      EXPECT_NE(log.Text().find("[sync] note " + short_id + ": " + std::to_string(tc.unplaced) +
                                " edit(s) of this device's own could not be placed over the "
                                "cut; the history they were made in is in salvage"),
                std::string::npos)
          << log.Text();
      EXPECT_NE(log.Text().find("[sync] note " + short_id +
                                ": what this device had written was put back over the cut"),
                std::string::npos)
          << log.Text();
    }
  }
}

}  // namespace
}  // namespace tavry::reconcile
