// Templates through the method table over real vault folders: which template a new note gets in
// each folder, the templates page, the folder following renames, notes and templates made from
// templates, and the day's note opened as a ghost filled from the daily template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "reconcile/coordinator/records/template_records.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

// Gives the template tests a common vault and a short way to ask which template a folder's new
// notes get.
class TemplateTest : public MethodTableTest {
 protected:
  // A vault with a templates folder of two note templates and one whiteboard template, and the
  // folders Work/Deep and Plain.
  void OpenWithTemplates() {
    // A fatal failure only leaves the function it occurs in, so it is checked here and again by
    // each test that calls this helper.
    ASSERT_NO_FATAL_FAILURE(OpenWith({
        {"Templates/Meeting.md", "# Meeting {{title}}\n\nAgenda\n"},
        {"Templates/Log.md", "# Log\n\nEntry {{cursor}}\n"},
        {"Templates/Board.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>Board</title>"
         "</svg>"},
        {"Work/Deep/x.md", "x\n"},
        {"Plain/y.md", "y\n"},
    }));
    Ok("SetTemplatesFolder", {"Templates"});
  }
  // Asks by really making an untitled note in the folder, so each call leaves a file behind. An
  // empty answer means that no template was used.
  std::string TemplateOf(const std::string& folder) {
    return Ok("CreateNoteIn", {folder, ""})["template"].get<std::string>();
  }
};

TEST_F(TemplateTest, TheNearestFolderRuleDecidesElseTheVaultDefault) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTemplates());
  // The vault default is the fallback; the rules set next belong to single folders. Their last
  // argument clears the rule when true, so an empty template with false is a rule of its own:
  // blank notes here.
  Ok("SetDefaultTemplate", {"note", "Templates/Meeting.md"});
  Ok("SetFolderTemplate", {"Work", "note", "Templates/Log.md", false});
  Ok("SetFolderTemplate", {"Plain", "note", "", false});

  struct Case {
    std::string folder, want;
  };
  // Work/Deep has no rule, so the search goes up to Work and finds Log.md. Plain stops at its own
  // empty rule and never reaches the vault default.
  const std::vector<Case> cases = {
      {"", "Templates/Meeting.md"},       // the vault default
      {"Work", "Templates/Log.md"},       // the folder's rule
      {"Work/Deep", "Templates/Log.md"},  // the rule of the folder above
      {"Plain", ""},                      // an empty rule: a blank note
      {"Templates", ""},                  // nothing inside the templates folder
  };
  for (const Case& c : cases) EXPECT_EQ(TemplateOf(c.folder), c.want) << c.folder;

  Json page = Ok("Templates", Json::array());
  EXPECT_TRUE(page["synced"].get<bool>());
  EXPECT_TRUE(page["canEdit"].get<bool>());
  EXPECT_EQ(page["defaultNote"], "Templates/Meeting.md");
  // The rules come back as Plain, then Work, though Work's was set first. Plain's note is empty,
  // so noteSet is what tells a rule for blank notes from no rule.
  ASSERT_EQ(page["folders"].size(), 2u) << page.dump();
  EXPECT_EQ(page["folders"][0]["folder"], "Plain");
  EXPECT_TRUE(page["folders"][0]["noteSet"].get<bool>());
  EXPECT_EQ(page["folders"][1]["note"], "Templates/Log.md");
  // Two note templates, one whiteboard template and the note that the last case above created in
  // Templates make four.
  EXPECT_EQ(page["templates"].size(), 4u) << "with the Untitled note made inside the folder";

  // Clearing the rule brings the default back; a rule naming a deleted template is passed over.
  Ok("SetFolderTemplate", {"Plain", "note", "", true});
  EXPECT_EQ(TemplateOf("Plain"), "Templates/Meeting.md");
  // Work's rule still names Log.md when the file goes to the trash. The lookup for Work/Deep skips
  // that rule and ends at the vault default, and the templates page stops listing it.
  Ok("MoveToTrash", {"Templates/Log.md"});
  EXPECT_EQ(TemplateOf("Work/Deep"), "Templates/Meeting.md");
  EXPECT_EQ(Ok("Templates", Json::array())["folders"], Json::array());

  // Filling the title line "# Meeting {{title}}" would give "Meeting Standup". That text must be
  // absent, while the body below the title line, with "Agenda", is kept.
  Json made = Ok("CreateNoteIn", {"Work", "Standup"});
  EXPECT_TRUE(made["titled"].get<bool>());
  EXPECT_EQ(FileText(made["path"]).find("Meeting Standup"), std::string::npos)
      << "a given title replaces the template's title line";
  EXPECT_NE(FileText(made["path"]).find("Agenda"), std::string::npos);
}

TEST_F(TemplateTest, SettingsRefuseTheWrongTemplates) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTemplates());
  struct Case {
    Json args;
    std::string method, want;
  };
  // Each row breaks one rule: a template of the wrong type, a note outside the templates folder,
  // an unknown kind or an unknown folder. The kind "daily" is accepted for the vault default but
  // not for a folder.
  const std::vector<Case> cases = {
      {{"daily", "Templates/Board.svg"},
       "SetDefaultTemplate",
       "a whiteboard template makes whiteboards"},
      {{"whiteboard", "Templates/Meeting.md"}, "SetDefaultTemplate", "a note template makes notes"},
      {{"note", "Plain/y.md"}, "SetDefaultTemplate", "that note is not in the templates folder"},
      {{"task", "Templates/Meeting.md"},
       "SetDefaultTemplate",
       "a default template is for a note, a whiteboard or the daily notes"},
      {{"Nowhere", "note", "", false}, "SetFolderTemplate", "no such folder in this vault"},
      {{"Work", "daily", "", false},
       "SetFolderTemplate",
       "a default template is for a note, a whiteboard or the daily notes"},
  };
  // The messages are compared whole, and the arguments are printed to tell which row failed, since
  // several rows share a method.
  for (const Case& c : cases) {
    auto r = Call(c.method, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error().Text(), c.want) << c.args.dump();
  }
  // An empty path passes where a wrong one is refused: it means that there is no default for that
  // kind.
  Ok("SetDefaultTemplate", {"daily", ""});
  EXPECT_EQ(Ok("Templates", Json::array())["daily"], "");
  EXPECT_TRUE(Ok("MayWriteFolder", {"Work"}).get<bool>());
}

TEST_F(TemplateTest, TheTemplatesFolderFollowsItsMovesButNotATextPrefix) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(
      {{"A/T/t.md", "# t\n"}, {"B/b.md", "b\n"}, {"Temp/z.md", "z\n"}, {"Temps/q.md", "q\n"}}));
  // A trailing slash is dropped before the folder is stored, so "Temp/" reads back as "Temp".
  Ok("SetTemplatesFolder", {"Temp/"});
  EXPECT_EQ(Ok("Templates", Json::array())["folder"], "Temp");
  Ok("SetTemplatesFolder", {"A/T"});
  // Renaming a folder that is not above the templates folder leaves the setting as it was.
  EXPECT_EQ(Ok("RenameFolder", {"Temps", "Tempo"}), "Tempo");
  EXPECT_EQ(Ok("Templates", Json::array())["folder"], "A/T");
  // The templates folder is not moved itself but lies under the one that is. A becomes B/A and the
  // rest of the path is kept, so A/T turns into B/A/T.
  EXPECT_EQ(Ok("Move", {"A", "B"}), "B/A");
  EXPECT_EQ(Ok("Templates", Json::array())["folder"], "B/A/T");
  // Into the vault's own record as well, which a reopening takes.
  auto c = Svc().CoordinatorOf({1});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->templates().CurrentTemplateSettings().folder, "B/A/T");
  // The listing has to find the template at its new place too, not just show the new folder name.
  EXPECT_EQ(Ok("Templates", Json::array())["templates"][0]["relPath"], "B/A/T/t.md");
}

TEST_F(TemplateTest, NewTemplatesAndNotesSavedAsTemplates) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "---\nstatus: open\n---\n# Plan\n\nsteps\n"}}));
  // A new vault names its templates folder but has not made it yet.
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Templates"));
  // The first template made also creates the folder, so the missing folder has to be checked
  // before this call.
  EXPECT_EQ(Ok("NewTemplate", {"note"}), "Templates/Untitled.md");
  EXPECT_TRUE(fs::is_directory(fs::path(root_dir_) / "Templates"));
  EXPECT_EQ(Ok("NewTemplate", {"whiteboard"}), "Templates/Untitled whiteboard.svg");

  EXPECT_EQ(Ok("SaveAsTemplate", {"Plan.md"}), "Templates/Plan.md");
  // A name already taken gets a number, and the template saved first is not overwritten.
  EXPECT_EQ(Ok("SaveAsTemplate", {"Plan.md"}), "Templates/Plan 2.md");
  // The copy loses the note's own properties and keeps its body, while the source note keeps both.
  EXPECT_EQ(FileText("Templates/Plan.md").find("status"), std::string::npos);
  EXPECT_NE(FileText("Templates/Plan.md").find("steps"), std::string::npos);
  EXPECT_NE(FileText("Plan.md").find("status: open"), std::string::npos);
  auto again = Call("SaveAsTemplate", {"Templates/Plan.md"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), "that note is a template already");

  // An empty folder means the vault's root, as the path shows. The cursor is -1 because the
  // template has no cursor token.
  Json from = Ok("CreateFromTemplate", {"", "", "Templates/Plan.md"});
  // A title line without tokens gives no title: the note is an untitled one.
  EXPECT_EQ(from, (Json{{"path", "Untitled.md"},
                        {"cursor", -1},
                        {"template", "Templates/Plan.md"},
                        {"titled", false}}));
  auto outside = Call("CreateFromTemplate", {"", "", "Plan.md"});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().Text(), "that note is not in the templates folder");
}

TEST_F(TemplateTest, InsertedAndPreviewedTemplatesFillTheirTokens) {
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Templates/Due.md", "# {{title}}\n\nDue {{date}} {{cursor}}\n"},
                {"Templates/Board.svg",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>Plain"
                 "</title></svg>"},
                {"Daily Notes/2024-03-05.md", "# 2024-03-05\n"},
                {"Other.md", "# Other\n"}}));
  // The template's title line and the blank line after it are left out, since the note has a title
  // already. The cursor is an offset into the text: "Due " is 4, the date 10 and the space 1,
  // which gives 15, where the token stood.
  Json into_day = Ok("InsertTemplate", {"Templates/Due.md", "Daily Notes/2024-03-05.md"});
  EXPECT_EQ(into_day, (Json{{"text", "Due 2024-03-05 \n"}, {"cursor", 15}}));
  Json into_other = Ok("InsertTemplate", {"Templates/Due.md", "Other.md"});
  // Today's date is not fixed, so only the start is checked: the 2 is the first digit of the year.
  EXPECT_EQ(into_other["text"].get<std::string>().rfind("Due 2", 0), 0u);
  EXPECT_NE(into_other["text"], into_day["text"]) << "another note gets today's date";

  Json preview = Ok("PreviewTemplate", {"Templates/Due.md", "Work"});
  // A preview keeps the title line that an insertion drops, and it works for a folder this vault
  // does not have.
  const std::string shown = preview["text"];
  EXPECT_TRUE(shown.starts_with("# ") && shown.ends_with(" \n")) << shown;
  // The text ends with the space before the cursor token and a newline, so the cursor stands one
  // before the end. The size is cast to a signed type because a cursor can be -1.
  EXPECT_EQ(preview["cursor"], static_cast<int64_t>(shown.size()) - 1);
  // A whiteboard template has no text to preview, which gives an empty answer and not an error.
  EXPECT_EQ(Ok("PreviewTemplate", {"Templates/Board.svg", ""}),
            (Json{{"text", ""}, {"cursor", -1}}));
  auto wrong = Call("InsertTemplate", {"Templates/Board.svg", "Other.md"});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().Text(), "not a note template");
  // The two methods refuse each other's templates: text goes into notes and elements into
  // whiteboards. A board with only a title gives an empty list.
  EXPECT_EQ(Call("TemplateElements", {"Templates/Due.md", "b.svg"}).error().Text(),
            "not a whiteboard template");
  EXPECT_EQ(Ok("TemplateElements", {"Templates/Board.svg", "b.svg"}), Json::array());
}

// Runs its tests in a fixed local time zone far from UTC, so that a day worked out in the wrong
// zone shows up as a wrong date.
class TimeZoneTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    const char* tz = std::getenv("TZ");
    // The value is copied, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // Fourteen hours ahead of UTC: a day taken in UTC would be the day before.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
  }
  void TearDown() override {
    // An unset TZ has to be unset again: an empty value would mean UTC and not the system's zone.
    // The tzset afterwards makes the C library take up the change.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    TemplateTest::TearDown();
  }
  std::optional<std::string> saved_;
};

TEST_F(TimeZoneTest, AMissingDayOpensAsAGhostFilledFromTheDailyTemplate) {
  // The template's front matter holds a date token, which must be filled, and an id, which must
  // not reach the day's note.
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Templates/Day.md",
                 "---\nday: \"{{date}}\"\nid: 0123\n---\n# {{title}}\n\nPlan for {{date}}\n"},
                {"Daily Notes/2024-03-04.md", "# kept\n"}}));
  Ok("SetDefaultTemplate", {"daily", "Templates/Day.md"});
  EXPECT_EQ(Ok("DailyNotePath", {"2024-03-05"}), "Daily Notes/2024-03-05.md");

  Json doc = Ok("OpenDailyDoc", {"2024-03-05", false});
  EXPECT_TRUE(doc["ghost"].get<bool>()) << doc.dump();
  EXPECT_EQ(doc["template"], "Templates/Day.md");
  // The body comes without the front matter and the title line, though the template has both.
  EXPECT_EQ(doc["body"], "Plan for 2024-03-05\n");
  const fs::path file = fs::path(root_dir_) / "Daily Notes/2024-03-05.md";
  EXPECT_FALSE(fs::exists(file)) << "a ghost stores nothing";
  // For a day without a stored note the answer is an empty path, and the open ghost does not
  // change that.
  EXPECT_EQ(Ok("DailyNote", {"2024-03-05"}), "");

  // The first push turns the ghost into a stored note. It names the document by the handle and
  // version that opening gave, and the coordinator has to settle before the file is read.
  Ok("PushEdit", {doc["handle"], doc["version"], "Plan for 2024-03-05\nmore\n", -1, -1});
  ASSERT_NE(Svc().CoordinatorOf({1}), nullptr);
  (void)Svc().CoordinatorOf({1})->Settle();
  const std::string text = FileText("Daily Notes/2024-03-05.md");
  // The stored file has the front matter that the body did not show, with its date token filled.
  EXPECT_NE(text.find("day: \"2024-03-05\""), std::string::npos) << text;
  EXPECT_EQ(text.find("0123"), std::string::npos) << "the template's id stays its own";
  EXPECT_NE(text.find("Plan for 2024-03-05\nmore\n"), std::string::npos) << text;

  // A day that exists opens as it is; blank never reads the template.
  Json kept = Ok("OpenDailyDoc", {"2024-03-04", false});
  EXPECT_FALSE(kept["ghost"].get<bool>());
  EXPECT_FALSE(kept.contains("template"));
  EXPECT_EQ(kept["body"], "# kept\n");
  // The daily template is still set here, so the empty body comes from the blank argument alone.
  // Such a note is not a ghost, as nothing filled it.
  Json blank = Ok("OpenDailyDoc", {"2024-03-06", true});
  EXPECT_FALSE(blank["ghost"].get<bool>());
  EXPECT_EQ(blank["body"], "");

  // Every method that takes a day must refuse these names, whether it only builds the path or
  // opens the note. The false is the blank argument of OpenDailyDoc.
  for (const char* day : {"../x", "a/b", "..", "x\ny"}) {
    for (const char* method : {"DailyNotePath", "DailyNote", "OpenDailyDoc"}) {
      auto r = Call(method, {day, false});
      ASSERT_FALSE(r.ok()) << method << " took " << day;
      EXPECT_EQ(r.error().Text().rfind("not a path in this vault: ", 0), 0u) << r.error().Text();
    }
  }
  // From the daily folder, "../x" would lead to x.md in the vault's root, so that is where a
  // wrongly made note would lie.
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "x.md"));

  Ok("SetDailyFolder", {"Journal"});
  EXPECT_EQ(Ok("DailyNotePath", {"2024-03-05"}), "Journal/2024-03-05.md");
}

TEST_F(TemplateTest, WithoutTheHistoryLayerTemplatesAreListedButNotSet) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Templates/T.md", "# T\n"}, {"a.md", "a\n"}}));
  // The list is read without history; synced tells the page that the settings are not backed by
  // it, while canEdit stays true.
  Json page = Ok("Templates", Json::array());
  EXPECT_FALSE(page["synced"].get<bool>());
  EXPECT_TRUE(page["canEdit"].get<bool>());
  EXPECT_EQ(Ok("MayWriteFolder", {""}), true);
  // Even clearing a default is refused, since the settings cannot be written without the history
  // layer.
  auto r = Call("SetDefaultTemplate", {"note", ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "templates need the vault's history layer, which has not opened");
  // Without a history layer there are no ghosts: the day is opened as its file.
  EXPECT_FALSE(Call("OpenDailyDoc", {"2024-03-05", false}).ok());
}

}  // namespace
}  // namespace tavry
