// Tag pages, the local graph and possible connections, and note deep links located, through the
// method table over real vault folders; and where a link points, over lookups made by hand.
#include <gtest/gtest.h>

#include "notelink/notelink.h"
#include "tavry/service/method_table_test_util.h"
#include "tavry/service/note_link_location.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

using LinkPanelTest = MethodTableTest;

TEST_F(LinkPanelTest, TagPagesAreFoundOrOpenedAsGhosts) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Work/Project X.md", "# Project X\n"},
                                    {"Uses.md", "about #project_x and [[Project X]]\n"},
                                    {"Other.md", "#idea here\n\n```\n#idea in code\n```\n"}}));
  // The tag and the file name differ in case, in hyphen against space and by a folder, and still
  // match.
  EXPECT_EQ(Ok("ResolveTag", {"#Project-X"}),
            (Json{{"rel", "Work/Project X.md"}, {"found", true}}));
  // A tag of digits alone is not a tag: this lookup answers not found, while OpenTagDoc below
  // refuses it with an error.
  EXPECT_EQ(Ok("ResolveTag", {"#123"}), (Json{{"rel", ""}, {"found", false}}));
  Json sources = Ok("TagSources", {"#project_x"});
  // Uses.md has both the tag and a link to the page, and is listed once.
  ASSERT_EQ(sources.size(), 1u) << sources.dump();
  EXPECT_EQ(sources[0]["relPath"], "Uses.md");
  // Other.md does carry #idea outside its code block, but a word sent without its # gets an empty
  // list.
  EXPECT_EQ(Ok("TagSources", {"idea"}), Json::array());

  // No note has this name, so the page is made up from the tag: the hyphen becomes a space in both
  // the file name and the heading.
  Json ghost = Ok("OpenTagDoc", {"#Weekly-Review"});
  EXPECT_TRUE(ghost["ghost"].get<bool>()) << ghost.dump();
  EXPECT_EQ(ghost["rel"], "Weekly Review.md");
  EXPECT_EQ(ghost["body"], "# Weekly Review\n");
  // Opening it a second time, and then looking on disk, shows that the first opening wrote no
  // file.
  EXPECT_TRUE(Ok("OpenTagDoc", {"#Weekly-Review"})["ghost"].get<bool>()) << "still a ghost";
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Weekly Review.md"));
  Json page = Ok("OpenTagDoc", {"#project-x"});
  EXPECT_FALSE(page["ghost"].get<bool>());
  EXPECT_EQ(page["rel"], "Work/Project X.md");
  for (const char* bad : {"#123", "idea", "#"}) {
    auto r = Call("OpenTagDoc", {bad});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().Text(), "not a tag");
  }
}

TEST_F(LinkPanelTest, TagsAreCountedByKeyOncePerNote) {
  // #project-x counts 3, since A.md's #Project_X has the same key as the tag in B.md and C.md.
  // #idea counts 2: A.md has it twice but is one note, and B.md has it in brackets. The colour and
  // the tags under Templates add nothing.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"A.md", "#Idea #idea #Project_X\n"},
                                    {"B.md", "#project-x (#idea)\n"},
                                    {"C.md", "#project-x, and #ff0000 is a colour\n"},
                                    {"Templates/T.md", "#idea #template-only\n"}}));
  // The vault takes the folder named Templates as its templates folder when it opens.
  EXPECT_EQ(Ok("TagCounts", Json::array()),
            (Json{{{"tag", "#project-x"}, {"count", 3}}, {{"tag", "#idea"}, {"count", 2}}}));
  // A count's tag opens the same page as the tag written in the note.
  EXPECT_EQ(Ok("OpenTagDoc", {"#project-x"})["rel"], "project x.md");
}

// The tag page lists every note the tag count counts: tags set in front matter as well as
// inline ones, with its page and without.
TEST_F(LinkPanelTest, TagPageListsFrontMatterTagsToo) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Garden.md", "---\ntags: [garden]\n---\n# Garden\n"},
                                    {"Inline.md", "# Inline\n\nabout #garden\n"},
                                    {"Listed.md", "---\ntags: [garden, seeds]\n---\n# Listed\n"},
                                    {"Block.md", "---\ntags:\n  - Garden\n---\nbody\n"},
                                    {"Other.md", "---\ntags: [seeds]\n---\n# Other\n"}}));
  Json counts = Ok("TagCounts", Json::array());
  ASSERT_FALSE(counts.empty());
  // The four are Garden.md, Inline.md, Listed.md and Block.md, whose tag is a YAML list item with
  // a capital letter.
  EXPECT_EQ(counts[0], (Json{{"tag", "#garden"}, {"count", 4}})) << counts.dump();
  auto names = [&](const char* tag) {
    std::vector<std::string> out;
    for (const Json& s : Ok("TagSources", {tag})) out.push_back(s["relPath"]);
    return out;
  };
  // One fewer than the count of 4, because Garden.md is the tag's own page and is not listed as a
  // source of itself.
  EXPECT_EQ(names("#garden"), (std::vector<std::string>{"Block.md", "Inline.md", "Listed.md"}));
  // No note is named after this tag, so both notes that carry it are listed.
  EXPECT_EQ(names("#seeds"), (std::vector<std::string>{"Listed.md", "Other.md"}));
}

// The panel walks one to three links out; any other depth is one link.
TEST_F(LinkPanelTest, GraphDepthsOneToThree) {
  // The notes form a chain, so a walk of n links from A shows n + 1 notes.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"A.md", "[[B]]\n"},
                                    {"B.md", "[[C]]\n"},
                                    {"C.md", "[[D]]\n"},
                                    {"D.md", "[[E]]\n"},
                                    {"E.md", "# E\n"}}));
  // Depth 4 would reach all five notes if it were followed; getting 2 shows it fell back to one
  // link, as 0 does.
  for (auto [depth, nodes] :
       std::vector<std::pair<int, size_t>>{{1, 2}, {2, 3}, {3, 4}, {4, 2}, {0, 2}}) {
    EXPECT_EQ(Ok("LocalGraph", {"A", depth, Json::object()})["nodes"].size(), nodes) << depth;
  }
}

TEST_F(LinkPanelTest, GraphAroundANoteAndConnectionsDismissed) {
  std::vector<std::pair<std::string, std::string>> notes = {
      {"Hub.md", "# Hub\n"}, {"Mentions.md", "the Hub is mentioned here\n"}};
  // With Hub itself these make a graph of 71 notes. Mentions.md names Hub only in plain words, so
  // it is no part of it.
  for (int i = 0; i < 70; ++i) notes.push_back({"n" + std::to_string(i) + ".md", "[[Hub]]\n"});
  ASSERT_NO_FATAL_FAILURE(OpenWith(notes));
  for (int depth : {0, 3, -1, 4}) {
    Json g = Ok("LocalGraph", {"Hub", depth, Json::object()});
    // Notes left out are counted in more, so the two always add up to 71: with 60 shown, more has
    // to be 11.
    EXPECT_EQ(g["nodes"].size() + g["more"].get<size_t>(), 71u) << depth;
    EXPECT_LE(g["nodes"].size(), 60u);
  }
  // The full option lifts the limit of 60, and then nothing is left over for more.
  Json full = Ok("LocalGraph", {"Hub.md", 1, {{"full", true}}});
  EXPECT_EQ(full["nodes"].size(), 71u);
  EXPECT_EQ(full["more"], 0);

  Json possible = Ok("PossibleConnections", {"Hub"});
  ASSERT_GE(possible.size(), 1u) << possible.dump();
  EXPECT_LE(possible.size(), 15u);
  EXPECT_EQ(possible[0]["rel"], "Mentions.md");
  Ok("DismissPossible", {"Hub", "Mentions.md", true});
  EXPECT_EQ(Ok("PossibleConnections", {"Hub"}), Json::array());
  // The same pair named the other way round, with false to take the dismissal back; the list has
  // to return to its earlier size.
  Ok("DismissPossible", {"Mentions.md", "Hub.md", false});
  EXPECT_EQ(Ok("PossibleConnections", {"Hub"}).size(), possible.size()) << "either order";
  EXPECT_EQ(Call("DismissPossible", {"Hub", "None", true}).error().Text(), "no such note");

  // Taken from the list read before the dismissal. It still fits, because dismissing and restoring
  // leave the text of Mentions.md alone, and the ordinal and line tell LinkPossible which mention
  // to turn into a link.
  Json m = possible[0]["mention"];
  EXPECT_TRUE(Ok("LinkPossible", {"Hub", "Mentions.md", "mention", m["ordinal"], m["line"], ""}));
  EXPECT_NE(FileText("Mentions.md").find("[[Hub]]"), std::string::npos) << FileText("Mentions.md");
  // A mention is linked where it stands, in the other note, but a related note gets its link
  // written into Hub.md. There is no mention to point at, so the ordinal is 0 and the line empty.
  EXPECT_TRUE(Ok("LinkPossible", {"Hub", "n1.md", "related", 0, "", ""}));
  EXPECT_NE(FileText("Hub.md").find("[[n1]]"), std::string::npos) << FileText("Hub.md");
}

TEST(NoteLinkLocation, EachLinkGoesToTheFirstPlaceThatHasItsVault) {
  vsync::VaultID here{}, other{}, away{};
  here[0] = 1;
  other[0] = 2;
  away[0] = 3;
  vsync::NoteID found{}, trashed{}, late{};
  found[0] = 1;
  trashed[0] = 2;
  late[0] = 3;
  auto link = [](const vsync::VaultID& v, const vsync::NoteID& n, std::string frag = "") {
    return notelink::Link{v, n, std::move(frag)}.String();
  };
  int settles = 0;
  NoteLinkLookups l;
  l.vault_id = [&] { return std::optional(here); };
  // The late note shows up only once settle has run, like a note whose arrival is still being
  // worked through; the trashed one has no path but sets the flag.
  l.note_state = [&](const vsync::NoteID& n) -> std::pair<std::string, bool> {
    if (n == found || (n == late && settles > 0)) return {"Plan.md", false};
    return {"", n == trashed};
  };
  l.settle = [&] { ++settles; };
  l.other_vault =
      [&](const vsync::VaultID& v) -> std::optional<std::pair<std::string, std::string>> {
    if (v == other) return std::make_pair(std::string("/v/Other"), std::string("Other"));
    return std::nullopt;
  };
  l.elsewhere = [&](const vsync::VaultID& v) -> std::optional<std::string> {
    if (v == away) return "Away";
    return std::nullopt;
  };
  struct Case {
    std::string link, status, rel, fragment, name;
  };
  vsync::NoteID missing{};
  missing[0] = 9;
  // Only a link to this vault gets a rel. The switch case uses a note id that note_state knows,
  // yet its rel stays empty, since that id belongs to another vault. The fragment is kept there
  // for use after the switch.
  const std::vector<Case> cases = {
      {link(here, found, "Plan B"), "found", "Plan.md", "Plan B", ""},
      {link(here, trashed), "trashed", "", "", ""},
      {link(here, missing), "missing", "", "", ""},
      {link(other, found, "x"), "switch", "", "x", "Other"},
      {link(away, found), "elsewhere", "", "", "Away"},
      {link(vsync::VaultID{4}, found), "no-vault", "", "", ""},
      {"https://example.org/", "invalid", "", "", ""},
      {"tavry://note/" + std::string(32, '0') + "/" + std::string(32, '1'), "invalid", "", "", ""},
  };
  for (const Case& c : cases) {
    NoteLinkTarget t = LocateNoteLink(c.link, l);
    EXPECT_EQ(t.status, c.status) << c.link;
    EXPECT_EQ(t.rel, c.rel) << c.link;
    EXPECT_EQ(t.fragment, c.fragment) << c.link;
    EXPECT_EQ(t.vault_name, c.name) << c.link;
  }
  // Earlier cases may have settled already, and then the late note would be found at once; from
  // zero, the count of 1 below proves that this lookup settled, and did so once.
  settles = 0;
  EXPECT_EQ(LocateNoteLink(link(here, late), l).status, "found") << "found after the settle";
  EXPECT_EQ(settles, 1);
  // A vault whose own id cannot be read is never offered to itself as a switch.
  l.vault_id = [] { return std::optional<vsync::VaultID>(); };
  // The note itself is still known to note_state, but with no id to compare, the link is not taken
  // as this vault's, and neither of the other lookups knows it.
  EXPECT_EQ(LocateNoteLink(link(here, found), l).status, "no-vault");
}

TEST_F(LinkPanelTest, LinksToThisVaultAndAnotherOpenOne) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const std::string vault = Ok("VaultIdentity", Json::array());
  ASSERT_EQ(vault.size(), 32u);
  const std::string note = Ok("NoteIdentity", {"Plan.md"});
  // Plan.md has no heading called Steps: the fragment is handed back without its # and is not
  // checked against the note.
  Json t = Ok("LocateNoteLink", {"tavry://note/" + vault + "/" + note + "#Steps"});
  EXPECT_EQ(t["status"], "found") << t.dump();
  EXPECT_EQ(t["rel"], "Plan.md");
  EXPECT_EQ(t["fragment"], "Steps");
  // Text that is no link at all is still a successful call, with the verdict in status.
  EXPECT_EQ(Ok("LocateNoteLink", {"nonsense"})["status"], "invalid");
}

}  // namespace
}  // namespace tavry
