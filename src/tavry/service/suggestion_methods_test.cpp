// Suggestions through the method table over a real vault folder: proposing and accepting some
// hunks, a suggestion whose passage changed, the refusals that come back as result records,
// drafts, previews and a batch.
#include <gtest/gtest.h>

#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

// The two texts differ in the first word of each of three paragraphs, so proposing the second over
// the first gives three separate hunks, numbered 0 to 2.
constexpr char kThree[] = "# Plan\n\nalpha one\n\nbeta two\n\ngamma three\n";
constexpr char kAllThree[] = "# Plan\n\nALPHA one\n\nBETA two\n\nGAMMA three\n";

// Each test starts with a fresh Plan.md open in one editor; h_ is that editor's handle, which most
// suggestion calls take first.
class SuggestionMethodsTest : public MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", kThree}}));
    doc_ = Ok("OpenDoc", {"Plan.md"});
    h_ = doc_["handle"];
  }
  std::string Propose(const std::string& text, const std::string& summary = "caps") {
    Json r = Ok("ProposeEdit", {h_, Version(), text, summary});
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(r["id"].get<std::string>().size(), 16u) << r.dump();
    return r["id"];
  }
  // Asks for the version at the time of the call. The one in doc_ dates from opening and falls
  // behind once the text changes.
  std::string Version() { return Ok("NoteThreads", {h_})["version"]; }
  // The record of a refusal. Stale and lost records have no "refused" key, so the tests below
  // write those out.
  Json Result(const std::string& refused) {
    return {{"id", ""}, {"stale", false}, {"lost", false}, {"refused", refused}};
  }

  Json doc_;
  std::string h_;
};

TEST_F(SuggestionMethodsTest, AcceptingHunksOneAndThreeAppliesExactlyThose) {
  const std::string id = Propose(kAllThree);
  Json threads = Ok("NoteThreads", {h_})["threads"];
  ASSERT_EQ(threads.size(), 1u);
  const Json& s = threads[0]["suggestion"];
  ASSERT_EQ(s["hunks"].size(), 3u) << s.dump();
  EXPECT_EQ(s["hunks"][1]["del"], "beta");
  EXPECT_EQ(s["hunks"][1]["ins"], "BETA");
  EXPECT_TRUE(s["mayAccept"].get<bool>());
  EXPECT_EQ(s["summary"], "caps");

  // Hunks are numbered from 0, so {0, 2} is the first and third: "alpha" and "gamma" change while
  // "beta" stays.
  EXPECT_EQ(Ok("AcceptSuggestion", {h_, id, {0, 2}})["id"], id);
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nALPHA one\n\nbeta two\n\nGAMMA three\n");
  Json after = Ok("NoteThreads", {h_})["threads"][0]["suggestion"];
  EXPECT_EQ(after["state"], "accepted");
  EXPECT_EQ(after["accepted"], Json({0, 2}));
  EXPECT_TRUE(after["hunks"][0]["applied"].get<bool>());
  EXPECT_FALSE(after["hunks"][1]["applied"].get<bool>());
  // The empty list would accept every hunk, yet the one left out can't be added later: a partial
  // accept decides the whole suggestion.
  EXPECT_EQ(Ok("AcceptSuggestion", {h_, id, Json::array()}), Result("decided"));
  EXPECT_EQ(Ok("DeclineSuggestion", {h_, id}), Result("decided"));
}

// A person's own suggestion waits for others to decide, not for them; its thread, which they took
// part in, is among the comments for them until it is decided.
TEST_F(SuggestionMethodsTest, AnOwnSuggestionIsAThreadForMeButNoneToDecide) {
  EXPECT_EQ(Ok("CommentsForMe", Json::array()), Json::array());
  const std::string id = Propose(kAllThree);
  // Checked after proposing, so the empty list shows that the author's own suggestion is left out,
  // not that none exists.
  EXPECT_EQ(Ok("SuggestionsForMe", Json::array()), Json::array());
  Json rows = Ok("CommentsForMe", Json::array());
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["rel"], "Plan.md");
  EXPECT_EQ(rows[0]["title"], "Plan");
  EXPECT_EQ(rows[0]["note"].get<std::string>().size(), 32u);
  EXPECT_EQ(rows[0]["thread"], id);
  EXPECT_EQ(rows[0]["count"], 1);
  EXPECT_EQ(rows[0]["lastBy"], "") << "this person wrote last";
  EXPECT_FALSE(rows[0]["mentioned"].get<bool>());
  EXPECT_FALSE(rows[0].contains("batch"));
}

TEST_F(SuggestionMethodsTest, AChangedPassageIsAConflictAndTheNoteStaysAsItIs) {
  const std::string id = Propose("# Plan\n\nalpha one\n\nBETA two\n\ngamma three\n");
  const std::string changed = "# Plan\n\nalpha one\n\nbetamax two\n\ngamma three\n";
  // Rewrites "beta" to "betamax", the very word the hunk replaces, so the hunk no longer fits the
  // text.
  Ok("PushEdit", {h_, doc_["version"], changed});
  EXPECT_TRUE(Ok("NoteThreads", {h_})["threads"][0]["suggestion"]["hunks"][0]["conflict"]);
  EXPECT_EQ(Ok("AcceptSuggestion", {h_, id, nullptr}), Result("conflict"));
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), changed);
  // Only the end is compared, which leaves room for anything the file holds ahead of the note's
  // text.
  EXPECT_TRUE(FileText("Plan.md").ends_with(changed)) << FileText("Plan.md");

  // The same through a batch: one outcome per pick, the next pick still decided.
  const std::string other = Propose("# Plan\n\nalpha one\n\nbetamax two\n\ngamma 3\n");
  // The first pick names no hunks and so asks for all of them; it still conflicts. The second
  // names its only hunk, 0, and is applied.
  Json picks = Json::array({Json{{"rel", "Plan.md"}, {"thread", id}},
                            Json{{"rel", "Plan.md"}, {"thread", other}, {"hunks", {0}}}});
  EXPECT_EQ(Ok("DecideBatch", Json::array({picks})),
            Json::array({Json{{"rel", "Plan.md"}, {"thread", id}, {"result", "conflict"}},
                         Json{{"rel", "Plan.md"}, {"thread", other}, {"result", "accepted"}}}));
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nalpha one\n\nbetamax two\n\ngamma 3\n");
}

TEST_F(SuggestionMethodsTest, RefusalsStaleAndLostAreResultRecords) {
  // Compared as a whole, so an extra "refused" key would fail the test.
  const Json stale = {{"id", ""}, {"stale", true}, {"lost", false}};
  EXPECT_EQ(Ok("ProposeEdit", {h_, "", kAllThree, ""}), stale);
  // Proposing the text the note already has leaves no hunk, which is refused as "empty"; revising
  // a suggestion down to that text is refused the same way below.
  EXPECT_EQ(Ok("ProposeEdit", {h_, Version(), kThree, ""}), Result("empty"));
  const std::string id = Propose(kAllThree);
  EXPECT_EQ(Ok("AcceptSuggestionEdited", {h_, id, "", "# Plan\n"}), stale);
  EXPECT_EQ(Ok("ReviseSuggestion", {h_, id, Version(), kThree, ""}), Result("empty"));
  EXPECT_EQ(Ok("WithdrawSuggestion", {h_, id})["id"], id);
  EXPECT_EQ(Ok("WithdrawSuggestion", {h_, id}), Result("decided"));
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), kThree);

  // From here on h_ names no open document. Lost wins over stale: the empty base that gave a stale
  // record above now gives a lost one, and an empty handle counts as lost too.
  Ok("CloseDoc", {h_});
  const Json lost = {{"id", ""}, {"stale", false}, {"lost", true}};
  EXPECT_EQ(Ok("ProposeEdit", {h_, "", kAllThree, ""}), lost);
  EXPECT_EQ(Ok("AcceptSuggestion", {"", id, nullptr}), lost);
  EXPECT_EQ(Ok("PreviewDraft", {h_, "", "x"})["lost"], true);
}

TEST_F(SuggestionMethodsTest, DraftsPreviewsAndEditedAccepts) {
  EXPECT_EQ(Ok("SuggestDraft", {"Plan.md"}), Json());
  Ok("DropSuggestDraft", {"Plan.md"});
  // "accept" is true and "base" a real version, so neither could come back right by default. The
  // comparison also shows that no key is added on the way.
  const Json draft = {{"base", Version()}, {"body", kAllThree}, {"thread", ""}, {"accept", true}};
  Ok("SaveSuggestDraft", {"Plan.md", draft});
  EXPECT_EQ(Ok("SuggestDraft", {"Plan.md"}), draft);
  Ok("DropSuggestDraft", {"Plan.md"});
  EXPECT_EQ(Ok("SuggestDraft", {"Plan.md"}), Json());

  Json same = Ok("PreviewDraft", {h_, Version(), kAllThree});
  EXPECT_EQ(same["body"], kAllThree);
  EXPECT_EQ(same["now"], kThree);
  // An empty version matches no stored base, so there is nothing to work the draft from and the
  // body comes back empty.
  Json gone = Ok("PreviewDraft", {h_, "", kAllThree});
  EXPECT_TRUE(gone["baseGone"].get<bool>());
  EXPECT_EQ(gone["body"], "");

  const std::string id = Propose(kAllThree);
  Json as_draft = Ok("SuggestionAsDraft", {h_, id});
  EXPECT_EQ(as_draft["body"], kAllThree);
  EXPECT_EQ(as_draft["thread"], id);
  // Differs from the proposal in every paragraph: "Alpha" instead of "ALPHA", and the other two
  // left as they were. The note must end up with this text, not the proposed one.
  const std::string edited = "# Plan\n\nAlpha one\n\nbeta two\n\ngamma three\n";
  EXPECT_EQ(Ok("AcceptSuggestionEdited", {h_, id, Version(), edited})["id"], id);
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), edited);
  EXPECT_TRUE(Ok("NoteThreads", {h_})["threads"][0]["suggestion"]["edited"].get<bool>());
}

}  // namespace
}  // namespace tavry
