#include <fmt/format.h>
#include <gmock/gmock.h>

#include <fstream>
#include <random>
#include <sstream>

#include "vault/internal/natural_order.h"
#include "vault/internal/search_names.h"
#include "vault/note_list_test_util.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Bodies by path; counts every read.
class FakeBodies : public NoteBodies {
 public:
  std::optional<std::string> NoteBody(const std::string& path) override {
    reads++;
    auto it = bodies.find(path);
    if (it == bodies.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> bodies;
  int reads = 0;
};

class FakeVectors : public NoteVectorSearch {
 public:
  std::optional<std::vector<VectorHit>> SearchVectors(const std::string&, int) override {
    return hits;
  }
  std::vector<VectorHit> hits;
};

std::vector<std::string> Paths(const std::vector<SearchResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.rel_path + (r.is_dir ? "/" : ""));
  return out;
}

class SearchTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    Put("Garden.md", "Notes about soil.\n");
    Put("Projects/Garden plan.md", "# Garden plan\nTomatoes and beans.\n");
    Put("Archive/Old garden ideas.md", "Some ideas.\n");
    Put("Recipes/Soup.md", "Tomato soup with beans from the garden.\n\nServe hot.\n");
    Put("Templates/Garden template.md", "A template.\n");
    ASSERT_TRUE(
        v_->settings().UpdateSettings([](Settings& s) { s.templates_folder = "Templates"; }).ok());
  }
};

TEST_F(SearchTest, QueriesGiveTheExpectedOrder) {
  struct Case {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      // The exact title first, then names by their score, then a body-only hit.
      {"garden",
       {"Garden.md", "Projects/Garden plan.md", "Archive/Old garden ideas.md", "Recipes/Soup.md"}},
      // A folder named like the query, and the note below it by its path.
      {"projects", {"Projects/", "Projects/Garden plan.md"}},
      // Only stop words: they are searched for.
      {"the", {"Recipes/Soup.md"}},
      {"", {}},
      {"   ", {}},
      // Only an operator: every note it keeps.
      {"in:Recipes", {"Recipes/Soup.md"}},
      // A phrase must occur in the note's text.
      {"\"beans from the\"", {"Recipes/Soup.md"}},
      {"beans", {"Projects/Garden plan.md", "Recipes/Soup.md"}},
      // Templates only when asked for.
      {"template", {"Templates/"}},
      {"template in:Templates", {"Templates/Garden template.md", "Templates/"}},
  };
  for (const auto& c : cases) {
    auto got = v_->search().Search(c.query);
    ASSERT_TRUE(got.ok()) << c.query;
    EXPECT_THAT(Paths(*got), ElementsAreArray(c.want)) << c.query;
  }
}

TEST_F(SearchTest, BodyOnlyHitsCarryASnippet) {
  auto got = v_->search().Search("serve").value();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Soup");
  EXPECT_EQ(got[0].anchor, "Serve");
  EXPECT_THAT(got[0].snippet, ::testing::HasSubstr("Serve hot."));
  base::JsonWriter w;
  WriteJson(w, got[0]);
  EXPECT_EQ(w.Finish().value(),
            R"({"name":"Soup","relPath":"Recipes/Soup.md","isDir":false,"snippet":")" +
                got[0].snippet + R"(","anchor":"Serve"})");
}

TEST_F(SearchTest, PhrasesFollowTheNotesText) {
  EXPECT_THAT(Paths(v_->search().Search("\"tomato soup\"").value()),
              ElementsAre("Recipes/Soup.md"));
  EXPECT_THAT(Paths(v_->search().Search("\"tomato soup\"").value()),
              ElementsAre("Recipes/Soup.md"));
  ASSERT_TRUE(v_->notes().WriteNote("Recipes/Soup.md", "Tomato **and** soup.\n").ok());
  EXPECT_THAT(Paths(v_->search().Search("\"tomato soup\"").value()), ::testing::IsEmpty());
  EXPECT_THAT(Paths(v_->search().Search("\"tomato and soup\"").value()),
              ElementsAre("Recipes/Soup.md"));
}

TEST_F(SearchTest, WithoutANoteListTheFolderIsWalkedOnceAndKeptInStep) {
  ASSERT_THAT(Paths(v_->search().Search("soup").value()), ElementsAre("Recipes/Soup.md"));
  // Until the watcher reports a change, what was walked is what is searched.
  Put("Recipes/Soup stock.md", "");
  EXPECT_THAT(Paths(v_->search().Search("soup").value()), ElementsAre("Recipes/Soup.md"));
  v_->links().InvalidateLinks();  // what the watcher does for a new file
  EXPECT_THAT(Paths(v_->search().Search("soup").value()),
              ::testing::UnorderedElementsAre("Recipes/Soup stock.md", "Recipes/Soup.md"));
  // A note edited in place gets its new time: "updated" operators see it.
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  std::filesystem::last_write_time(root_ + "/Recipes/Soup.md", old);
  ASSERT_TRUE(v_->links().ReindexNoteFromDisk("Recipes/Soup.md").ok());
  EXPECT_THAT(Paths(v_->search().Search("soup updated:1w").value()),
              ElementsAre("Recipes/Soup stock.md"));
}

TEST_F(SearchTest, WordsOfScriptsWithoutSpacesAreFound) {
  Put("zh.md", "我们今天开会讨论项目计划。\n");
  Put("th.md", "วันนี้เราประชุมเรื่องโครงการ\n");
  struct Case {
    std::string query, want;
  } cases[] = {{"项目", "zh.md"}, {"开会", "zh.md"}, {"ประชุม", "th.md"}, {"โครงการ", "th.md"}};
  for (const auto& c : cases) {
    auto got = v_->search().Search(c.query).value();
    ASSERT_EQ(got.size(), 1u) << c.query;
    EXPECT_EQ(got[0].rel_path, c.want);
    EXPECT_EQ(got[0].anchor, c.query);
  }
}

TEST_F(SearchTest, SemanticOnlyHitsAreRelatedAndMayLieInImageText) {
  auto vectors = std::make_shared<FakeVectors>();
  std::string text = "Some ideas.\n";
  vectors->hits = {{"Archive/Old garden ideas.md", 0.9f, 0, 4}};
  v_->providers().SetNoteVectorSearch(vectors);
  auto got = v_->search().Search("zucchini").value();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].related);
  EXPECT_FALSE(got[0].in_image);
  EXPECT_EQ(got[0].rune_start, 0);
  EXPECT_EQ(got[0].rune_end, 4);
  // Quoted words never bring related results.
  EXPECT_TRUE(v_->search().Search("\"zucchini\"").value().empty());
  // A passage after the image separator.
  Put("Photo.md", "Café\n\xE2\x81\xA3 written on the photo\n");
  v_->links().InvalidateLinks();
  vectors->hits = {{"Photo.md", 0.9f, 10, 17}};
  got = v_->search().Search("zucchini").value();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].in_image);
  EXPECT_EQ(got[0].rune_start, 7);
  EXPECT_EQ(got[0].rune_end, 14);
}

TEST_F(SearchTest, FoldersNeverSurviveANoteFilter) {
  Put("Projects/Tasks.md", "- [ ] water the beans\n");
  v_->links().InvalidateLinks();
  EXPECT_THAT(Paths(v_->search().Search("projects task:open").value()),
              ElementsAre("Projects/Tasks.md"));
}

// A generated vault where several words meet in hundreds of notes and some notes hold only a
// few of them: some in names and folders, one word in most notes (so it does not tell notes
// apart), an image-text passage from the semantic search. Searches that score only the notes
// holding every word first must give what scoring all of them gives, result for result.
class IntersectTest : public VaultTest {
 protected:
  void Generate(uint32_t seed, int notes) {
    std::mt19937 rng(seed);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "omega"};
    const int share[] = {90, 80, 70, 50, 20};  // percent of notes holding each word
    const char* folders[] = {"", "beta/", "misc/"};
    auto vectors = std::make_shared<FakeVectors>();
    for (int n = 0; n < notes; ++n) {
      std::string body;
      for (int w = 0; w < 5; ++w) {
        if (static_cast<int>(rng() % 100) < share[w]) {
          for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k)
            body += words[w] + std::string(" ");
        }
        body += "filler text ";
      }
      std::string name =
          rng() % 10 == 0 ? words[rng() % 5] + fmt::format(" {}", n) : fmt::format("n{}", n);
      std::string path = folders[rng() % 3] + name + ".md";
      // Written plainly: thousands of notes with a sync each take far longer than the searches.
      std::filesystem::create_directories(std::filesystem::path(root_ + "/" + path).parent_path());
      std::ofstream(root_ + "/" + path) << body << "\n";
      if (rng() % 40 == 0) vectors->hits.push_back({path, 0.5f, 0, 4});
    }
    v_->providers().SetNoteVectorSearch(vectors);
    v_->links().InvalidateLinks();
  }

  void ExpectSameAsScoringAll(const std::string& query) {
    internal::kIntersectFirst = true;
    auto fast = v_->search().Search(query);
    internal::kIntersectFirst = false;
    auto all = v_->search().Search(query);
    internal::kIntersectFirst = true;
    ASSERT_TRUE(fast.ok() && all.ok()) << query;
    ASSERT_EQ(Paths(*fast), Paths(*all)) << query;
    EXPECT_TRUE(*fast == *all) << query;
  }
};

TEST_F(IntersectTest, ScoringTheNotesWithEveryWordFirstChangesNoResult) {
  Generate(7, 700);
  for (const char* query :
       {"alpha beta",          // hundreds hold both, some only one: the others stay unscored
        "beta gamma",          // names and a folder hold "beta"
        "alpha beta gamma",    // "alpha" is in most notes and does not discriminate
        "delta omega",         // too few hold both: every note is scored
        "alpha beta in:misc",  // the filter leaves fewer than the results hold
        "alpha beta \"beta\"", "gamma alpha", "alpha nothing", "alpha alpha"}) {
    ExpectSameAsScoringAll(query);
  }
  std::mt19937 rng(11);
  const char* words[] = {"alpha", "beta", "gamma", "delta", "omega", "filler"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    v_ = Vault::Open(root_).value();
    Generate(100 + round, 300 + 150 * round);
    for (int q = 0; q < 25; ++q) {
      std::string query;
      for (int w = 2 + static_cast<int>(rng() % 3); w > 0; --w) {
        query += std::string(words[rng() % 6]) + " ";
      }
      if (rng() % 6 == 0) query += "in:misc";
      ExpectSameAsScoringAll(query);
    }
  }
}

TEST(SearchNamesTest, NameScores) {
  struct Case {
    std::string name, word;
    int want;
  } cases[] = {
      {"garden", "garden", 100},   {"garden plan", "garden", 70}, {"old garden", "garden", 60},
      {"oldgarden", "garden", 40}, {"éden", "den", 40},           {"x-den", "den", 60},
      {"plan", "garden", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::TitleScore(c.name, c.word), c.want) << c.name;
  EXPECT_EQ(internal::PathScore({"projects", "garden"}, "garden"), 25);
  EXPECT_EQ(internal::PathScore({"gardens"}, "garden"), 15);
  EXPECT_THAT(internal::PathTerms("A/Bé/c.md"), ElementsAre("a", "bé"));
  EXPECT_TRUE(internal::PathTerms("c.md").empty());
  EXPECT_THAT(internal::SearchWords({"the", "who"}), ElementsAre("the", "who"));
  EXPECT_THAT(internal::SearchWords({"the", "garden", "für"}), ElementsAre("garden"));
}

// ---- The note-text cache ----

class TextCacheTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    list_ = std::make_shared<FakeNoteList>();
    bodies_ = std::make_shared<FakeBodies>();
    for (int i = 0; i < 3; i++)
      AddNote("n" + std::to_string(i) + ".md", "apple number " + std::to_string(i));
  }
  void AddNote(const std::string& rel, const std::string& body) {
    list_->notes.push_back(NoteEntry{rel, "", "", 1000, static_cast<int64_t>(body.size())});
    bodies_->bodies[rel] = body;
  }
  // A fresh vault on the same folder, as at the next start.
  std::shared_ptr<Vault> Reopen() {
    auto v = Vault::Open(root_).value();
    v->providers().SetNoteList(list_);
    v->providers().SetNoteBodies(bodies_);
    bodies_->reads = 0;
    return v;
  }
  std::string CachePath() { return root_ + "/.tavry/state/notetext.json"; }

  std::shared_ptr<FakeNoteList> list_;
  std::shared_ptr<FakeBodies> bodies_;
};

TEST_F(TextCacheTest, ASecondStartReadsOnlyChangedNotes) {
  auto v = Reopen();
  v->search().PrewarmSearch();
  EXPECT_EQ(bodies_->reads, 3);
  ASSERT_TRUE(Exists(".tavry/state/notetext.json"));
  EXPECT_EQ(std::filesystem::status(CachePath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Unchanged: every note from the cache, and nothing owed afterwards.
  v = Reopen();
  v->search().PrewarmSearch();
  EXPECT_EQ(bodies_->reads, 0);
  std::filesystem::remove(CachePath());
  v->search().SaveNoteTexts();
  EXPECT_FALSE(Exists(".tavry/state/notetext.json"));
  Reopen()->search().PrewarmSearch();

  // One note changed size: only it is read again.
  bodies_->bodies["n1.md"] = "apple changed";
  list_->notes[1].size = 13;
  v = Reopen();
  v->search().PrewarmSearch();
  EXPECT_EQ(bodies_->reads, 1);
  EXPECT_EQ(*v->search().ContentIndex()->Text("n1.md"), "apple changed");
}

TEST_F(TextCacheTest, ADamagedCacheIsRebuiltNotTrusted) {
  Reopen()->search().PrewarmSearch();
  const std::string damaged[] = {
      "not json",
      R"({"notes":[]})",
      R"({"notes":{"n0.md":{"text":"poison","updated":1000,"size":13},"n1.md":{"text":1,"updated":1000,"size":14}}})",
  };
  for (const auto& bad : damaged) {
    ASSERT_TRUE(atomicfile::WriteFile(CachePath(), bad, 0600).ok());
    auto v = Reopen();
    v->search().PrewarmSearch();
    EXPECT_EQ(bodies_->reads, 3) << bad;
    EXPECT_EQ(*v->search().ContentIndex()->Text("n0.md"), "apple number 0") << bad;
    // Rewritten whole: the next start trusts it again.
    Reopen()->search().PrewarmSearch();
    EXPECT_EQ(bodies_->reads, 0) << bad;
  }
}

TEST_F(TextCacheTest, TheIndexFollowsTheList) {
  auto v = Reopen();
  v->search().SaveNoteTexts();  // no index yet: nothing written
  EXPECT_FALSE(Exists(".tavry/state/notetext.json"));
  EXPECT_EQ(v->search().Search("apple").value().size(), 3u);

  list_->notes.pop_back();  // n2.md deleted
  EXPECT_EQ(v->search().Search("apple").value().size(), 2u);
  EXPECT_FALSE(v->search().ContentIndex()->Has("n2.md"));
  v->search().SaveNoteTexts();

  // A note re-read from the store is not cached until a listing stamps it.
  bodies_->bodies["n0.md"] = "pear";
  v->search().ReindexNoteFromStore("n0.md");
  v->search().SaveNoteTexts();
  v = Reopen();
  v->search().PrewarmSearch();
  EXPECT_EQ(bodies_->reads, 1);  // n0.md: left out of the cache when it lost its stamp
  EXPECT_EQ(*v->search().ContentIndex()->Text("n0.md"), "pear");
  EXPECT_FALSE(v->search().ContentIndex()->Has("n2.md"));
}

TEST_F(TextCacheTest, AReReadWhileTheIndexIsDroppedOutlivesTheCache) {
  // A text that changes under an unchanged stamp (a picture's recognised text) while the index
  // is out of memory: the stored text must not come back in its place, now or at the next start.
  auto v = Reopen();
  v->search().PrewarmSearch();
  v->links().InvalidateLinks();
  bodies_->bodies["n0.md"] = "pear";
  v->search().ReindexNoteFromStore("n0.md");
  EXPECT_THAT(Paths(v->search().Search("pear").value()), ElementsAre("n0.md"));
  v->search().SaveNoteTexts();
  v = Reopen();
  EXPECT_THAT(Paths(v->search().Search("pear").value()), ElementsAre("n0.md"));
}

// ---- The folder tree ----

TEST(NaturalOrderTest, SortsNamesNaturally) {
  std::vector<Node> nodes;
  for (std::string name :
       {"Note 10", "note 9", "Note 9", "File 7", "File 007", "Éclair", "Echo", "dog"}) {
    nodes.push_back(Node{name, name + ".md", false, "", {}});
  }
  internal::SortNodes(&nodes);
  std::vector<std::string> names;
  for (const auto& n : nodes) names.push_back(n.name);
  EXPECT_THAT(names, ElementsAre("dog", "Echo", "Éclair", "File 7", "File 007", "Note 9", "note 9",
                                 "Note 10"));
  EXPECT_EQ(internal::FoldName("Éclair"), "eclair");
  EXPECT_EQ(internal::NaturalCompare("a\xff", "a\xef\xbf\xbd"), 0);
  EXPECT_EQ(internal::NaturalCompare("x2", "x10"), -1);
  EXPECT_EQ(internal::NaturalCompare("x", "x1"), -1);
}

std::string TreeJson(const std::vector<Node>& nodes) {
  base::JsonWriter w;
  w.Value(nodes);
  return w.Finish().value();
}

TEST_F(VaultTest, TreeFromTheListAndFromDisk) {
  Put("Projects/b.md", "# Beta\n");
  Put("Projects/a.md", "");
  Put(".git/x.md", "");
  Put("photo.png", "");
  Put("assets/pic.md", "");
  Put("Zed.md", "");
  EXPECT_EQ(TreeJson(*v_->folders().Tree().value()),
            R"([{"name":"Projects","relPath":"Projects","isDir":true,"children":[)"
            R"({"name":"a","relPath":"Projects/a.md","isDir":false},)"
            R"({"name":"Beta","relPath":"Projects/b.md","isDir":false}]},)"
            R"({"name":"Zed","relPath":"Zed.md","isDir":false}])");

  auto list = std::make_shared<FakeNoteList>();
  list->folders = {"/Empty/", "assets", "Projects/Sub"};
  list->notes = {{"Projects/a.md", "0123", "", 1, 1}, {"top.md", "", "Top", 1, 1}};
  v_->providers().SetNoteList(list);
  EXPECT_EQ(TreeJson(*v_->folders().Tree().value()),
            R"([{"name":"Empty","relPath":"Empty","isDir":true},)"
            R"({"name":"Projects","relPath":"Projects","isDir":true,"children":[)"
            R"({"name":"Sub","relPath":"Projects/Sub","isDir":true},)"
            R"({"name":"a","relPath":"Projects/a.md","isDir":false,"id":"0123"}]},)"
            R"({"name":"Top","relPath":"top.md","isDir":false}])");
  EXPECT_THAT(*v_->folders().FolderPaths(list->ListNotes()),
              ElementsAre("Empty", "Projects", "Projects/Sub"));
  list->notes.push_back({"assets/x.md", "", "", 1, 1});
  EXPECT_THAT(*v_->folders().FolderPaths(list->ListNotes()),
              ElementsAre("Empty", "Projects", "Projects/Sub", "assets"));
}

// An engine that hands out one list until it makes another.
class SharedList : public NoteList {
 public:
  std::vector<std::string> ListFolders() override { return folders; }
  NoteEntries ListNotes() override { return notes; }
  NoteEntries notes;
  std::vector<std::string> folders;
};

TEST_F(VaultTest, TheTreeIsMadeAgainOnlyWhenTheListOrTheFoldersChange) {
  auto list = std::make_shared<SharedList>();
  list->notes =
      std::make_shared<std::vector<NoteEntry>>(std::vector<NoteEntry>{{"a.md", "01", "A", 1, 1}});
  v_->providers().SetNoteList(list);
  NodeTree first = v_->folders().Tree().value();
  EXPECT_EQ(v_->folders().Tree().value(), first);

  list->folders = {"Empty"};
  NodeTree with_folder = v_->folders().Tree().value();
  ASSERT_NE(with_folder, first);
  EXPECT_EQ(TreeJson(*with_folder), R"([{"name":"Empty","relPath":"Empty","isDir":true},)"
                                    R"({"name":"A","relPath":"a.md","isDir":false,"id":"01"}])");

  list->notes = std::make_shared<std::vector<NoteEntry>>(
      std::vector<NoteEntry>{{"a.md", "01", "Renamed", 2, 1}});
  EXPECT_EQ(TreeJson(*v_->folders().Tree().value()),
            R"([{"name":"Empty","relPath":"Empty","isDir":true},)"
            R"({"name":"Renamed","relPath":"a.md","isDir":false,"id":"01"}])");
  EXPECT_EQ(TreeJson(*first), R"([{"name":"A","relPath":"a.md","isDir":false,"id":"01"}])")
      << "a tree handed out stays as it was";
}

// Searches on one list of the engine's read no note twice and know its names; the next list, or
// new folders, are followed at once.
TEST_F(VaultTest, SearchesFollowTheListTheEngineHandsOut) {
  auto list = std::make_shared<SharedList>();
  auto bodies = std::make_shared<FakeBodies>();
  auto notes = [](std::vector<NoteEntry> entries) {
    return std::make_shared<const std::vector<NoteEntry>>(std::move(entries));
  };
  list->notes = notes({{"n0.md", "", "Apple Pie", 1, 14}, {"n1.md", "", "", 1, 14}});
  bodies->bodies = {{"n0.md", "apple number 0"}, {"n1.md", "apple number 1"}};
  v_->providers().SetNoteList(list);
  v_->providers().SetNoteBodies(bodies);
  auto names = [&](std::string_view query) {
    std::vector<std::string> out;
    base::Result<std::vector<SearchResult>> found = v_->search().Search(query);
    if (!found.ok()) return std::vector<std::string>{found.error().Text()};
    for (const SearchResult& r : *found) out.push_back(r.name);
    return out;
  };
  EXPECT_THAT(names("apple"), ElementsAre("Apple Pie", "n1"));
  const int reads = bodies->reads;
  EXPECT_THAT(names("apple"), ElementsAre("Apple Pie", "n1"));
  EXPECT_THAT(names("pie"), ElementsAre("Apple Pie"));
  EXPECT_EQ(bodies->reads, reads);

  bodies->bodies["n1.md"] = "pear tart";
  bodies->bodies["n2.md"] = "apple tart";
  list->notes = notes({{"n1.md", "", "Tart", 2, 9}, {"n2.md", "", "", 2, 10}});
  EXPECT_THAT(names("tart"), ElementsAre("Tart", "n2"));
  EXPECT_THAT(names("apple"), ElementsAre("n2"));
  EXPECT_EQ(bodies->reads, reads + 2);  // the two that changed

  list->folders = {"Apple Crates"};
  EXPECT_THAT(names("apple"), ElementsAre("Apple Crates", "n2"));
}

}  // namespace
}  // namespace tavry::vault
