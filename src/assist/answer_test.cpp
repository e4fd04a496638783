/*
 * Runs whole replies through the answer parser and compares the results, rendered as JSON, with
 * what each case wants. A reply is fed in one piece and then in the pieces ForEverySplit hands
 * over, since a stream may break inside a marker. A second test pins the prompt text and the end
 * of an empty reply.
 */
#include "assist/answer.h"

#include <gtest/gtest.h>

#include "assist/prompts.h"
#include "assist/streaming_test_util.h"

namespace tavry::assist {
namespace {

// The German text lets a case cite across languages. The prompt test repeats both texts in full,
// so change them together.
std::vector<Passage> Passages() {
  return {
      {1, "trips/rome.md", "Rome trip", 10, 80,
       "We booked the hotel near Termini station for three nights in April."},
      {2, "work/berlin.md", "Berlin", 0, 50,
       "Das Treffen findet im Büro am Alexanderplatz statt, jeden Montag um zehn."},
  };
}

// A readable form of the results, to compare whole runs at once.
std::vector<std::string> Render(const std::vector<Result>& results) {
  std::vector<std::string> out;
  for (const Result& r : results) {
    base::JsonWriter w;
    w.Value(r);
    out.push_back(w.Finish().value());
  }
  return out;
}

// Compared as plain strings, so the fields must stand in the order the writer gives them.
const char kRome[] = R"({"rel":"trips/rome.md","title":"Rome trip","start":10,"end":80})";
const char kBerlin[] = R"({"rel":"work/berlin.md","title":"Berlin","start":0,"end":50})";

TEST(AnswerTaskTest, Table) {
  // A sentence with [c1] followed by one without a marker gives 1, 1, false.
  auto summary = [](int kept, int dropped, bool refused) {
    return std::string(R"({"kind":"summary","sentences":)") + std::to_string(kept) +
           ",\"dropped\":" + std::to_string(dropped) +
           ",\"refused\":" + (refused ? "true" : "false") + "}";
  };
  const std::string refusal = R"({"kind":"refusal"})";
  // With "[c1][c9]" the unknown 9 drops the sentence, so nothing is kept and Finish adds the
  // refusal: 0 kept, 1 dropped. In the last case the first sentence is already out with index 0
  // when the marker comes; the third is never checked, and the summary reports 0 kept. A "[c1]"
  // cut from the middle of a sentence leaves two blanks in the wanted text.
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> want;
  } cases[] = {
      {"the refusal marker", "NOT_IN_NOTES", {refusal, summary(0, 0, true)}},
      {"the marker in lower case with blanks",
       "Sorry, not in notes.",
       {refusal, summary(0, 0, true)}},
      {"a good sentence, then one without a marker",
       "The hotel is near Termini station . [c1] It was lovely.",
       {std::string(
            R"({"kind":"sentence","index":0,"text":"The hotel is near Termini station.",)") +
            R"("cites":[)" + kRome + "]}",
        summary(1, 1, false)}},
      {"a marker of a passage not given",
       "The hotel is near Termini station. [c1][c9]",
       {refusal, summary(0, 1, true)}},
      {"the same passage twice",
       "Three nights [c1] at the hotel near Termini [c1].",
       {std::string(R"({"kind":"sentence","index":0,"text":"Three nights  at the hotel near )") +
            R"(Termini.","cites":[)" + kRome + "]}",
        summary(1, 0, false)}},
      {"English citing German skips the overlap test",
       "The meeting is at the office every Monday. [c2]",
       {std::string(R"({"kind":"sentence","index":0,"text":"The meeting is at the office every )") +
            R"(Monday.","cites":[)" + kBerlin + "]}",
        summary(1, 0, false)}},
      {"same-language stray words",
       "The museum tickets were expensive and crowded. [c1]",
       {refusal, summary(0, 1, true)}},
      {"only short words pass",
       "Yes, for the trip. [c1]",
       {std::string(R"({"kind":"sentence","index":0,"text":"Yes, for the trip.","cites":[)") +
            kRome + "]}",
        summary(1, 0, false)}},
      {"the refusal after good sentences",
       "The hotel is near Termini station. [c1] Otherwise NOT_IN_NOTES. Three nights. [c1]",
       {std::string(
            R"({"kind":"sentence","index":0,"text":"The hotel is near Termini station.",)") +
            R"("cites":[)" + kRome + "]}",
        refusal, summary(0, 0, true)}},
  };
  AnswerTask task("Where is the hotel?", Passages());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(ParseAll(task, {c.reply})), c.want);
    // Gathered in one flag so that a case fails once, not once for each split.
    bool same = true;
    ForEverySplit(c.reply, [&](const std::vector<std::string_view>& pieces) {
      same = same && Render(ParseAll(task, pieces)) == c.want;
    });
    EXPECT_TRUE(same) << "fed in pieces";
  }
}

TEST(AnswerTaskTest, MessagesAndOneSummary) {
  // The blanks and the line break around the question must be gone from the prompt.
  AnswerTask task("  where is the hotel \n", Passages());
  std::vector<Message> m = task.Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].role, "system");
  EXPECT_EQ(m[0].content, Prompt("answer"));
  EXPECT_EQ(m[1].role, "user");
  EXPECT_EQ(m[1].content,
            "Passages:\n\n[c1] Rome trip\nWe booked the hotel near Termini station for three "
            "nights in April.\n\n[c2] Berlin\nDas Treffen findet im Büro am Alexanderplatz "
            "statt, jeden Montag um zehn.\n\nQuestion: where is the hotel");
  EXPECT_EQ(task.MaxTokens(), 1500);
  std::unique_ptr<Parser> p = task.NewParser();
  // Without input nothing is kept, so the first Finish gives a Refusal and a Summary; the second
  // must not repeat them.
  EXPECT_EQ(p->Finish().size(), 2u);
  EXPECT_TRUE(p->Finish().empty());
}

}  // namespace
}  // namespace tavry::assist
