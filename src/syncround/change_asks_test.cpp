// A change the node keeps a damaged copy of, taken whole from a live peer that holds it.
#include "syncround/change_asks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/crypto.h"
#include "base/fs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "syncround/devices_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::BodyAt;
using reconcile::Inside;
using testing::Device;
using testing::Devices;
using testing::Eventually;

constexpr char kPath[] = "heal.md";

// The node's file of the chunk under `hash`, wherever its bucket keeps it; empty when none.
std::string NodeFileOf(const std::string& data, const vsync::Hash32& hash) {
  const std::string name = base::Hex(hash);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (entry.path().filename() == name) return entry.path().string();
  }
  return "";
}

// The one head of the note on the device after its last commit.
vsync::Hash32 HeadOf(Device& d, const vsync::NoteID& note) {
  base::Result<vsync::Heads> heads = Inside(*d.vault).docs().HeadsOf(note);
  EXPECT_TRUE(heads.ok() && heads->size() == 1);
  return heads.ok() && !heads->empty() ? heads->front() : vsync::Hash32{};
}

// A wrote three changes and went away; the node then kept the bytes of the first under the key
// of the second. B refuses that copy, round after round, and its note lacks all from the second
// on, until A is back on a session.
class DamagedAtTheNode : public Devices {
 protected:
  void SetUp() override {
    Make(2);
    const vsync::DeviceID a = dev(0).id();
    const auto a_key = *Inside(*dev(0).vault).device_keys().SigningKey(a);
    dev(1).vault.reset();

    ASSERT_TRUE(dev(0).vault->edits().CreateNote(kPath, "one\n").ok());
    note_ = *Inside(*dev(0).vault).index().IDForPath(kPath);
    const vsync::Hash32 first = HeadOf(dev(0), note_);
    ASSERT_TRUE(dev(0).vault->edits().SetNoteBody(kPath, "one\ntwo\n").ok());
    second_ = HeadOf(dev(0), note_);
    ASSERT_TRUE(dev(0).vault->edits().SetNoteBody(kPath, "one\ntwo\nthree\n").ok());
    ASSERT_TRUE(Round(0).ok());
    dev(0).vault.reset();

    const std::string data = pki_.dir + "/data";
    const std::string first_file = NodeFileOf(data, first);
    second_file_ = NodeFileOf(data, second_);
    ASSERT_FALSE(first_file.empty());
    ASSERT_FALSE(second_file_.empty());
    auto swapped = base::ReadFile(first_file);
    ASSERT_TRUE(swapped.ok());
    std::ofstream(second_file_, std::ios::binary | std::ios::trunc) << *swapped;

    OpenDevice(dev(1));
    Inside(*dev(1).vault).device_keys().Publish(a, a_key);
    vsync::DocStore& docs = Inside(*dev(1).vault).docs();
    ASSERT_TRUE(Eventually([&] {
      return Round(1).ok() && BodyAt(*dev(1).vault, kPath) == "one\n" &&
             !docs.ingest().RefusedChunks().empty();
    }));
    // Asking the node again brings the same copy.
    ASSERT_TRUE(Round(1).ok());
    EXPECT_EQ(BodyAt(*dev(1).vault, kPath), "one\n");
  }

  // A comes back; B holds the note whole once `whole` holds of its text, and A sent the node the
  // second change again, over its bad copy.
  void ExpectHealedOnceABack(const std::function<bool(const std::string&)>& whole) {
    OpenDevice(dev(0));
    TrustAll();
    EXPECT_TRUE(Eventually([&] { return whole(BodyAt(*dev(1).vault, kPath)); }))
        << BodyAt(*dev(1).vault, kPath);
    EXPECT_TRUE(dev(1).vault->sync().session_store().NotesShortOfChanges().empty());
    auto stored = Inside(*dev(0).vault).docs().ChunkBytes({note_, second_});
    ASSERT_TRUE(stored.ok());
    const std::string honest(stored->begin(), stored->end());
    EXPECT_TRUE(Eventually([&] {
      base::Result<std::string> kept = base::ReadFile(second_file_);
      return kept.ok() && *kept == honest;
    }));
  }

  vsync::NoteID note_{};
  vsync::Hash32 second_{};
  std::string second_file_;
};

TEST_F(DamagedAtTheNode, TheNoteIsTakenWholeFromItsAuthorOnceItIsBack) {
  ExpectHealedOnceABack([](const std::string& text) { return text == "one\ntwo\nthree\n"; });
}

// What B wrote on the part it held is kept beside what A gives.
TEST_F(DamagedAtTheNode, WhatTheMemberWroteMeanwhileStays) {
  ASSERT_TRUE(dev(1).vault->edits().SetNoteBody(kPath, "one\nmine\n").ok());
  ExpectHealedOnceABack([](const std::string& text) {
    for (const char* line : {"one\n", "two\n", "three\n", "mine\n"}) {
      if (text.find(line) == std::string::npos) return false;
    }
    return true;
  });
}

// A peer hears only of what its session's scope may see: asked on a scope that carries nothing
// of the vault, the holder gives nothing; on the home scope it gives the note.
TEST_F(Devices, AnAskIsAnsweredOnlyWithNotesTheAskersScopeMaySee) {
  Make(1);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote(kPath, "kept\n").ok());
  const vsync::NoteID note = *Inside(*dev(0).vault).index().IDForPath(kPath);
  CarriedNote ask;
  std::copy(note.begin(), note.end(), ask.note.begin());
  base::Result<std::string> payload = EncodeCarried({ask});
  ASSERT_TRUE(payload.ok());

  ChangeAsks& asks = dev(0).round().asks();
  vsync::ScopeID elsewhere{};
  elsewhere.fill(7);
  base::Result<std::string> none = asks.Answer(elsewhere, *payload);
  ASSERT_TRUE(none.ok()) << none.error().Text();
  EXPECT_TRUE(DecodeCarried(*none)->empty());

  base::Result<std::string> home = asks.Answer(dev(0).vault->VaultId(), *payload);
  ASSERT_TRUE(home.ok()) << home.error().Text();
  base::Result<std::vector<CarriedNote>> given = DecodeCarried(*home);
  ASSERT_TRUE(given.ok() && given->size() == 1);
  EXPECT_EQ(given->front().note, ask.note);
  EXPECT_FALSE(given->front().chunks.empty());
  EXPECT_EQ(given->front().chunks.size(), given->front().keys.size());

  EXPECT_FALSE(asks.Answer(elsewhere, "not an ask").ok());
}

}  // namespace
}  // namespace tavry::syncround
