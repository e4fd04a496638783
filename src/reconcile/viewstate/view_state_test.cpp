#include "reconcile/viewstate/view_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

constexpr vsync::NoteID kNote{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Writes through at once: no scheduler.
std::unique_ptr<FoldState> Plain(const TestDir& dir) {
  return FoldState::Load(dir.hidden(), nullptr, nullptr);
}

TEST(ViewState, SelectionEncodingAndPruning) {
  TestDir dir;
  auto s = Plain(dir);
  struct Case {
    int64_t anchor, head, want_anchor, want_head;
  };
  for (Case c : {Case{5, 5, 5, 5}, Case{7, 0, 0, 7}, Case{3, 9, 3, 9}}) {
    ASSERT_TRUE(s->SetCaret(kNote, c.anchor, c.head).ok());
    EXPECT_EQ(s->Caret(kNote), (std::pair{c.want_anchor, c.want_head})) << c.anchor << c.head;
  }
  ASSERT_TRUE(s->SetCaret(kNote, 0, 0).ok());
  ASSERT_TRUE(s->SetScroll(kNote, -40).ok());
  EXPECT_EQ(s->Scroll(kNote), 0);
  // Nothing left: the entry is gone, what was shown with it.
  ASSERT_TRUE(s->SetShown(kNote, "v1", "2026-12-19").ok());
  EXPECT_EQ(s->Shown(kNote), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(DecodeFoldFile(base::ReadFile(dir / ".tavry/viewcursors.json").value())->notes.size(),
            0u);
}

TEST(ViewState, SeenMarks) {
  TestDir dir;
  auto s = Plain(dir);
  int heard = 0;
  s->SetSeenHooks([&](const vsync::NoteID&, const std::string&, int64_t, int64_t) { ++heard; },
                  [&](const std::string&, int64_t) { ++heard; });
  ASSERT_TRUE(s->SetScroll(kNote, 10).ok());
  ASSERT_TRUE(s->SetShown(kNote, "v0", "day1").ok());
  ASSERT_TRUE(s->SetSeen(kNote, "h1", "heads", 100, 200).ok());
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(s->Shown(kNote), (std::pair<std::string, std::string>{}));
  ASSERT_TRUE(s->SetShown(kNote, "v1", "day2").ok());
  ASSERT_TRUE(s->SetSeen(kNote, "h1", "heads2", 150, 300).ok());  // same key: no hook
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(s->SeenThrough(kNote), 150);
  EXPECT_EQ(s->Shown(kNote).first, "");

  EXPECT_FALSE(s->AdoptSeen(kNote, "h2", 140, 400));  // older through
  EXPECT_FALSE(s->AdoptSeen(kNote, "h1", 999, 400));  // same key
  EXPECT_TRUE(s->AdoptSeen(kNote, "h3", 160, 500));
  EXPECT_EQ(s->Seen(kNote), (std::pair<std::string, int64_t>{"h3", 500}));
  EXPECT_EQ(s->SeenHeads(kNote), "");
  EXPECT_EQ(heard, 1);

  ASSERT_TRUE(s->SetFolderShown("f1", 70, "day").ok());
  ASSERT_TRUE(s->SetFolderSeen("f1", 80).ok());
  EXPECT_EQ(s->FolderSeen("f1"), (std::tuple<int64_t, int64_t, std::string>{80, 0, ""}));
  EXPECT_EQ(heard, 2);
  EXPECT_FALSE(s->AdoptFolderSeen("f1", 80));
  EXPECT_TRUE(s->AdoptFolderSeen("f1", 90));
}

TEST(ViewState, FilesThatCannotBeTakenIn) {
  TestDir dir;
  const std::string path = dir / ".tavry/viewcursors.json";
  // A note key that is not 32 hex digits is dropped; the rest is kept.
  ASSERT_TRUE(atomicfile::WriteFile(path,
                                    R"({"version":1,"notes":{"abc":{"scroll":4},
                                 "0102030405060708090a0b0c0d0e0f10":{"scroll":9}}})",
                                    0600)
                  .ok());
  auto s = Plain(dir);
  EXPECT_EQ(s->ScrollsByID(), (std::map<vsync::NoteID, int64_t>{{kNote, 9}}));

  // A sealed file this device cannot open is never replaced while the vault stays open.
  struct Refusing : localsettings::Sealer {
    base::Result<std::string> Read(const std::string&, std::string_view) override {
      return base::Error::New("statefile: malformed sealed state file");
    }
    base::Result<void> Reseal(const std::string&, std::string_view, mode_t) override {
      return base::Ok();
    }
    base::Result<void> Write(const std::string&, std::string_view, std::string_view,
                             mode_t) override {
      ADD_FAILURE() << "wrote over an unreadable view state";
      return base::Ok();
    }
  } refusing;
  auto locked = FoldState::Load(dir.hidden(), &refusing, nullptr);
  EXPECT_TRUE(locked->Unreadable());
  EXPECT_TRUE(locked->SetCaret(kNote, 1, 2).ok());
  EXPECT_TRUE(locked->SetFolderSeen("f", 1).ok());
  EXPECT_TRUE(locked->Flush().ok());
  EXPECT_EQ(locked->Writes(), 0u);

  // Text that is not the file: starts empty and is replaced on the first change.
  ASSERT_TRUE(atomicfile::WriteFile(
                  path, R"({"notes":{"0102030405060708090a0b0c0d0e0f10":{"scroll":"x"}}})", 0600)
                  .ok());
  auto fresh = Plain(dir);
  EXPECT_FALSE(fresh->Unreadable());
  EXPECT_EQ(fresh->Scroll(kNote), 0);
}

// The front end reports the caret on every keystroke.
TEST(ViewState, AThousandCaretReportsInASecondGiveAtMostTwoWrites) {
  TestDir dir;
  vsync::NoteID note = kNote;
  {
    auto c = Coordinator::Open(dir.root(), {});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    FoldState& views = (*c)->view_state().views();
    const uint64_t before = views.Writes();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(views.SetCaret(note, i, i).ok());
    // A loaded machine may take longer than the second: one more write for each one it took.
    const auto took = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_LE(views.Writes() - before, 2u + uint64_t(took / std::chrono::seconds(1)));
    // The last report, still pending when the vault closes, survives.
    ASSERT_TRUE(views.SetCaret(note, 1001, 1001).ok());
    ASSERT_TRUE((*c)->Close().ok());
  }
  auto again = Coordinator::Open(dir.root(), {});
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ((*again)->view_state().views().Caret(note), (std::pair<int64_t, int64_t>{1001, 1001}));
}

}  // namespace
}  // namespace tavry::reconcile
