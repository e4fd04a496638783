/*
 * Cuts the history of single notes in a vault opened on a test directory and checks what survives:
 * the text of a plain note, the elements of a whiteboard, and the record left in the salvage
 * folder. Tests go through Inside to plant states that the public calls would not leave behind,
 * then call CutHistory or SalvageDirForCut directly. The sources of text have to disagree before
 * the cut, because CutHistory picks one of them at the moment it is called and the body read
 * afterwards shows which one won.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/fs.h"
#include "canvas/svg.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {
namespace {

// What TextToKeep meets when the cut begins. With kOpenEmptied it stops at the editor's text; the
// other two both make it pass over the projection, leaving the plain file if there is one and
// otherwise no text at all.
enum class Before { kOpenEmptied, kEmptyProjection, kUnreadableProjection };

struct KeepCase {
  const char* name;
  bool plain_files;
  Before before;
  // The body expected after the cut. "stored\n" stands for the cases where TextToKeep finds
  // nothing, so CutHistory passes an empty edit and the document's own text stays.
  const char* kept;
};

// The note was stored as "stored\n"; its file on disk (when plain files are kept) was changed
// to "from the file\n" without the vault hearing of it.
TEST(HistoryCut, KeepsTheTextTheUserLastSaw) {
  // Traced for the fourth case: no editor is open, the projection reads but its body is empty,
  // plain files are on and a.md has a path, so the file is read and "stored\n" becomes "from the
  // file\n".
  const KeepCase cases[] = {
      {"an editor's empty text beats the file", true, Before::kOpenEmptied, ""},
      {"an editor's empty text, no plain files", false, Before::kOpenEmptied, ""},
      {"an empty projection keeps the stored state", false, Before::kEmptyProjection, "stored\n"},
      {"an empty projection gives way to the file", true, Before::kEmptyProjection,
       "from the file\n"},
      {"an unreadable projection keeps the stored state", false, Before::kUnreadableProjection,
       "stored\n"},
  };
  for (const KeepCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TestDir dir;
    if (tc.plain_files) PlainFilesOn(dir);
    auto c = OpenSettled(dir);
    ASSERT_TRUE(c->edits().CreateNote("a.md", "stored\n").ok());
    const vsync::NoteID a = *Inside(*c).index().IDForPath("a.md");
    vsync::DocStore& docs = Inside(*c).docs();
    switch (tc.before) {
      case Before::kOpenEmptied: {
        auto opened = c->live().OpenDoc("a.md");
        ASSERT_TRUE(opened.ok()) << opened.error().Text();
        // The document stays open, so LiveBody gives a present but empty string. TextToKeep tests
        // for presence, not for length, and returns it before it looks at the projection or the
        // file.
        ASSERT_TRUE(c->live().PushEdit(opened->handle, opened->version, "").ok());
        break;
      }
      case Before::kEmptyProjection: {
        // The note's current record is reused and only the body is empty, so the frame still
        // decodes and it is the check for an empty body that rejects it, not a failed read.
        Projection empty{*Inside(*c).states().Get(a), "", std::nullopt};
        auto frame = EncodeProjection(empty);
        ASSERT_TRUE(frame.ok());
        ASSERT_TRUE(docs.slots().PutProjection(base::Bytes(*frame), a).ok());
        break;
      }
      case Before::kUnreadableProjection:
        ASSERT_TRUE(docs.slots().PutProjection(base::Bytes("not a frame"), a).ok());
        break;
    }
    // Saved after the switch, so that nothing written out by the steps above can replace it before
    // the cut reads it.
    if (tc.plain_files) Save(dir, "a.md", "from the file\n");

    auto cut = c->history().CutHistory(a);
    ASSERT_TRUE(cut.ok()) << cut.error().Text();
    // Checked apart from the body: where "stored\n" is expected, the body would look right even if
    // no cut had happened.
    EXPECT_TRUE(docs.snapshots().SnapshotIsCut(a));
    EXPECT_EQ(BodyAt(*c, "a.md"), tc.kept);
  }
}

// The bad file does reach CutHistory as candidate text, since a projection holding a board is
// passed over and plain files are on. The edit returns once it sees a whiteboard, before
// AbsorbFrom, so that text must not enter the document.
TEST(HistoryCut, AWhiteboardKeepsItsElementsWhateverItsFileSays) {
  TestDir dir;
  PlainFilesOn(dir);
  canvas::Doc titled;
  titled.title = "B";
  Save(dir, "B.svg",
       canvas::Marshal({canvas::Element{"r", "rect", "i", 0, {{"p", "1,1"}}}}, titled));
  auto c = OpenSettled(dir);
  const vsync::NoteID b = *Inside(*c).index().IDForPath("B.svg");
  Save(dir, "B.svg", "not a board at all\n");
  auto body_before = notedoc::Body(*Inside(*c).docs().Load(b));

  auto cut = c->history().CutHistory(b);
  ASSERT_TRUE(cut.ok()) << cut.error().Text();
  EXPECT_TRUE(Inside(*c).docs().snapshots().SnapshotIsCut(b));
  auto board = c->notes().NoteBoard("B.svg");
  ASSERT_TRUE(board.ok()) << board.error().Text();
  ASSERT_EQ(board->elements.size(), 1u);
  EXPECT_EQ(board->elements[0].id, "r");
  EXPECT_EQ(board->elements[0].kind, "rect");
  auto body_after = notedoc::Body(*Inside(*c).docs().Load(b));
  // Body may give an error for a board, so the outcomes are compared first and the texts only when
  // there is one.
  ASSERT_EQ(body_after.ok(), body_before.ok());
  if (body_before.ok()) {
    EXPECT_EQ(*body_after, *body_before);
  }
}

TEST(HistoryCut, RecordsTheCutInTheSalvageFolderAndKeepsTheRecord) {
  TestDir dir;
  auto c = OpenSettled(dir);
  ASSERT_TRUE(c->edits().CreateNote("Plan.md", "# Plan\n\nfirst\n").ok());
  ASSERT_TRUE(c->edits().SetNoteBody("Plan.md", "# Plan\n\nsecond\n").ok());
  const vsync::NoteID plan = *Inside(*c).index().IDForPath("Plan.md");
  ASSERT_TRUE(c->history().CutHistory(plan).ok());

  const std::string folder = c->salvage().SalvageDir() + "/" + vsync::NoteHex(plan);
  const std::string record = folder + "/note.json";
  StateSeal& seal = *Inside(*c).context().seal;
  auto text = seal.Read(record, "salvage/note.json");
  ASSERT_TRUE(text.ok()) << text.error().Text();
  const auto j = nlohmann::json::parse(*text);
  const int64_t bytes = j.at("bytes").get<int64_t>();
  EXPECT_GT(bytes, 0);  // the history set aside
  // The folder also holds note.json itself, which is written after the cut, so the total may
  // exceed the recorded figure.
  EXPECT_LE(bytes, BytesUnder(folder));
  // The whole text is compared, which fixes key order and indentation too. Only the time and the
  // size vary between runs, so they are taken from the parsed record.
  EXPECT_EQ(*text, fmt::format("{{\n  \"note\": \"{}\",\n  \"why\": \"history cut\",\n"
                               "  \"path\": \"Plan.md\",\n  \"title\": \"Plan\",\n"
                               "  \"at\": {},\n  \"bytes\": {}\n}}",
                               vsync::NoteHex(plan), j.at("at").get<int64_t>(), bytes));
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The store's hook for the same note later finds the folder recorded already.
  const std::string raw = *base::ReadFile(record);
  EXPECT_EQ(c->salvage().SalvageDirForCut(plan), folder);
  // Equal raw bytes show that the second call wrote nothing: a rewrite would have replaced the
  // reason "history cut" with the one for a cut made elsewhere.
  EXPECT_EQ(*base::ReadFile(record), raw);
}

TEST(HistoryCut, TheHookRecordsACutFromElsewhereOnceAndNeverFails) {
  TestDir dir;
  auto c = OpenSettled(dir);
  // An id the vault has no note for, hence the empty path and the 0 bytes in the record below.
  const vsync::NoteID note{7, 7, 7};
  const std::string folder = c->salvage().SalvageDirForCut(note);
  EXPECT_EQ(folder, c->salvage().SalvageDir() + "/" + vsync::NoteHex(note));
  auto listed = c->salvage().SalvagedNotes();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].why, "history cut on another device");
  EXPECT_EQ(listed[0].bytes, 0);
  EXPECT_TRUE(listed[0].path.empty());

  // A salvage area that cannot be made still gives the folder's path.
  ASSERT_TRUE(base::RemoveAll(c->salvage().SalvageDir()).ok());
  Save(dir, ".tavry/salvage", "a file where the folder belongs");
  EXPECT_EQ(c->salvage().SalvageDirForCut(note), folder);
}

}  // namespace
}  // namespace tavry::reconcile
