// Banner texts for every kind of notice, the gathering of mentions and watched notes, hidden
// titles and the German catalog.
#include "tavry/notices/notice_banners.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace tavry {
namespace {

Notice N(const std::string& kind, const std::string& key, std::vector<std::string> by = {},
         const std::string& title = "", const std::string& note = "") {
  // Fields not set here keep Notice's defaults; the banner code reads just these five.
  Notice n;
  n.kind = kind;
  n.key = key;
  n.by = std::move(by);
  n.title = title;
  n.note = note;
  return n;
}

// "id|kind|body|note" per banner.
std::vector<std::string> Lines(const std::vector<Banner>& banners) {
  std::vector<std::string> out;
  for (const Banner& b : banners) {
    // The title is checked here because the joined line leaves it out. Each caller must therefore
    // pass "Notes" as the vault name.
    EXPECT_EQ(b.title, "Notes");
    out.push_back(b.id + "|" + b.kind + "|" + b.body + "|" + b.note);
  }
  return out;
}

// The language is set for the whole process. Setting it before each test fixes the expected
// English texts, and resetting it afterwards keeps the German test from leaking into whatever runs
// next.
class NoticeBannersTest : public testing::Test {
 protected:
  void SetUp() override { i18n::SetLang(i18n::Lang::kEnglish); }
  void TearDown() override { i18n::SetLang(i18n::Lang::kEnglish); }
};

// Nine notices go in and eight banners come out: the mention, first in the input, moves behind the
// comment kinds, the watched note stays last, and "mystery" yields nothing.
TEST_F(NoticeBannersTest, EachKindInNoticeOrderThenMentionsThenWatched) {
  // Shaped like a real note id, 32 hex digits, though the banner code copies it through without
  // parsing it.
  const std::string a(32, 'a');
  std::vector<Notice> notices = {
      N("mention", "mention:" + a, {"Ana"}, "Plans", a),
      N("alert", "alert:1", {}, "Your vault is almost full"),
      N("share", "share:1", {"Bo"}, "Recipes"),
      N("joined", "joined:1", {"Cy", "Di"}),
      N("reply", "reply:" + a, {"Ana", "Bo"}, "Plans", a),
      N("comment", "comment:" + a, {}, "", a),
      N("suggestion", "suggestion:" + a, {"Ana", "Bo", "Cy"}, "Plans", a),
      N("watched", "watched:" + a, {"Ana"}, "Plans", a),
      N("mystery", "mystery:1", {"Ana"}),
  };
  EXPECT_EQ(Lines(NoticeBanners("Notes", notices, false)),
            (std::vector<std::string>{
                "alert:1|alert|Your vault is almost full|",
                "share:1|share|You can now read Recipes|",
                "joined:1|joined|Cy accepted your invitation|",
                "reply:" + a + "|reply|Ana and Bo replied in Plans|" + a,
                "comment:" + a + "|comment|Someone commented on a note|" + a,
                "suggestion:" + a + "|suggestion|Ana and 2 others suggested an edit to Plans|" + a,
                "mention:" + a + "|mention|Ana mentioned you in Plans|" + a,
                "watched:" + a + "|watched|Ana edited Plans|" + a,
            }));
  // Hidden titles: no title reaches a body.
  EXPECT_EQ(Lines(NoticeBanners("Notes", notices, true)),
            (std::vector<std::string>{
                "alert:1|alert|Your vault is almost full|",
                "share:1|share|A folder was shared with you|",
                "joined:1|joined|Cy accepted your invitation|",
                "reply:" + a + "|reply|Ana and Bo replied to a comment|" + a,
                "comment:" + a + "|comment|Someone commented on a note|" + a,
                "suggestion:" + a + "|suggestion|Ana and 2 others suggested an edit|" + a,
                "mention:" + a + "|mention|Ana mentioned you|" + a,
                "watched:" + a + "|watched|Ana edited a note|" + a,
            }));
}

// Covers both sides of the limit: four mentions stay separate, while a fifth turns the last two
// into one summary line.
TEST_F(NoticeBannersTest, ManyMentionsAndWatchedNotesAreGathered) {
  std::vector<Notice> four, five;
  for (int i = 0; i < 5; ++i) {
    // No title is given, so the untitled wording is expected even though titles are not hidden.
    Notice n = N("mention", "mention:" + std::to_string(i), {"P" + std::to_string(i)});
    if (i < 4) four.push_back(n);
    five.push_back(n);
  }
  // The size is enough here; a summary taking the fourth place would need a fifth mention, which
  // the next check covers.
  EXPECT_EQ(NoticeBanners("Notes", four, false).size(), 4u);
  EXPECT_EQ(Lines(NoticeBanners("Notes", five, false)),
            (std::vector<std::string>{"mention:0|mention|P0 mentioned you|",
                                      "mention:1|mention|P1 mentioned you|",
                                      "mention:2|mention|P2 mentioned you|",
                                      "mention:more|mention|You were mentioned in 2 more notes|"}));
  // Ana is in both notices but must be named once, while the count of 2 is of notes, not people.
  // The titles A and B do not appear in the gathered text.
  std::vector<Notice> watched = {N("watched", "watched:1", {"Ana"}, "A"),
                                 N("watched", "watched:2", {"Ana", "Bo"}, "B")};
  EXPECT_EQ(Lines(NoticeBanners("Notes", watched, false)),
            (std::vector<std::string>{"watched:many|watched|Ana and Bo edited 2 notes|"}));
}

// The German texts put the title or the count before the names, although the code passes the names
// first. This checks that a translation can reorder the arguments instead of taking them in the
// order given.
TEST_F(NoticeBannersTest, GermanPutsTheTitleWhereGermanWantsIt) {
  i18n::SetLang(i18n::Lang::kGerman);
  std::vector<Notice> notices = {N("mention", "mention:1", {"Ana"}, "Pläne"),
                                 N("comment", "comment:1", {}), N("watched", "watched:1", {"Ana"}),
                                 N("watched", "watched:2", {"Bo", "Cy", "Di"})};
  EXPECT_EQ(Lines(NoticeBanners("Notes", notices, false)),
            (std::vector<std::string>{"comment:1|comment|Notiz kommentiert von Jemand|",
                                      "mention:1|mention|In Pläne erwähnt von Ana|",
                                      "watched:many|watched|2 Notizen bearbeitet von Ana und 3 "
                                      "weitere|"}));
}

}  // namespace
}  // namespace tavry
