// Properties as the page exchanges them: values typed from the page's records, names and values
// counted across the vault, changes between versions; and the methods over a real vault folder.
#include <gtest/gtest.h>

#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/service/method_table_test_util.h"
#include "tavry/service/property_values.h"

namespace tavry {
namespace {

using appshell::Json;
using frontmatter::Kind;

// Each line passed in must end with a newline, or the closing "---" would join the last property.
frontmatter::Block BlockOf(const std::string& lines) {
  return frontmatter::Split("---\n" + lines + "---\nbody\n").block;
}

TEST(PropertyValues, ThePagesValuesAreTypedAsFrontMatterTypesThem) {
  struct Case {
    Json in;
    Kind kind;
    std::string text;
    // How many items are expected to survive, not how many were sent.
    size_t items = 0;
  };
  // An empty kind lets front matter typing decide after trimming, so " 42 " is the number 42 while
  // "yes" stays text. An unknown kind, "colour", falls back to text. The list sends three items
  // and keeps two, because the nested list is dropped; its last item has no kind and is typed like
  // front matter.
  const std::vector<Case> cases = {
      {{{"kind", "link"}, {"text", " Some Note "}}, Kind::kLink, "[[Some Note]]"},
      {{{"kind", "link"}, {"text", "[[Some Note]]"}}, Kind::kLink, "[[Some Note]]"},
      {{{"kind", ""}, {"text", " 42 "}}, Kind::kNumber, "42"},
      {{{"kind", ""}, {"text", "yes"}}, Kind::kText, "yes"},
      {{{"kind", ""}, {"text", ""}}, Kind::kEmpty, ""},
      {{{"kind", "colour"}, {"text", "red"}}, Kind::kText, "red"},
      {{{"kind", "list"},
        {"items", {{{"kind", "text"}, {"text", "a"}}, {{"kind", "list"}}, {{"text", "true"}}}}},
       Kind::kList,
       "",
       2},
  };
  for (const Case& c : cases) {
    auto v = FromPropertyValue(c.in);
    // Stops the test here, since the checks below read the value.
    ASSERT_TRUE(v.ok()) << c.in.dump();
    EXPECT_EQ(v->kind, c.kind) << c.in.dump();
    EXPECT_EQ(v->text, c.text) << c.in.dump();
    EXPECT_EQ(v->items.size(), c.items) << c.in.dump();
  }
  // A bare string is refused: a value has to be an object, even for plain text.
  EXPECT_FALSE(FromPropertyValue(Json("text")).ok());
  // The way back to the page. There is no "items" field, as it is written only for a value that
  // has items.
  EXPECT_EQ(ToPropertyValue(frontmatter::Scalar("2024-05-01")),
            (Json{{"kind", "date"}, {"text", "2024-05-01"}}));
}

TEST(PropertyValues, NamesAndValuesAreCountedAcrossNotes) {
  // Status is spelled three ways over four notes, and a note's "id" is there to be left out. The
  // value of "note" is empty both times, once by nothing and once by "~".
  const std::map<std::string, frontmatter::Block> blocks = {
      {"a.md", BlockOf("Status: 2024-01-01\ntags: [a, b]\nnote:\nid: x\n")},
      {"b.md", BlockOf("status: 2024-01-02\ntags: [a]\nnote: ~\n")},
      {"c.md", BlockOf("STATUS: open\n")},
      {"d.md", BlockOf("status: closed\n")},
  };
  std::vector<PropertyKey> keys = CountKeys(blocks);
  // Status, note and tags; "id" is not among them.
  ASSERT_EQ(keys.size(), 3u);
  // The spelling comes from the first note in path order, a.md, although "status" is used twice
  // and "Status" once.
  EXPECT_EQ(keys[0].key, "Status");
  EXPECT_EQ(keys[0].count, 4);
  EXPECT_EQ(keys[0].kind, "date") << "two dates and two texts: the name that sorts first";
  // "note" and "tags" are both used twice, so the name decides their order.
  EXPECT_EQ(keys[1].key, "note");
  EXPECT_EQ(keys[1].kind, "text") << "only empty values";
  EXPECT_EQ(keys[2].key, "tags");
  EXPECT_EQ(keys[2].kind, "list");
  // The name matches in any case. "a" is used in two notes and "b" in one, so "a" leads.
  EXPECT_EQ(CountValues(blocks, "TAGS"), (std::vector<std::string>{"a", "b"}));
  // Each value is used once, so they stay in text order, digits ahead of letters.
  EXPECT_EQ(CountValues(blocks, "status"),
            (std::vector<std::string>{"2024-01-01", "2024-01-02", "closed", "open"}));
}

TEST(PropertyValues, ChangesAreTheWordsThatDiffer) {
  // "up" turns from a link into plain text but reads "A" both times, and "same" only changes
  // place, so neither is a change. What is left is the added list, read as "p, q", and the removed
  // "gone"; additions come before removals.
  const frontmatter::Block older = BlockOf("up: \"[[A]]\"\ngone: 1\nsame: x\n");
  const frontmatter::Block newer = BlockOf("same: x\nup: A\nnew: [p, q]\n");
  EXPECT_EQ(PropertyChanges(older, newer), Json::parse(R"([{"key":"new","from":"","to":"p, q"},
                            {"key":"gone","from":"1","to":""}])"));
  // Against an empty block each of the three properties is reported once, in either direction.
  EXPECT_EQ(PropertyChanges(frontmatter::Block(), older).size(), 3u);
  EXPECT_EQ(PropertyChanges(older, frontmatter::Block()).size(), 3u);
}

using PropertyTest = testing::MethodTableTest;

TEST_F(PropertyTest, PropertiesEditedComparedAndRestoredThroughTheService) {
  // One property under three spellings, one in each note, so that counting has to join them.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"a.md", "---\nStatus: open\n---\n# a\n"},
                                    {"b.md", "---\nstatus: done\n---\n# b\n"},
                                    {"c.md", "---\nSTATUS: 2024-01-01\nwhen: later\n---\n# c\n"}}));
  Json keys = Ok("PropertyKeys", Json::array());
  ASSERT_GE(keys.size(), 1u) << keys.dump();
  EXPECT_EQ(keys[0]["count"], 3);
  // Only the length is checked, which any of the three spellings of "status" meets.
  EXPECT_EQ(keys[0]["key"].get<std::string>().size(), 6u);
  // "open", "done" and the date, gathered over all three spellings.
  EXPECT_EQ(Ok("PropertyValues", {"status"}).size(), 3u);

  const std::string id_before = FileText("a.md");
  // The path is given without ".md" and the link without brackets; both are filled in on the way
  // to the file.
  EXPECT_TRUE(Ok("SetNoteProperty", {"a", "up", {{"kind", "link"}, {"text", "Some Note"}}}));
  EXPECT_NE(FileText("a.md").find("up: \"[[Some Note]]\""), std::string::npos) << FileText("a.md");
  // The same property once the name is trimmed, and the same link now that it comes with brackets,
  // so nothing changes and the answer is false.
  EXPECT_FALSE(
      Ok("SetNoteProperty", {"a.md", " up ", {{"kind", "link"}, {"text", "[[Some Note]]"}}}));
  Json props = Ok("NoteProperties", {"a.md"});
  ASSERT_EQ(props.size(), 2u) << props.dump();
  // A new property goes after the ones already there, hence index 1.
  EXPECT_EQ(props[1],
            Json::parse(R"({"key":"up","value":{"kind":"link","text":"[[Some Note]]"}})"));

  EXPECT_TRUE(Ok("MoveNoteProperty", {"a.md", "up", "Status"}));
  EXPECT_EQ(Ok("NoteProperties", {"a.md"})[0]["key"], "up");
  // The new name is trimmed and the property keeps its place at the front.
  EXPECT_TRUE(Ok("RenameNoteProperty", {"a.md", "up", " parent "}));
  EXPECT_EQ(Ok("NoteProperties", {"a.md"})[0]["key"], "parent");
  // "id" can't be set, yet removing it is no error, only no change.
  EXPECT_EQ(Ok("RemoveNoteProperty", {"a.md", "id"}), false);

  struct Case {
    const char* method;
    Json args;
    std::string want;
  };
  // Refusals decided by the name, a clash or the version id. "id" has only letters and is still
  // refused, and "a:b" fails on the colon. An empty id can't be restored, though the comparison
  // further down accepts one.
  const std::vector<Case> refused = {
      {"SetNoteProperty",
       {"a.md", "id", {{"text", "x"}}},
       "a property's name is letters, digits, spaces, - _ and ."},
      {"SetNoteProperty",
       {"a.md", "a:b", {{"text", "x"}}},
       "a property's name is letters, digits, spaces, - _ and ."},
      {"RenameNoteProperty",
       {"a.md", "parent", "Status"},
       "this note already has a property by that name"},
      {"NoteVersionProperties", {"a.md", "abc", ""}, "invalid version id"},
      {"RestoreNoteVersionProperties", {"a.md", ""}, "invalid version id"},
  };
  for (const Case& c : refused) {
    auto r = Call(c.method, c.args);
    ASSERT_FALSE(r.ok()) << c.method << " " << c.args.dump();
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // The name and value are good here, so the error comes from the coordinator, which knows no such
  // note.
  auto missing = Call("SetNoteProperty", {"none.md", "k", {{"text", "x"}}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "none.md: reconcile: no document for path");

  // The property edits are sessions of their own, apart from the body's.
  Json sessions = Ok("NoteHistory", {"a.md"});
  ASSERT_GE(sessions.size(), 2u) << sessions.dump();
  // Sessions run newest first: the property edits lead and the body's own session is last.
  EXPECT_TRUE(sessions[0].value("props", false)) << sessions.dump();
  EXPECT_FALSE(sessions.back().value("props", false));
  // The oldest property version is the file's own front matter taken in.
  const std::string first = sessions[0]["versions"].back()["hash"];
  // A session's own hash stands for its state at the end, so this is the note after all the edits
  // above.
  const std::string now = sessions[0]["hash"];
  Json compared = Ok("NoteVersionProperties", {"a.md", now, first});
  // Only the end points are compared: setting "up", moving it and renaming it show as one added
  // "parent". The link is reported without its brackets, and "Status" is missing because it did
  // not change.
  EXPECT_EQ(compared["changes"], Json::parse(R"([{"key":"parent","from":"","to":"Some Note"}])"))
      << compared.dump();
  // With an empty id as the newer side, the properties of the first version all count as removed.
  EXPECT_EQ(Ok("NoteVersionProperties", {"a.md", "", first})["changes"],
            Json::parse(R"([{"key":"Status","from":"open","to":""}])"));

  EXPECT_TRUE(Ok("RestoreNoteVersionProperties", {"a.md", first}));
  Json back = Ok("NoteProperties", {"a.md"});
  // Restoring replaces the whole set: "parent", which that version did not have, is gone.
  EXPECT_EQ(back, Json::parse(R"([{"key":"Status","value":{"kind":"text","text":"open"}}])"))
      << back.dump();
  // The body is left alone by the restore.
  EXPECT_NE(FileText("a.md").find("# a\n"), std::string::npos);
  EXPECT_NE(id_before, "");
}

// The coordinator keeps every note's names counted and reads again only the notes that changed;
// the answers stay those of the vault's own blocks read afresh, whatever happened to the notes.
// What the properties panel relies on: changing one property rewrites that line of the file and
// no other, whatever spacing the file has around its front matter.
TEST_F(PropertyTest, ChangingOnePropertyRewritesOnlyItsLine) {
  // Three layouts: a blank line after the front matter, a comment with extra spaces inside it, and
  // a note with no body at all.
  const std::vector<std::pair<std::string, std::string>> notes = {
      {"a.md", "---\nstatus: draft\ndue: 2024-03-05\ndone: false\n---\n\n# Plan\n\nShip it.\n"},
      {"b.md", "---\n# kept as typed\ndue:   2024-03-05\ntags: [a, b]\n---\n\nno heading\n"},
      {"c.md", "---\ndue: 2024-03-05\n---\n\n"},
  };
  ASSERT_NO_FATAL_FAILURE(OpenWith(notes));
  for (const auto& [rel, text] : notes) {
    const std::string before = FileText(rel);
    EXPECT_TRUE(Ok("SetNoteProperty", {rel, "due", {{"kind", "date"}, {"text", "2024-03-06"}}}));
    std::string want = before;
    const size_t at = want.find("due:");
    ASSERT_NE(at, std::string::npos) << before;
    // Swaps everything from "due:" to the end of that line. In b.md the 17 characters with three
    // spaces become 15 with one, so the changed line loses its own spacing while the rest of the
    // file must match byte for byte.
    want.replace(at, want.find('\n', at) - at, "due: 2024-03-06");
    EXPECT_EQ(FileText(rel), want) << text;
  }
}

TEST_F(PropertyTest, KeptCountsAnswerAsTheBlocksReadAfresh) {
  // plain.md starts without front matter, so it adds nothing to the counts until a later step
  // gives it a property.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"b.md", "---\nstatus: done\ntags: [x, y]\n---\n# b\n"},
                                    {"c.md", "---\nSTATUS: 2024-01-01\nwhen: later\n---\n# c\n"},
                                    {"d/e.md", "---\nStatus: open\ntags: x\n---\n# e\n"},
                                    {"plain.md", "# no front matter\n"}}));
  // The page's answers, then the same counted over the note files read afresh.
  auto answers = [&](bool afresh) {
    std::map<std::string, frontmatter::Block> blocks;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(root_dir_)) {
      const std::string rel = fs::relative(e.path(), root_dir_).generic_string();
      // Files under .tavry are not counted as notes of the vault.
      if (e.is_regular_file() && rel.ends_with(".md") && !rel.starts_with(".tavry")) {
        frontmatter::Block block = frontmatter::Split(FileText(rel)).block;
        // A note without front matter is left out of the map altogether.
        if (block.present()) blocks[rel] = std::move(block);
      }
    }
    Json keys = Json::array();
    for (const PropertyKey& k : CountKeys(blocks)) {
      keys.push_back({{"key", k.key}, {"count", k.count}, {"kind", k.kind}});
    }
    Json out = {afresh ? keys : Ok("PropertyKeys", Json::array())};
    // No note has "due" at first, so the empty answer is compared too, until "when" is renamed to
    // it.
    for (const char* key : {"status", "tags", "when", "due"}) {
      out.push_back(afresh ? Json(CountValues(blocks, key)) : Ok("PropertyValues", {key}));
    }
    return out;
  };
  // The engine writes the files on its own tasks.
  auto same = [&](const std::string& step) {
    // Pushes pending writes towards the files first; the poll below then waits until both sides
    // agree.
    Svc().Rt({1})->Coordinator()->live().FlushProjections();
    EXPECT_TRUE(reconcile::Eventually([&] { return answers(false) == answers(true); }))
        << step << ": " << answers(false).dump() << " against " << answers(true).dump();
    // Asking twice with no edit in between must give the same answer, so reading the counts may
    // not alter them.
    EXPECT_EQ(answers(false), answers(false)) << step << ": asked again";
  };
  same("opened");
  // Adds a third spelling situation for "tags": "Tags" in a note that had no front matter. The
  // item has no kind and is typed from its text.
  EXPECT_TRUE(Ok("SetNoteProperty",
                 {"plain.md", "Tags", {{"kind", "list"}, {"items", {{{"text", "z"}}}}}}));
  same("front matter added");
  // Two edits before one check: "when" disappears as "Due" appears, and b.md stops counting for
  // "tags".
  EXPECT_TRUE(Ok("RenameNoteProperty", {"c.md", "when", "Due"}));
  EXPECT_TRUE(Ok("RemoveNoteProperty", {"b.md", "tags"}));
  same("renamed and removed");
  // b.md comes first in path order and so lends its spelling "status" to the count. As z.md it
  // comes last, and the spelling has to pass to "STATUS" from c.md.
  EXPECT_EQ(Ok("RenameNote", {"b.md", "z"}), "z.md");
  same("the first spelling's note renamed to sort last");
  // The properties now have to be counted under the new path, with nothing left under the old one.
  EXPECT_EQ(Ok("Move", {"c.md", "d"}), "d/c.md");
  same("moved");
  Ok("MoveToTrash", {"d/e.md"});
  same("trashed");
  Json trash = Ok("Trash", Json::array());
  ASSERT_EQ(trash.size(), 1u) << trash.dump();
  // Json::array is spelled out because braces around a single Json value may copy that value and
  // not make a list of it.
  EXPECT_EQ(Ok("RestoreNote", Json::array({trash[0]["id"]})), "d/e.md");
  same("restored");
}

// Views read the coordinator's properties, which follow its own writes at once, where the
// vault's index of files would wait for a watcher event that this program's writes never give.
TEST_F(PropertyTest, ViewsSeeARenamedOrRemovedPropertyAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(
      {{"a.md", "---\nstatus: open\n---\n# a\n"}, {"b.md", "---\nstatus: done\n---\n# b\n"}}));
  auto total = [&](const char* query) { return Ok("RunView", {query, 0})["total"]; };
  // The starting point; without this match the zero further down would prove nothing.
  ASSERT_EQ(total("status=open"), 1);
  EXPECT_TRUE(Ok("RenameNoteProperty", {"a.md", "status", "state"}));
  // The old name must stop matching in the very next query, with no waiting in between.
  EXPECT_EQ(total("status=open"), 0);
  EXPECT_EQ(total("state=open"), 1);
  EXPECT_TRUE(Ok("RemoveNoteProperty", {"b.md", "status"}));
  EXPECT_EQ(total("status=done"), 0);
  // Sets the property again on the note that just lost it. The value has no kind, so "open" is
  // typed as plain text.
  EXPECT_TRUE(Ok("SetNoteProperty", {"b.md", "status", {{"text", "open"}}}));
  EXPECT_EQ(total("status=open"), 1);
}

// Without that layer there is no coordinator. Methods that read or edit one note's current
// properties report an error, while the vault's lists and the version comparison answer with
// nothing.
TEST_F(PropertyTest, WithoutTheHistoryLayerPropertiesWait) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"a.md", "---\nk: v\n---\na\n"}}));
  EXPECT_EQ(Call("NoteProperties", {"a.md"}).error().Text(), "the vault is not ready yet");
  EXPECT_EQ(Call("SetNoteProperty", {"a.md", "k", {{"text", "w"}}}).error().Text(),
            "the vault is not ready yet");
  EXPECT_EQ(Ok("PropertyKeys", Json::array()), Json::array());
  // The missing coordinator is dealt with before the version ids are read.
  EXPECT_EQ(Ok("NoteVersionProperties", {"a.md", "", ""}),
            (Json{{"props", Json::array()}, {"changes", Json::array()}}));
}

}  // namespace
}  // namespace tavry
