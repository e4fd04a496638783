// What a note says, read by path in a real vault folder: from its stored projection while that is
// of the stored heads, else as the vault's plain-files mode allows; and a note whose chunks no key
// of this device opens.
#include <gtest/gtest.h>

#include "base/os_error.h"
#include "canvas/svg.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/lost_key_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// Head and body are kept apart because NoteBody answers with the body alone, while NoteText puts
// the head in front of it.
constexpr std::string_view kHead = "---\nstatus: open\n---\n";
constexpr std::string_view kFirst = "# Plan\n\nfirst\n";
constexpr std::string_view kSecond = "# Plan\n\nsecond\n";

// Which projection the note's slot holds at the moment of reading: the one from the second write,
// the one from the first, or none.
enum class Slot { kCurrent, kStale, kAbsent };

TEST(NoteTexts, ProjectionCurrentStaleOrAbsentWithPlainFilesOnAndOff) {
  const std::string text = std::string(kHead) + std::string(kSecond);
  struct Case {
    std::string name;
    bool plain_files;
    Slot slot;
    std::optional<std::string> body;  // NoteBody's answer
    bool loads;                       // whether the answer replays the document
  };
  const std::vector<Case> cases = {
      {"current, files on", true, Slot::kCurrent, std::string(kSecond), false},
      {"current, files off", false, Slot::kCurrent, std::string(kSecond), false},
      // With files the vault reads the file; an older projection is never taken for the note.
      {"stale, files on", true, Slot::kStale, std::nullopt, false},
      {"absent, files on", true, Slot::kAbsent, std::nullopt, false},
      // Without them nothing else holds the text, so the document answers.
      {"stale, files off", false, Slot::kStale, std::string(kSecond), true},
      {"absent, files off", false, Slot::kAbsent, std::string(kSecond), true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TestDir dir;
    if (tc.plain_files) PlainFilesOn(dir);
    auto c = OpenSettled(dir);
    ASSERT_TRUE(c->CreateNoteWithHead("Plan.md", kHead, kFirst).ok());
    const vsync::NoteID plan = *Inside(*c).index().IDForPath("Plan.md");
    // Copied before SetNoteBody runs, so these bytes carry the heads of the first write. Put back
    // later, they make a projection that is whole but behind the stored heads.
    std::vector<uint8_t> first_frame = Inside(*c).docs().slots().Projection(plan).value();
    ASSERT_TRUE(c->SetNoteBody("Plan.md", kSecond).ok());
    if (tc.slot == Slot::kStale) {
      ASSERT_TRUE(Inside(*c).docs().slots().PutProjection(first_frame, plan).ok());
    } else if (tc.slot == Slot::kAbsent) {
      ASSERT_TRUE(Inside(*c).docs().slots().DropProjection(plan).ok());
    }

    // The count is taken around NoteBody alone. NoteText comes afterwards because it may load the
    // document itself in the stale and absent cases, which would blur the comparison.
    const int64_t loads = Inside(*c).docs().Loads();
    EXPECT_EQ(c->notes().NoteBody("Plan.md"), tc.body);
    EXPECT_EQ(Inside(*c).docs().Loads() > loads, tc.loads);
    // NoteText falls back to the document whatever the plain-files mode, so the head and second
    // body are expected even where NoteBody gave nothing.
    EXPECT_EQ(c->notes().NoteText("Plan.md").value(), text);
    EXPECT_FALSE(c->notes().NoteSealedHere("Plan.md"));
    ASSERT_TRUE(c->Close().ok());
  }
}

TEST(NoteTexts, WhiteboardsAndPathsWithoutANote) {
  canvas::Element e{"a", "rect", "i", 0, {}};
  e.Set("p", "1,2");
  e.Set("s", "10,10");
  canvas::Doc header;
  header.title = "Map";
  // The note is created from this text and must give back the same bytes, so any reordering or
  // reformatting of the board on the way through shows up.
  const std::string board = canvas::Marshal({e}, header);
  TestDir dir;
  auto c = OpenSettled(dir);
  ASSERT_TRUE(c->CreateNote("Map.svg", board).ok());
  EXPECT_EQ(c->notes().NoteBody("Map.svg"), board);

  // For a path missing from the index, NoteBody and NoteSealedHere give plain empty answers;
  // NoteText is the one that returns a reason.
  EXPECT_EQ(c->notes().NoteBody("Nowhere.md"), std::nullopt);
  EXPECT_FALSE(c->notes().NoteSealedHere("Nowhere.md"));
  auto text = c->notes().NoteText("Nowhere.md");
  ASSERT_FALSE(text.ok());
  EXPECT_TRUE(base::Is(text.error(), base::ErrNotExist));
  // "Nowhere.md" is 10 characters and ": " is 2, so the first 12 hold the path prefix, and the
  // wording after it is left unchecked.
  EXPECT_EQ(text.error().Text().substr(0, 12), "Nowhere.md: ");
  ASSERT_TRUE(c->Close().ok());
}

TEST(NoteTexts, ANoteSealedUnderAKeyThisDeviceLacksReadsAsSealedNotEmpty) {
  // NoteBody gives nothing in both modes but by different ways: with files on it stops before
  // loading, with files off LoadReadable refuses the note.
  for (bool plain_files : {false, true}) {
    SCOPED_TRACE(plain_files ? "files on" : "files off");
    TestDir dir;
    if (plain_files) PlainFilesOn(dir);
    auto c = OpenSettled(dir);
    ASSERT_TRUE(c->CreateNote("Secret.md", "# Secret\n\nwords\n").ok());
    ASSERT_TRUE(c->CreateNote("Open.md", "# Open\n\n![[Secret]]\n").ok());
    const vsync::NoteID secret = *Inside(*c).index().IDForPath("Secret.md");
    // Done after the note is written, so its chunks are listed but none opens. SealedHere needs at
    // least one listed chunk; a note with none would not count as sealed.
    PutOutOfReach(Inside(*c).keyring(), secret);

    EXPECT_TRUE(c->notes().NoteSealedHere("Secret.md"));
    EXPECT_FALSE(c->notes().NoteSealedHere("Open.md"));
    EXPECT_EQ(c->notes().NoteBody("Secret.md"), std::nullopt);
    auto text = c->notes().NoteText("Secret.md");
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(base::Is(text.error(), ErrSealedHere));
    EXPECT_EQ(text.error().Text(),
              "Secret.md: reconcile: this note is sealed with a key this device does not hold");
    // The embed comes back as written: a readable note's text does not depend on whether the note
    // it embeds can be opened.
    EXPECT_EQ(c->notes().NoteText("Open.md").value(), "# Open\n\n![[Secret]]\n");
    ASSERT_TRUE(c->Close().ok());
  }
}

}  // namespace
}  // namespace tavry::reconcile
