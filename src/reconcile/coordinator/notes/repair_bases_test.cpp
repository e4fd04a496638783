/*
 * Runs the doctor's repair steps for single notes on a real vault and checks what they return, log
 * and leave in the stores. A lambda stands in for the cut request, so a test decides whether a cut
 * is made, owed or refused, and starting points go to a recording home membership. Failure texts
 * are compared word for word and therefore depend on the interface language, which one test
 * switches and sets back.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "base/crypto.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {
namespace {

// The home membership as the steps see it: every starting point recorded, or each refused.
struct RecordedBases : HomeBases {
  // While set, every call fails with this error and records nothing.
  std::optional<base::Error> refuse;
  std::vector<std::tuple<vsync::NoteID, vsync::Hash32, vsync::Heads>> recorded;
  base::Result<void> ResetHomeBase(const vsync::NoteID& note, const vsync::Hash32& base,
                                   const vsync::Heads& heads) override {
    if (refuse) return *refuse;
    recorded.emplace_back(note, base, heads);
    return base::Ok();
  }
};

// Members are initialised in order: the folder, the coordinator opened in it, then the recorder.
// The constructor installs the recorder before a test can create a note.
struct Vault {
  TestDir dir;
  std::unique_ptr<Coordinator> c = OpenSettled(dir);
  std::shared_ptr<RecordedBases> bases = std::make_shared<RecordedBases>();
  Vault() { c->history().SetHomeBases(bases); }

  vsync::NoteID Note(const std::string& rel, const std::string& body) {
    EXPECT_TRUE(c->edits().CreateNote(rel, body).ok());
    return *Inside(*c).index().IDForPath(rel);
  }
  RepairSteps steps() { return c->history().repairs(); }
};

TEST(RepairSteps, EmptyListsOfTheNoteStepsDoNothing) {
  Vault v;
  int asked = 0;
  auto ask = [&](std::string_view, const vsync::NoteID&) -> base::Result<bool> {
    ++asked;
    return true;
  };
  // Capturing starts after the vault has opened, so only lines logged by the steps are searched.
  LogCapture log;
  EXPECT_TRUE(v.steps().RepairUnread({}).empty());
  EXPECT_TRUE(v.steps().RepairHeavy({}, ask).empty());
  EXPECT_TRUE(v.steps().RepairUnbased({}).empty());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(log.Text().find("[doctor]"), std::string::npos) << log.Text();
  EXPECT_TRUE(v.bases->recorded.empty());
}

TEST(RepairSteps, ABeginningStoredAndNotReadIsTakenUpAgain) {
  Vault v;
  const vsync::NoteID a = v.Note("a.md", "kept\n");
  // Stores a base for a, the one that the log line below counts as taken up again.
  ASSERT_TRUE(v.c->history().BaseNote(a).ok());
  // A base that does not open: the note's beginning cannot be read again.
  const vsync::NoteID b = v.Note("b.md", "other\n");
  const vsync::ChunkKey key{b, base::Sha256Parts({base::Bytes("a base")})};
  auto sealed = Inside(*v.c).keyring().Seal(vsync::kKindSnapshot, base::Bytes("no base"), key);
  ASSERT_TRUE(sealed.ok());
  // One flipped bit is enough: the blob is found under its key but no longer opens.
  sealed->back() ^= 1;
  ASSERT_TRUE(Inside(*v.c).context().blobs->Put(key, *sealed).ok());

  LogCapture log;
  // Both notes go into one call, to show that b's failure does not undo or hide a's repair.
  auto failures = v.steps().RepairUnread({a, b});
  const std::string short_a = vsync::NoteHex(a).substr(0, 8);
  EXPECT_NE(log.Text().find("[doctor] note " + short_a +
                            ": its beginning was stored and not read; 1 base(s) taken up again, "
                            "it reads as \"a.md\""),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(BodyAt(*v.c, "a.md"), "kept\n");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, "");  // this step's failures name no path
  const std::string lead =
      "the beginning of note " + vsync::NoteHex(b).substr(0, 8) + " could not be read again: ";
  // rfind from position 0 tests for a prefix. What follows is the lower layer's own wording, so it
  // only has to be there.
  EXPECT_EQ(failures[0].detail.rfind(lead, 0), 0u) << failures[0].detail;
  EXPECT_GT(failures[0].detail.size(), lead.size());
}

TEST(RepairSteps, AHeavyHistoryIsCutAtOnceOrLeftOwedSilently) {
  struct Case {
    const char* name;
    std::optional<bool> made;  // nothing: the request fails
    std::vector<RepairFailure> failures;
    bool logged;
  };
  const Case cases[] = {
      {"cut at once", true, {}, true},
      {"owed until every device caught up", false, {}, false},
      {"the cut failed",
       std::nullopt,
       {{"a.md", "the history could not be begun again at its current state: no identity"}},
       false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh vault for each case, so the cut made in the first row cannot show up in the snapshot
    // check of the next.
    Vault v;
    const vsync::NoteID a = v.Note("a.md", "heavy\n");
    std::vector<std::string> reasons;
    auto ask = [&](std::string_view reason, const vsync::NoteID& note) -> base::Result<bool> {
      reasons.emplace_back(reason);
      if (!tc.made) return base::Error::New("no identity");
      // For true the history is really cut, as a real request would do; for false the note is left
      // alone and the step only hears that the cut is owed.
      if (*tc.made) TAVRY_RETURN_IF_ERROR(v.c->history().CutHistory(note));
      return *tc.made;
    };
    LogCapture log;
    EXPECT_EQ(v.steps().RepairHeavy({a}, ask), tc.failures);
    // One request for the note, with the reason that is stored with an owed cut.
    EXPECT_EQ(reasons, std::vector<std::string>{"heavy"});
    const std::string line = "[doctor] note " + vsync::NoteHex(a).substr(0, 8) +
                             ": its saved history had grown heavy; the history is cut at its "
                             "current state";
    EXPECT_EQ(log.Text().find(line) != std::string::npos, tc.logged) << log.Text();
    // An owed cut and a failed one both expect an uncut snapshot, hence the false for an empty
    // optional.
    EXPECT_EQ(Inside(*v.c).docs().snapshots().SnapshotIsCut(a), tc.made.value_or(false));
    // The text must survive all three outcomes; a cut drops history, not content.
    EXPECT_EQ(BodyAt(*v.c, "a.md"), "heavy\n");
  }
}

TEST(RepairSteps, AMissingStartingPointIsRecordedOrItsFailureExplained) {
  Vault v;
  const vsync::NoteID a = v.Note("a.md", "text\n");
  EXPECT_TRUE(v.steps().RepairUnbased({a}).empty());
  ASSERT_EQ(v.bases->recorded.size(), 1u);
  const auto& [note, hash, heads] = v.bases->recorded[0];
  EXPECT_EQ(note, a);
  // The starting point covers the note as it is now, so its heads are the note's current heads.
  EXPECT_EQ(heads, *v.c->history().NoteHeads(a));
  // The recorded hash is also the key of the blob, so a membership entry leads to a base that can
  // be fetched.
  auto stored = Inside(*v.c).context().blobs->Get({a, hash});  // the sealed base itself
  EXPECT_TRUE(stored.ok());

  // The same note is used again: RepairUnbased does not skip a note that already has a starting
  // point, so the refusal is reached.
  v.bases->refuse = base::Error::New("the membership is read-only");
  EXPECT_EQ(v.steps().RepairUnbased({a}),
            (std::vector<RepairFailure>{
                {"a.md",
                 "no starting point could be recorded for this note: the membership is "
                 "read-only"}}));
  // The detail is the interface language's.
  i18n::SetLang(i18n::Lang::kGerman);
  auto german = v.steps().RepairUnbased({a});
  // Set back before the comparison, since the language is shared by the whole process and other
  // tests expect English. Only the step's own sentence is translated; the inner error keeps its
  // words.
  i18n::SetLang(i18n::Lang::kEnglish);
  EXPECT_EQ(
      german,
      (std::vector<RepairFailure>{{"a.md",
                                   "für diese Notiz konnte kein Startpunkt verzeichnet werden: the "
                                   "membership is read-only"}}));
}

}  // namespace
}  // namespace tavry::reconcile
